/*
 * A module with /proc files whose handlers do what a test asks: the read
 * handler formats a text of a set length and answers the offsets in one of
 * several ways, the write handler copies from user memory and keeps what it
 * got. Tests reach its controls through its exported symbols.
 */
#include <asm/uaccess.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

extern "C" void *malloc(size_t size);
extern "C" void free(void *p);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Files for tests of the proc file system");

enum probe_read_mode {
	PROBE_AGAIN = 0, /* the whole text at every offset */
	PROBE_ONCE = 1,  /* the whole text at offset 0, nothing after */
	PROBE_ERROR = 2, /* -EIO at every offset */
	PROBE_EOF = 3,   /* the whole text, and the end of the file said */
	PROBE_SHORT = 4, /* a length not above the offset from offset 1 on */
};

extern "C" {

struct probe_files_control {
	int mode;
	int length; /* of the text; more than a page is cut by the kernel */
	int calls;
	long offsets[16];
	int counts[16];
	unsigned long write_count, not_copied;
	char written[16];
	int loads;
	int unwritten; /* the text's last bytes that the read handler leaves alone */
	int beyond;    /* bytes that it writes past the text it returns */
};

struct probe_files_control probe_files;

static int probe_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)data;
	struct probe_files_control *c = &probe_files;
	if (c->calls < 16) {
		c->offsets[c->calls] = off;
		c->counts[c->calls] = count;
	}
	c->calls++;
	const int length = c->length < 4096 ? c->length : 4096;
	const int shown = length - c->unwritten;
	const int end = length + c->beyond < 4096 ? length + c->beyond : 4096;
	for (int i = 0; i < end; i++)
		if (i < shown || i >= length)
			page[i] = char('a' + i % 26);
	switch (c->mode) {
	case PROBE_ONCE:
		return off ? 0 : c->length;
	case PROBE_ERROR:
		return -EIO;
	case PROBE_EOF:
		*eof = 1;
		return c->length;
	case PROBE_SHORT:
		return off ? int(off) : c->length;
	default:
		return c->length;
	}
}

static int probe_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;
	(void)data;
	struct probe_files_control *c = &probe_files;
	memset(c->written, '#', sizeof c->written);
	c->write_count = count;
	c->not_copied =
	        copy_from_user(c->written, buffer, count < sizeof c->written ? count : sizeof c->written);
	return int(count);
}

/* Creates a file under /proc with the chosen handlers (bit 0 read, bit 1 write); 0 or -ENOMEM. */
int probe_create(const char *name, unsigned mode, int handlers)
{
	struct proc_dir_entry *entry = create_proc_entry(name, mode, nullptr);
	if (!entry)
		return -ENOMEM;
	entry->owner = THIS_MODULE;
	entry->read_proc = (handlers & 1) ? probe_read : nullptr;
	entry->write_proc = (handlers & 2) ? probe_write : nullptr;
	return 0;
}

void probe_remove(const char *name)
{
	remove_proc_entry(name, nullptr);
}

/* One heap allocation made by module code. */
void probe_allocate(void)
{
	free(malloc(16));
}

EXPORT_SYMBOL(probe_files);
EXPORT_SYMBOL(probe_create);
EXPORT_SYMBOL(probe_remove);
EXPORT_SYMBOL(probe_allocate);

} // extern "C"

static int probe_files_init(void)
{
	probe_files.loads++;
	return probe_create("driver/probe", 0644, 3);
}

static void probe_files_exit(void)
{
	remove_proc_entry("driver/probe", nullptr);
}

module_init(probe_files_init);
module_exit(probe_files_exit);
