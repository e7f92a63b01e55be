/*
 * /proc of the board's generation on the kernel's procfs. create_proc_entry
 * makes the kernel's file at once and hands back the platform's record,
 * whose handlers, data and owner the caller sets afterwards; every call of
 * the file looks them up anew. Reads follow the reader of that generation:
 * the handler formats into a page at the file offset, and a length not above
 * the offset ends the file.
 */
#include <linux/errno.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "internal.h"
#include "proc_read.h"

struct proc_record {
	struct proc_dir_entry entry;
	struct lk_proc_entry *kernel_entry;
	struct proc_record *next;
	char name[64];
	int callers;  /* calls of its handlers under way */
	bool removed; /* removed, and its kernel file goes once the last caller has left */
};

/*
 * The files made here, the latest first: only these can be removed here.
 * Removed files whose callers have not all left wait on proc_leaving, and
 * once they have, on proc_left for the kernel half's work to remove them.
 * The lists and the callers are kept under the kernel half's proc lock,
 * which no caller waits for long: a removal waits for the kernel's own
 * callers of a file, and they must be able to leave it without the module.
 */
static struct proc_record *proc_records;
static struct proc_record *proc_leaving;
static struct proc_record *proc_left;

static struct proc_record *proc_unlink(struct proc_record **list, const char *name)
{
	for (struct proc_record **link = list; *link; link = &(*link)->next) {
		struct proc_record *record = *link;
		if (strcmp(record->name, name) == 0) {
			*link = record->next;
			return record;
		}
	}
	return nullptr;
}

static bool proc_take(struct proc_record **list, struct proc_record *record)
{
	for (struct proc_record **link = list; *link; link = &(*link)->next) {
		if (*link == record) {
			*link = record->next;
			return true;
		}
	}
	return false;
}

static void proc_push(struct proc_record **list, struct proc_record *record)
{
	record->next = *list;
	*list = record;
}

/*
 * A file removed while a caller is still inside it, and made again before
 * it has gone, is the same file again: its kernel file is still there.
 */
static struct proc_record *proc_revive(const char *name)
{
	lk_proc_lock();
	struct proc_record *record = proc_unlink(&proc_leaving, name);
	if (!record)
		record = proc_unlink(&proc_left, name);
	if (record) {
		record->removed = false;
		record->entry = {};
		proc_push(&proc_records, record);
	}
	lk_proc_unlock();
	return record;
}

static struct proc_dir_entry *proc_make(const char *name, mode_t mode)
{
	struct proc_record *record = proc_revive(name);
	if (!record) {
		record = static_cast<struct proc_record *>(lk_zalloc(sizeof(*record)));
		if (!record)
			return nullptr;
		if (strlcpy(record->name, name, sizeof(record->name)) >= sizeof(record->name)) {
			lk_free(record);
			return nullptr;
		}
		record->kernel_entry = lk_proc_create(record->name, mode | S_IFREG, record);
		if (!record->kernel_entry) {
			lk_free(record);
			return nullptr;
		}
		lk_proc_lock();
		proc_push(&proc_records, record);
		lk_proc_unlock();
	}

	struct proc_dir_entry *entry = &record->entry;
	entry->name = record->name;
	entry->namelen = static_cast<unsigned short>(strlen(record->name));
	entry->mode = mode | S_IFREG;
	entry->nlink = 1;
	return entry;
}

/* name is relative to the /proc root; only regular files, without a parent. */
extern "C" struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode,
                                                    struct proc_dir_entry *parent)
{
	if (parent || (mode & S_IFMT & ~S_IFREG))
		return nullptr;
	const bool released = cpu_sleepable_begin();
	lk_proc_removal_lock();
	struct proc_dir_entry *entry = proc_make(name, mode);
	lk_proc_removal_unlock();
	cpu_sleepable_end(released);
	/*
	 * The file is there, its handlers are not yet. A caller inside the
	 * processor keeps every reader out until it has set them; one outside
	 * (a bind or a module init that the build leaves out) does not.
	 */
	if (!released && !cpu_serialised(CPU_CONNECT))
		cpu_window(CPU_CONNECT, CPU_WINDOW_BIND);
	else if (!released)
		cpu_window(CPU_INIT, CPU_WINDOW_INIT);
	return entry;
}

/*
 * A name that was not made here, or is gone, is left alone. As on the
 * board's kernel, a removal does not wait for a caller still inside the
 * file (a reader asleep in its reply wait): the file is gone for everyone
 * else at once, and its kernel file goes once that caller has left.
 */
