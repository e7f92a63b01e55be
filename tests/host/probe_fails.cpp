/* A module whose init fails after creating a file, as a module whose device is missing does. */
#include <linux/errno.h>
#include <linux/module.h>
#include <linux/proc_fs.h>

MODULE_LICENSE("GPL");

static int probe_fails_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)page, (void)start, (void)off, (void)count, (void)eof, (void)data;
	return 0;
}

static int probe_fails_init(void)
{
	struct proc_dir_entry *entry = create_proc_entry("driver/probe_fails", 0444, nullptr);
	if (entry)
		entry->read_proc = probe_fails_read;
	return -ENODEV;
}

module_init(probe_fails_init);
