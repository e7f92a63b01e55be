// SPDX-License-Identifier: GPL-2.0
/*
 * /proc files of the kernel's procfs, each standing for one platform entry
 * whose handlers are looked up at every call, as they are set after the
 * file exists. Reads and writes go to the platform half unchanged: the
 * user's buffer, the count and the file position.
 */
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>

#include "internal.h"

static DEFINE_SPINLOCK(lk_proc_records_lock);
static unsigned long lk_proc_records_flags;
static DEFINE_MUTEX(lk_proc_removal_mutex);

void lk_proc_lock(void)
{
	unsigned long flags;

	spin_lock_irqsave(&lk_proc_records_lock, flags);
	lk_proc_records_flags = flags;
}

void lk_proc_unlock(void)
{
	spin_unlock_irqrestore(&lk_proc_records_lock, lk_proc_records_flags);
}

void lk_proc_removal_lock(void)
{
	mutex_lock(&lk_proc_removal_mutex);
}

void lk_proc_removal_unlock(void)
{
	mutex_unlock(&lk_proc_removal_mutex);
}

/*
 * The work that removes the files whose last caller has left holds the
 * module while it is queued: a module on its way out queues none, and its
 * exit waits for one still queued or running.
 */
static void lk_proc_reap(struct work_struct *work)
{
	pl_proc_reap();
	module_put(THIS_MODULE);
}

static DECLARE_WORK(lk_proc_work, lk_proc_reap);

int lk_proc_remove_later(void)
{
	if (!try_module_get(THIS_MODULE))
		return 0;
	if (!schedule_work(&lk_proc_work))
		module_put(THIS_MODULE);
	return 1;
}

void lk_proc_flush(void)
{
	flush_work(&lk_proc_work);
}

/*
 * Every file of the glue is the module's from its creation: an open holds
 * the module until its release, the reference taken by the platform half
 * under its proc lock, where a removed file is not opened any more.
 */
static int lk_proc_open(struct inode *inode, struct file *file)
{
	int held = pl_proc_open(pde_data(inode));

	if (held < 0)
		return held;
	if (held)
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
struct proc_dir_entry *lk_proc_create(const char *name, unsigned int mode, struct pl_proc *cookie)
{
	return proc_create_data(name, mode, NULL, &lk_proc_ops, cookie);
}

/* Returns once no call into the entry's handlers is still running: the glue calls it when none is. */
void lk_proc_remove(struct proc_dir_entry *entry)
{
	proc_remove(entry);
}
