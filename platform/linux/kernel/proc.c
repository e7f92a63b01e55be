// SPDX-License-Identifier: GPL-2.0
/*
 * /proc files of the kernel's procfs, each standing for one platform entry
 * whose handlers are looked up at every call, as they are set after the
 * file exists. Reads and writes go to the platform half unchanged: the
 * user's buffer, the count and the file position.
 */
#include <linux/fs.h>
#include <linux/proc_fs.h>

#include "internal.h"

/* An entry owned by the module keeps it loaded while a file of it is open. */
static int lk_proc_open(struct inode *inode, struct file *file)
{
	if (!pl_proc_owned(pde_data(inode)))
		return 0;
	if (!lk_module_get())
		return -ENOENT;
	file->private_data = THIS_MODULE;
	return 0;
}

static int lk_proc_release(struct inode *inode, struct file *file)
{
	if (file->private_data)
		lk_module_put();
	return 0;
}

static ssize_t lk_proc_read(struct file *file, char __user *buffer, size_t count, loff_t *pos)
{
	return pl_proc_read(pde_data(file_inode(file)), buffer, count, pos);
}

static ssize_t lk_proc_write(struct file *file, const char __user *buffer, size_t count, loff_t *pos)
{
	return pl_proc_write(pde_data(file_inode(file)), file, buffer, count);
}

static const struct proc_ops lk_proc_ops = {
	.proc_open = lk_proc_open,
	.proc_release = lk_proc_release,
	.proc_read = lk_proc_read,
	.proc_write = lk_proc_write,
	.proc_lseek = default_llseek,
};

/* name is relative to the /proc root, e.g. "driver/charger". */
void *lk_proc_create(const char *name, unsigned int mode, void *cookie)
{
	return proc_create_data(name, mode, NULL, &lk_proc_ops, cookie);
}

/* Returns once no call into the entry's handlers is still running. */
void lk_proc_remove(void *entry)
{
	proc_remove(entry);
}
