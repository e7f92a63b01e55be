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

struct proc_record {
	struct proc_dir_entry entry;
	void *kernel_entry;
	struct proc_record *next;
	char name[64];
};

/* The files made here, the latest first: only these can be removed here. */
static struct proc_record *proc_records;

/* name is relative to the /proc root; only regular files, without a parent. */
extern "C" struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode, struct proc_dir_entry *parent)
{
	if (parent || (mode & S_IFMT & ~S_IFREG))
		return nullptr;
	struct proc_record *record = static_cast<struct proc_record *>(lk_zalloc(sizeof(*record)));
	if (!record)
		return nullptr;
	if (strlcpy(record->name, name, sizeof(record->name)) >= sizeof(record->name)) {
		lk_free(record);
		return nullptr;
	}

	struct proc_dir_entry *entry = &record->entry;
	entry->name = record->name;
	entry->namelen = static_cast<unsigned short>(strlen(record->name));
	entry->mode = mode | S_IFREG;
	entry->nlink = 1;

	record->kernel_entry = lk_proc_create(record->name, entry->mode, record);
	if (!record->kernel_entry) {
		lk_free(record);
		return nullptr;
	}
	record->next = proc_records;
	proc_records = record;
	return entry;
}

/* A name that was not made here, or is gone, is left alone. */
extern "C" void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	if (parent)
		return;
	for (struct proc_record **link = &proc_records; *link; link = &(*link)->next) {
		struct proc_record *record = *link;
		if (strcmp(record->name, name) != 0)
			continue;
		*link = record->next;
		lk_proc_remove(record->kernel_entry);
		lk_free(record);
		return;
	}
}

int pl_proc_owned(void *cookie)
{
	return static_cast<struct proc_record *>(cookie)->entry.owner == THIS_MODULE;
}

/*
 * One read call of the file, in the reading process: the handler is asked
 * for a block at a time, from the file offset, until the caller has what it
 * asked for, the handler returns 0 or sets eof, or the text ends below the
 * offset. A handler that sets start points into the page (or, below the
 * page, hands out that many bytes as its own offset step).
 */
long pl_proc_read(void *cookie, void *buffer, unsigned long nbytes, long long *pos)
{
	struct proc_dir_entry *dp = &static_cast<struct proc_record *>(cookie)->entry;
	char *page = static_cast<char *>(lk_page_alloc());
	if (!page)
		return -ENOMEM;

	const long page_size = long(lk_page_size());
	const unsigned long block = page_size - 1024;
	char *buf = static_cast<char *>(buffer);
	long retval = 0;
	int eof = 0;

	while (nbytes > 0 && !eof) {
		read_proc_t *read = dp->read_proc;
		if (!read)
			break;
		const long count = long(nbytes < block ? nbytes : block);
		char *start = nullptr;
		long n = read(page, &start, off_t(*pos), int(count), &eof, dp->data);
		if (n == 0)
			break;
		if (n < 0) {
			if (retval == 0)
				retval = n;
			break;
		}

		const bool below_page = start && reinterpret_cast<unsigned long>(start) < reinterpret_cast<unsigned long>(page);
		if (!start) {
			if (n > page_size)
				n = page_size;
			n -= long(*pos);
			if (n <= 0)
				break;
			if (n > count)
				n = count;
			start = page + *pos;
		} else if (below_page) {
			if (n > page_size)
				n = page_size;
		} else {
			const long start_offset = start - page;
			if (n > page_size - start_offset)
				n = page_size - start_offset;
			if (n > count)
				n = count;
		}

		n -= long(lk_copy_to_user(buf, below_page ? page : start, n));
		if (n == 0) {
			if (retval == 0)
				retval = -EFAULT;
			break;
		}
		*pos += below_page ? reinterpret_cast<unsigned long>(start) : static_cast<unsigned long>(n);
		nbytes -= n;
		buf += n;
		retval += n;
	}
	lk_page_free(page);
	return retval;
}

/* The user's buffer goes to the handler as it is; without a handler the write fails. */
long pl_proc_write(void *cookie, void *file, const void *buffer, unsigned long count)
{
	struct proc_dir_entry *dp = &static_cast<struct proc_record *>(cookie)->entry;
	write_proc_t *write = dp->write_proc;

	if (!write)
		return -EIO;
	return write(static_cast<struct file *>(file), static_cast<const char __user *>(buffer), count, dp->data);
}
