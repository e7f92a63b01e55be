/*
 * Other kernel code that uses the micom module's exported get_productname,
 * for Linux 2.6: /proc/productname_reader shows the name it returns, at
 * every read, through a read_proc handler of that time.
 */
#include <linux/config.h>

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>

char *get_productname(void);

static int productname_reader_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	int length = sprintf(page, "get_productname: [%s]\n", get_productname());

	*eof = 1;
	if (off >= length)
		return 0;
	*start = page + off;
	return length - off < count ? length - off : count;
}

static int __init productname_reader_init(void)
{
	struct proc_dir_entry *entry = create_proc_entry("productname_reader", 0444, NULL);

	if (!entry)
		return -ENOMEM;
	entry->read_proc = productname_reader_read;
	return 0;
}

static void __exit productname_reader_exit(void)
{
	remove_proc_entry("productname_reader", NULL);
}

module_init(productname_reader_init);
module_exit(productname_reader_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Reads the product name that the micom module exports");