extern "C" void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	if (parent)
		return;
	lk_proc_lock();
	struct proc_record *record = proc_unlink(&proc_records, name);
	if (record) {
		record->removed = true;
		if (record->callers) {
			proc_push(&proc_leaving, record);
			record = nullptr;
		}
	}
	lk_proc_unlock();
	if (!record)
		return;
	const bool released = cpu_sleepable_begin();
	lk_proc_remove(record->kernel_entry);
	lk_free(record);
	cpu_sleepable_end(released);
}

/* Process context, the kernel half's work: the files whose last caller has left. */
void pl_proc_reap(void)
{
	for (;;) {
		lk_proc_removal_lock();
		lk_proc_lock();
		struct proc_record *record = proc_left;
		if (record)
			proc_left = record->next;
		lk_proc_unlock();
		if (record) {
			lk_proc_remove(record->kernel_entry);
			lk_free(record);
		}
		lk_proc_removal_unlock();
		if (!record)
			return;
	}
}

/*
 * Module unload, once the module's exit has removed its files. Every open
 * file holds the module, so no caller is left inside one, and no work is
 * queued any more (a module on its way out queues none): what waits for
 * its callers, or for a work that was not queued, is removed here, the
 * kernel's removal waiting for any caller still inside.
 */
void proc_shutdown(void)
{
	lk_proc_flush();
	lk_proc_lock();
	struct proc_record *records = proc_left;
	proc_left = nullptr;
	while (struct proc_record *record = proc_leaving) {
		proc_leaving = record->next;
		proc_push(&records, record);
	}
	lk_proc_unlock();
	while (struct proc_record *record = records) {
		records = record->next;
		lk_proc_remove(record->kernel_entry);
		lk_free(record);
	}
}

/*
 * The kernel's open of the file: a removed one is not there any more, and
 * one that is holds the module from its first open on, the reference taken
 * under the lock under which the file is removed.
 */
int pl_proc_open(struct proc_record *record)
{
	if (!cpu_serialised(CPU_OPEN)) {
		/* As a 2.6 file's owner did: a reference only once the module has set the owner. */
		if (record->removed)
			return -ENOENT;
		if (record->entry.owner != THIS_MODULE)
			return 0;
		return lk_module_get() ? 1 : -ENOENT;
	}
	lk_proc_lock();
	const int held = record->removed ? -ENOENT : lk_module_get() ? 1 : -ENOENT;
	lk_proc_unlock();
	return held;
}

static bool proc_call_begin(struct proc_record *record)
{
	lk_proc_lock();
	const bool removed = record->removed;
	if (!removed)
		record->callers++;
	lk_proc_unlock();
	return !removed;
}

static void proc_call_end(struct proc_record *record)
{
	bool last = false;

	lk_proc_lock();
	if (--record->callers == 0 && record->removed && proc_take(&proc_leaving, record)) {
		proc_push(&proc_left, record);
		last = true;
	}
	lk_proc_unlock();
	/* Not queued for a module on its way out: its unload removes the file. */
	if (last)
		lk_proc_remove_later();
}

/* One read call of the file, in the reading process, the handler's calls in the module's processor. */
long pl_proc_read(struct proc_record *record, void *buffer, unsigned long nbytes, long long *pos)
{
	struct proc_dir_entry *dp = &record->entry;
	if (!proc_call_begin(record))
		return -EIO;
	char *page = static_cast<char *>(lk_page_alloc());
	if (!page) {
		proc_call_end(record);
		return -ENOMEM;
	}

	auto ask = [dp](char *to, char **start, off_t off, int count, int *eof) {
		long n = 0;
		cpu_enter_process(CPU_READ);
		read_proc_t *read = dp->read_proc;
		if (read)
			n = read(to, start, off, count, eof, dp->data);
		cpu_leave_process(CPU_READ);
		return n;
	};
	const long retval = proc_file_read(page, long(lk_page_size()), pos,
	                                   static_cast<char __user *>(buffer), nbytes, ask, lk_copy_to_user);
	lk_page_free(page);
	proc_call_end(record);
	return retval;
}

/* The user's buffer goes to the handler as it is; without a handler the write fails. */
long pl_proc_write(struct proc_record *record, struct file *file, const void *buffer, unsigned long count)
{
	struct proc_dir_entry *dp = &record->entry;
	if (!proc_call_begin(record))
		return -EIO;

	long result = -EIO;
	cpu_enter_process(CPU_WRITE);
	write_proc_t *write = dp->write_proc;
	if (write)
		result = write(file, static_cast<const char __user *>(buffer), count, dp->data);
	cpu_leave_process(CPU_WRITE);
	proc_call_end(record);
	return result;
}
