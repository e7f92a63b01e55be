// /proc: the tree of proc_dir_entry records, created and removed by name
// relative to /proc as the 2.6 kernel does (duplicate names are allowed; the
// newest entry shadows older ones until it is removed), and the file
// operations of its regular files, read through the 2.6 proc_file_read loop
// (platform/common/proc_read.h).
#include <new>

#include <asm/uaccess.h>
#include <linux/errno.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/stat.h>
#include <linux/string.h>

#include "internal.h"
#include "proc_read.h"

// An open file of /proc.
struct file {
	struct proc_dir_entry *pde;
	loff_t pos;
	bool readable, writable;
	bool killed; // its entry was removed: reads and writes fail as the kernel's do
	struct file *next_open;
};

namespace
{

constexpr unsigned long page_size = 4096;
constexpr mode_t s_ixugo = S_IXUSR | 00010 | 00001;
constexpr int o_accmode = 3, o_wronly = 1, o_rdwr = 2;
constexpr int may_read = 4, may_write = 2;
// Errors of the file calls that the module's own errno list does not hold.
constexpr int ebadf = 9, eacces = 13, enotdir = 20, eisdir = 21;

struct proc_dir_entry proc_root;
unsigned int next_ino = 1;
struct file *open_files = nullptr;

// Open files and the pages of reads, taken and given back at every call.
host::detail::Pool *file_pool()
{
	static host::detail::Pool *pool = host::detail::pool_new(sizeof(struct file));
	return pool;
}

// The page of a read, as __get_free_page gives it to proc_file_read. Every
// byte of it that the handler does not write holds the poison, so that a
// text handed out without being written shows as poison. Filling the whole
// page at every read call took a tenth of the time of a fuzz target that
// reads often: a page keeps instead how far the handlers of its last read
// can have written, and only that much is filled again when it is next
// taken. A handler writes below the end of the text that it returns and
// the NUL after it (as sprintf ends one); the 64 bytes past that are
// checked to hold the poison still, and where they do not (a handler that
// wrote past the text it returned) the whole page is filled again. A write
// further off that leaves those 64 bytes alone goes unseen.
constexpr unsigned char read_poison = 0x5a;
constexpr unsigned long read_guard = 64;

struct read_page {
	char bytes[page_size];
	unsigned long written; // from here on every byte holds the poison
};

host::detail::Pool *page_pool()
{
	static host::detail::Pool *pool = host::detail::pool_new(sizeof(struct read_page));
	return pool;
}

struct read_page *take_read_page()
{
	bool fresh = false;
	auto *p = static_cast<struct read_page *>(host::detail::pool_take(page_pool(), &fresh));
	memset(p->bytes, read_poison, fresh ? page_size : p->written);
	p->written = 0;
	return p;
}

// How far a handler that returned `n` with `start` can have written: its
// text and the NUL after it, the whole page where the text is not in it.
unsigned long reach_of(const char *page, const char *start, long n)
{
	const auto at = reinterpret_cast<std::uintptr_t>(start),
	           base = reinterpret_cast<std::uintptr_t>(page);
	unsigned long from = 0;
	if (at >= base + page_size)
		return page_size;
	if (at >= base)
		from = static_cast<unsigned long>(at - base);
	if (static_cast<unsigned long>(n) >= page_size - from)
		return page_size;
	return from + static_cast<unsigned long>(n) + 1;
}

void give_read_page(struct read_page *p, unsigned long reach)
{
	const unsigned long end = reach + read_guard < page_size ? reach + read_guard : page_size;
	constexpr std::uint64_t poison_word = 0x0101010101010101u * read_poison;
	std::uint64_t differs = 0;
	unsigned long i = reach;
	for (; i + 8 <= end; i += 8) {
		std::uint64_t word;
		__builtin_memcpy(&word, p->bytes + i, 8);
		differs |= word ^ poison_word;
	}
	for (; i < end; ++i)
		differs |= static_cast<unsigned char>(p->bytes[i]) ^ read_poison;
	p->written = differs ? page_size : reach;
	host::detail::pool_give(page_pool(), p);
}

bool is_dir(const struct proc_dir_entry *de)
{
	return (de->mode & S_IFMT) == S_IFDIR;
}

// What a read or a write of an open file that was opened for it (`allowed`)
// or not ends in at once, as 2.6 answers; 0 when it goes on.
long refused(const struct file *f, bool allowed)
{
	if (f->killed)
		return -EINVAL;
	if (!allowed)
		return -ebadf;
	if (is_dir(f->pde))
		return -eisdir;
	return 0;
}

// The kernel's proc_match. The names are a few bytes long: compared here
// byte by byte rather than through memcmp, which a fuzzing build takes over
// to watch every comparison of the process.
bool matches(unsigned len, const char *name, const struct proc_dir_entry *de)
{
	if (de->namelen != len)
		return false;
	for (unsigned i = 0; i < len; ++i)
		if (de->name[i] != name[i])
			return false;
	return true;
}

struct proc_dir_entry *child(struct proc_dir_entry *dir, const char *name, unsigned len)
{
	for (struct proc_dir_entry *de = dir->subdir; de; de = de->next)
		if (matches(len, name, de))
			return de;
	return nullptr;
}

// The next slash of a path, or its end: the scan that finds the last part
// measures it too.
const char *slash_or_end(const char *s)
{
	while (*s && *s != '/')
		++s;
	return s;
}

// The kernel's xlate_proc_name: the directory that holds the last part of
// `name`, walked from /proc, and that last part with its length.
int xlate_proc_name(const char *name, struct proc_dir_entry **dir, const char **residual, unsigned *len)
{
	struct proc_dir_entry *de = &proc_root;
	const char *cp = name;
	const char *next = slash_or_end(cp);
	for (; *next; next = slash_or_end(cp)) {
		de = child(de, cp, unsigned(next - cp));
		if (!de)
			return -ENOENT;
		cp = next + 1;
	}
	*dir = de;
	*residual = cp;
	*len = unsigned(next - cp);
	return 0;
}

// A whole path relative to /proc ("" is /proc itself).
struct proc_dir_entry *lookup(const char *path)
{
	if (!*path)
		return &proc_root;
	struct proc_dir_entry *dir;
	const char *last;
	unsigned len;
	if (xlate_proc_name(path, &dir, &last, &len) != 0)
		return nullptr;
	return child(dir, last, len);
}

// An entry and its name are one block, as the kernel allocates them; blocks
// with room for a name of up to this many bytes are kept in a pool.
constexpr unsigned long entry_name_room = 64;

host::detail::Pool *entry_pool()
{
	static host::detail::Pool *pool =
	        host::detail::pool_new(sizeof(struct proc_dir_entry) + entry_name_room);
	return pool;
}

void free_entry(struct proc_dir_entry *de)
{
	const bool pooled = de->namelen < entry_name_room;
	de->~proc_dir_entry();
	if (pooled)
		host::detail::pool_give(entry_pool(), de);
	else
		::operator delete(de);
}

void free_tree(struct proc_dir_entry *dir)
{
	for (struct proc_dir_entry *de = dir->subdir, *next; de; de = next) {
		next = de->next;
		free_tree(de);
		if (de->count.counter == 0)
			free_entry(de);
		else
			de->deleted = 1;
	}
	dir->subdir = nullptr;
}

struct proc_dir_entry *new_entry(const char *name, unsigned len, mode_t mode, nlink_t nlink)
{
	void *block = len < entry_name_room
	                      ? host::detail::pool_take(entry_pool())
	                      : ::operator new(sizeof(struct proc_dir_entry) + len + 1, std::nothrow);
	if (!block)
		return nullptr;
	auto *de = new (block) proc_dir_entry {};
	char *copy = reinterpret_cast<char *>(de + 1);
	memcpy(copy, name, len + 1);
	de->name = copy;
	de->namelen = (unsigned short)len;
	de->mode = mode;
	de->nlink = nlink;
	return de;
}

void proc_register(struct proc_dir_entry *dir, struct proc_dir_entry *de)
{
	de->low_ino = next_ino++;
	de->next = dir->subdir;
	de->parent = dir;
	dir->subdir = de;
	if (is_dir(de))
		++dir->nlink;
}

// Takes the entry out of its directory; it is freed now, or at its last close.
void unlink_entry(struct proc_dir_entry **link)
{
	struct proc_dir_entry *de = *link;
	*link = de->next;
	de->next = nullptr;
	if (is_dir(de))
		--de->parent->nlink;
	de->nlink = 0;
	if (de->count.counter == 0) {
		free_entry(de);
		return;
	}
	// As the kernel's proc_kill_inodes: open files of the entry lose their
	// operations.
	de->deleted = 1;
	for (struct file *f = open_files; f; f = f->next_open)
		if (f->pde == de)
			f->killed = true;
}

bool permitted(const struct proc_dir_entry *de, int want)
{
	unsigned uid = host::detail::current_uid();
	if (uid == 0)
		return true; // the superuser passes read and write permission bits
	mode_t mode = de->mode;
	if (uid == de->uid)
		mode >>= 6;
	else if (host::detail::current_gid() == de->gid)
		mode >>= 3;
	return (int(mode) & want) == want;
}

bool in_range(const void *p, std::uintptr_t lo, std::uintptr_t hi)
{
	auto a = reinterpret_cast<std::uintptr_t>(p);
	return a >= lo && a < hi;
}

int forget_in(struct proc_dir_entry *dir, std::uintptr_t lo, std::uintptr_t hi)
{
	int forgotten = 0;
	for (struct proc_dir_entry **link = &dir->subdir; *link;) {
		struct proc_dir_entry *de = *link;
		forgotten += forget_in(de, lo, hi);
		if (in_range(reinterpret_cast<const void *>(de->read_proc), lo, hi) ||
		    in_range(reinterpret_cast<const void *>(de->write_proc), lo, hi) ||
		    in_range(de->owner, lo, hi) || in_range(de->data, lo, hi)) {
			unlink_entry(link);
			++forgotten;
			continue;
		}
		link = &de->next;
	}
	return forgotten;
}

} // namespace

