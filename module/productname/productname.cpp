#include <asm/uaccess.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "productname/productname.h"

constexpr unsigned long PRODUCTNAME_SIZE = 10;

/* At most nine bytes of name; the last byte stays 0. */
static char productname[PRODUCTNAME_SIZE];

/* Module load, after the serio driver is registered. Never fails. */
__cold int productname_init(void)
{
	struct proc_dir_entry *entry = create_proc_entry("driver/productname", S_IFREG | 0644, nullptr);

	if (entry) {
		entry->write_proc = productname_write;
		entry->owner = THIS_MODULE;
		entry->read_proc = productname_read;
	}
	return 0;
}

/* Module unload, before the serio driver goes. */
__cold void productname_exit(void)
{
	remove_proc_entry("driver/productname", nullptr);
}

__cold int productname_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;
	(void)data;

	if (off >= 2)
		return 0;
	return sprintf(page, "[%s]\n", productname);
}

/* Every write replaces the whole name, as written, and is consumed whole. */
__cold int productname_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;
	(void)data;

	const unsigned long len = count < PRODUCTNAME_SIZE ? count : PRODUCTNAME_SIZE - 1;

	memset(productname, 0, sizeof(productname));
	copy_from_user(productname, buffer, len);
	return int(count);
}

extern "C" char *get_productname(void)
{
	return productname;
}
EXPORT_SYMBOL(get_productname);
