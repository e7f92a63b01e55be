/*
 * /proc files of Linux 2.6's procfs: each made with create_proc_entry and
 * given the glue's file operations, which look up the platform entry's
 * handlers at every call, as they are set after the file exists. Reads and
 * writes go to the platform half unchanged: the user's buffer, the count
 * and the file position.
 *
 * 2.6's remove_proc_entry does not wait for the callers still inside a
 * file, and its entry outlives the removal while a file of it is open: the
 * removal takes the platform record from the entry first, so that a call on
 * a descriptor opened before fails with EIO, and opens fail with ENOENT.
 * The removal then revokes the files still open on the entry (procfs's
 * proc_kill_inodes): it takes their file operations away, with the
 * reference of their owner, so their release is never called and a read or
 * write on them fails with EINVAL from then on.
 */
#include <linux/config.h>

#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/workqueue.h>

#include <asm/semaphore.h>

#include "internal.h"

static DEFINE_SPINLOCK(lk_proc_records_lock);
static unsigned long lk_proc_records_flags;
static DECLARE_MUTEX(lk_proc_removal_sem);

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
	down(&lk_proc_removal_sem);
}

void lk_proc_removal_unlock(void)
{
	up(&lk_proc_removal_sem);
}

/*
 * The work that removes the files whose last caller has left holds the
 * module while it is queued: a module on its way out queues none, and its
 * exit waits for one still queued or running.
 */
static void lk_proc_reap(void *data)
{
	pl_proc_reap();
	module_put(THIS_MODULE);
}

static DECLARE_WORK(lk_proc_work, lk_proc_reap, NULL);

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
	flush_scheduled_work();
}

static struct pl_proc *lk_proc_record(struct inode *inode)
{
	return PDE(inode)->data;
}

/*
 * Every file of the glue is the module's from its creation: an open holds
 * the module until the file is closed or revoked. A revoked file is never
 * released, so the reference is that of the file operations' owner, which
 * the VFS takes before the open and gives back at the last close or at the
 * revoke; the one the platform half takes under its proc lock, where a
 * removed file is not opened any more, is given back at once.
 */
static int lk_proc_open(struct inode *inode, struct file *file)
{
	struct pl_proc *record = lk_proc_record(inode);
	int held;

	if (!record)
		return -ENOENT;
	held = pl_proc_open(record);
	if (held < 0)
		return held;
	if (held)
		lk_module_put();
	return 0;
}

static ssize_t lk_proc_read(struct file *file, char __user *buffer, size_t count, loff_t *pos)
{
	struct pl_proc *record = lk_proc_record(file->f_dentry->d_inode);

	if (!record)
		return -EIO;
	return pl_proc_read(record, buffer, count, pos);
}

static ssize_t lk_proc_write(struct file *file, const char __user *buffer, size_t count, loff_t *pos)
{
	struct pl_proc *record = lk_proc_record(file->f_dentry->d_inode);

	if (!record)
		return -EIO;
	return pl_proc_write(record, file, buffer, count);
}

static struct file_operations lk_proc_fops = {
	.owner = THIS_MODULE,
	.open = lk_proc_open,
	.read = lk_proc_read,
	.write = lk_proc_write,
	.llseek = default_llseek,
};

/* name is relative to the /proc root, e.g. "driver/charger". */
struct proc_dir_entry *lk_proc_create(const char *name, unsigned int mode, struct pl_proc *cookie)
{
	struct proc_dir_entry *entry = create_proc_entry(name, mode, NULL);

	if (!entry)
		return NULL;
	entry->proc_fops = &lk_proc_fops;
	entry->data = cookie;
	return entry;
}

/*
 * The entry goes from its directory at once; a file still open on it fails its calls.
 *
 * Such a file keeps its dentry in the cache after the revoke, and an open
 * of the name finds it, with the glue's file operations in its inode: the
 * module must stay while that inode lives. An entry still counted has that
 * inode (one a name, as procfs numbers them by entry), so it is given a
 * reference of the module and made its owner here, which procfs gives back
 * when the inode goes. Not before the removal: on a failed try_module_get
 * (a lookup while the module goes) 2.6.11's proc_get_inode returns the
 * inode with neither the entry's count nor the reference, and gives both
 * back later. Nothing here sleeps, so on one processor without preemption
 * no lookup comes between the count and the removal. A module on its way
 * out takes none: no file of it is open then.
 */
void lk_proc_remove(struct proc_dir_entry *entry)
{
	char name[64];

	if (atomic_read(&entry->count) && module_is_live(THIS_MODULE)) {
		__module_get(THIS_MODULE);
		entry->owner = THIS_MODULE;
	}
	entry->data = NULL;
	strlcpy(name, entry->name, sizeof(name));
	remove_proc_entry(name, entry->parent);
}