namespace host::detail
{

void procfs_reset()
{
	free_tree(&proc_root);
	proc_root = {};
	proc_root.name = "/proc";
	proc_root.namelen = 5;
	proc_root.mode = S_IFDIR | S_IRUGO | s_ixugo;
	proc_root.nlink = 2;
	proc_root.low_ino = 1;
	next_ino = 2;
	proc_register(&proc_root, new_entry("driver", 6, S_IFDIR | S_IRUGO | s_ixugo, 2));
}

int proc_open(const char *path, int flags, file **opened)
{
	struct proc_dir_entry *de = lookup(path);
	if (!de)
		return -ENOENT;
	int access = flags & o_accmode;
	bool readable = access != o_wronly, writable = access == o_wronly || access == o_rdwr;
	if (is_dir(de) && writable)
		return -eisdir;
	int want = (readable ? may_read : 0) | (writable ? may_write : 0);
	if (!permitted(de, want))
		return -eacces;
	if (!try_module_get(de->owner))
		return -ENOENT;
	de->count.counter = de->count.counter + 1;
	*opened = open_files = new (host::detail::pool_take(file_pool()))
	        file { de, 0, readable, writable, false, open_files };
	return 0;
}

long proc_read(file *f, uaddr buffer, unsigned long nbytes)
{
	if (const long err = refused(f, f->readable))
		return err;
	struct proc_dir_entry *dp = f->pde;

	struct read_page *p = take_read_page();
	char *page = p->bytes;
	unsigned long reach = 0;
	auto ask = [dp, page, &reach](char *to, char **start, off_t off, int count, int *eof) {
		if (!dp->read_proc)
			return 0L;
		const long n = long(dp->read_proc(to, start, off, count, eof, dp->data));
		if (n > 0) {
			const unsigned long r = reach_of(page, *start, n);
			reach = r > reach ? r : reach;
		}
		return n;
	};
	const long retval =
	        proc_file_read(page, long(page_size), &f->pos, reinterpret_cast<char __user *>(buffer),
	                       nbytes, ask, copy_to_user);
	give_read_page(p, reach);
	return retval;
}

long proc_write(file *f, uaddr buffer, unsigned long count)
{
	if (const long err = refused(f, f->writable))
		return err;
	struct proc_dir_entry *dp = f->pde;
	if (!dp->write_proc)
		return -EIO;
	return dp->write_proc(f, reinterpret_cast<const char *>(buffer), count, dp->data);
}

long proc_lseek(file *f, long offset)
{
	if (f->killed)
		return -EINVAL;
	if (offset < 0)
		return -EINVAL;
	f->pos = offset;
	return offset;
}

void proc_release(file *f)
{
	struct proc_dir_entry *de = f->pde;
	module_put(de->owner);
	de->count.counter = de->count.counter - 1;
	if (de->count.counter == 0 && de->deleted)
		free_entry(de);
	for (struct file **link = &open_files; *link; link = &(*link)->next_open) {
		if (*link == f) {
			*link = f->next_open;
			break;
		}
	}
	host::detail::pool_give(file_pool(), f);
}

int proc_list(const char *path, void (*fn)(void *, const char *, unsigned), void *context)
{
	struct proc_dir_entry *dir = lookup(path);
	if (!dir)
		return -ENOENT;
	if (!is_dir(dir))
		return -enotdir;
	for (struct proc_dir_entry *de = dir->subdir; de; de = de->next)
		fn(context, de->name, de->mode);
	return 0;
}

long proc_mode(const char *path)
{
	struct proc_dir_entry *de = lookup(path);
	return de ? long(de->mode) : -ENOENT;
}

int proc_stat(const char *path, EntryStat *st)
{
	struct proc_dir_entry *de = lookup(path);
	if (!de)
		return -ENOENT;
	*st = { de->mode, de->uid, de->gid, de->nlink };
	return 0;
}

int procfs_forget(std::uintptr_t lo, std::uintptr_t hi)
{
	return forget_in(&proc_root, lo, hi);
}

} // namespace host::detail

