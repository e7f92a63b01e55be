/*
 * A second module that uses the product name, as other kernel code does:
 * it looks the accessor up when it loads and keeps it until it unloads, and
 * offers what it sees in a file of its own.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>

extern "C" char *get_productname(void);

MODULE_DESCRIPTION("Reads the product name through the exported accessor");
MODULE_LICENSE("GPL");

static char *(*productname_of)(void);

static int productname_user_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;
	(void)data;
	if (off)
		return 0;
	return sprintf(page, "%s", productname_of ? productname_of() : "(none)");
}

static int productname_user_init(void)
{
	productname_of = symbol_get(get_productname);
	struct proc_dir_entry *entry = create_proc_entry("driver/productname_user", S_IFREG | 0444, nullptr);
	if (entry) {
		entry->owner = THIS_MODULE;
		entry->read_proc = productname_user_read;
	}
	return 0;
}

static void productname_user_exit(void)
{
	remove_proc_entry("driver/productname_user", nullptr);
	if (productname_of)
		symbol_put(get_productname);
}

module_init(productname_user_init);
module_exit(productname_user_exit);