extern "C" {

struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode, struct proc_dir_entry *parent)
{
	host::detail::trace("proc create", name);
	if (host::detail::fault_create_proc_entry())
		return nullptr;
	const char *fn = name;
	unsigned len;
	if (parent)
		len = unsigned(strlen(name));
	else if (xlate_proc_name(name, &parent, &fn, &len) != 0)
		return nullptr;
	nlink_t nlink;
	if ((mode & S_IFMT) == S_IFDIR) {
		if ((mode & 07777) == 0)
			mode |= S_IRUGO | s_ixugo;
		nlink = 2;
	} else {
		if ((mode & S_IFMT) == 0)
			mode |= S_IFREG;
		if ((mode & 07777) == 0)
			mode |= S_IRUGO;
		nlink = 1;
	}
	struct proc_dir_entry *de = new_entry(fn, len, mode, nlink);
	if (de)
		proc_register(parent, de);
	return de;
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	host::detail::trace("proc remove", name);
	const char *fn = name;
	unsigned len;
	if (parent)
		len = unsigned(strlen(name));
	else if (xlate_proc_name(name, &parent, &fn, &len) != 0)
		return;
	for (struct proc_dir_entry **link = &parent->subdir; *link; link = &(*link)->next) {
		if (!matches(len, fn, *link))
			continue;
		unlink_entry(link);
		return;
	}
}

} // extern "C"
