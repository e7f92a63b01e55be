// The system calls of user space on /proc files and event nodes: open,
// read, write, lseek, ioctl, poll, close, and the directory queries. Each runs in process context: in the
// calling task, or as a new root task run to its end.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <string_view>
#include <utility>
#include <vector>

#include "host/user.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
namespace
{

// An open file: of /proc, or an event node.
struct Descriptor {
	file *proc = nullptr;
	EventNode *event = nullptr;
};

// One table of descriptors, shared by all tasks (as the threads of one
// process share theirs), indexed by descriptor; 0 to 2 are never this
// kernel's.
std::vector<Descriptor> &descriptors()
{
	static auto *table = new std::vector<Descriptor>(3);
	return *table;
}

bool in_use(const Descriptor &d)
{
	return d.proc || d.event;
}

int lowest_free_fd()
{
	auto &table = descriptors();
	for (std::size_t fd = 3; fd < table.size(); ++fd)
		if (!in_use(table[fd]))
			return int(fd);
	table.emplace_back();
	return int(table.size() - 1);
}

const Descriptor *lookup_fd(int fd)
{
	auto &table = descriptors();
	if (fd < 0 || std::size_t(fd) >= table.size() || !in_use(table[std::size_t(fd)]))
		return nullptr;
	return &table[std::size_t(fd)];
}

void release(const Descriptor &d)
{
	if (d.proc)
		proc_release(d.proc);
	else
		event_release(d.event);
}

// Where a path is: below /proc, below /dev/input, or elsewhere (no file of
// this kernel's); `rest` is the part below ("" for the directory itself),
// as the kernel's calls take it.
enum class Place { none, proc, input };

struct Below {
	static constexpr std::size_t most = 4096; // PATH_MAX, with its NUL
	char name[most];
	bool too_long = false;
};

Place place_of(std::string_view p, Below *rest)
{
	while (p.size() > 1 && p.back() == '/')
		p.remove_suffix(1);
	for (auto [top, place] : { std::pair { std::string_view("/proc"), Place::proc },
	                           std::pair { std::string_view("/dev/input"), Place::input } }) {
		if (p == top) {
			rest->name[0] = '\0';
			return place;
		}
		if (p.size() > top.size() && p.substr(0, top.size()) == top && p[top.size()] == '/') {
			p.remove_prefix(top.size() + 1);
			rest->too_long = p.size() >= Below::most;
			if (!rest->too_long) {
				p.copy(rest->name, p.size());
				rest->name[p.size()] = '\0';
			}
			return place;
		}
	}
	return Place::none;
}

// Runs `fn(args...)` as a system call and returns its result; a call that
// hangs returns -EDEADLK and its task is left asleep. In a task the call
// takes its arguments by reference; a new task for it keeps copies.
template <typename F, typename... Args> long syscall(const char *name, F fn, const Args &...args)
{
	if (host::in_task()) {
		long result = -EINTR;
		auto call = [&] { result = current_killed() ? -EINTR : fn(args...); };
		in_task_call(call);
		return result;
	}
	auto result = std::make_shared<long>(-EDEADLK);
	bool ended = process_call(
	        name, [result, fn, args...] { *result = current_killed() ? -EINTR : fn(args...); });
	return ended ? *result : -EDEADLK;
}

long open_call(std::string_view path, int flags)
{
	Below rest;
	Descriptor d;
	int error = -ENOENT;
	const Place place = place_of(path, &rest);
	if (place != Place::none && rest.too_long)
		return -ENAMETOOLONG;
	switch (place) {
	case Place::proc:
		error = proc_open(rest.name, flags, &d.proc);
		break;
	case Place::input:
		// The directory is listed with list_dir, not opened.
		error = !rest.name[0] ? -EISDIR : event_open(rest.name, flags, &d.event);
		break;
	case Place::none:
		break;
	}
	if (error)
		return error;
	int fd = lowest_free_fd();
	descriptors()[std::size_t(fd)] = d;
	return fd;
}

long read_call(int fd, uaddr buffer, std::size_t count)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	return d->proc ? proc_read(d->proc, buffer, count) : event_read(d->event, buffer, count);
}

long write_call(int fd, uaddr buffer, std::size_t count)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	return d->proc ? proc_write(d->proc, buffer, count) : event_write(d->event, buffer, count);
}

long lseek_call(int fd, long offset)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	return d->proc ? proc_lseek(d->proc, offset) : -ESPIPE;
}

// A /proc file has no requests of its own.
long ioctl_call(int fd, unsigned cmd, uaddr arg)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	return d->proc ? -ENOTTY : event_ioctl(d->event, cmd, arg);
}

// A /proc file is always ready, as the VFS answers for a file without a
// poll of its own.
long poll_call(int fd, short events, bool wait)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	return d->proc ? POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM : event_poll(d->event, events, wait);
}

long close_call(int fd)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	const Descriptor gone = *d;
	descriptors()[std::size_t(fd)] = {};
	release(gone);
	return 0;
}

long set_flags_call(int fd, int flags)
{
	const Descriptor *d = lookup_fd(fd);
	if (!d)
		return -EBADF;
	if (d->event)
		event_set_flags(d->event, flags);
	return 0;
}

} // namespace

void files_shutdown()
{
	for (Descriptor &d : descriptors()) {
		if (in_use(d))
			release(d);
		d = {};
	}
}

} // namespace host::detail

namespace host::user
{

using namespace detail;

int open(std::string_view path, int flags)
{
	// A task of its own keeps a copy of the path.
	if (!host::in_task())
		return int(syscall("open", open_call, std::string(path), flags));
	return int(syscall("open", open_call, path, flags));
}

long read(int fd, uaddr buffer, std::size_t count)
{
	return syscall("read", read_call, fd, buffer, count);
}

long write(int fd, uaddr buffer, std::size_t count)
{
	return syscall("write", write_call, fd, buffer, count);
}

long lseek(int fd, long offset)
{
	return syscall("lseek", lseek_call, fd, offset);
}

long ioctl(int fd, unsigned request, uaddr arg)
{
	return syscall("ioctl", ioctl_call, fd, request, arg);
}

int poll(int fd, short events, bool wait)
{
	return int(syscall("poll", poll_call, fd, events, wait));
}

int close(int fd)
{
	return int(syscall("close", close_call, fd));
}

int set_flags(int fd, int flags)
{
	return int(syscall("fcntl", set_flags_call, fd, flags));
}

ReadAll read_all(const std::string &path, std::size_t chunk)
{
	constexpr std::size_t most = 1 << 20; // a file that never ends stops here
	ReadAll out;
	int fd = open(path, O_RDONLY);
	if (fd < 0) {
		out.error = fd;
		return out;
	}
	uaddr buffer = map(chunk);
	for (;;) {
		long n = read(fd, buffer, chunk);
		++out.calls;
		if (n < 0)
			out.error = int(n);
		if (n <= 0 || out.bytes.size() >= most)
			break;
		out.bytes += peek(buffer, std::size_t(n));
	}
	unmap(buffer);
	close(fd);
	return out;
}

long write_once(const std::string &path, std::string_view bytes)
{
	int fd = open(path, O_WRONLY);
	if (fd < 0)
		return fd;
	uaddr buffer = map(bytes.size());
	poke(buffer, bytes);
	long n = write(fd, buffer, bytes.size());
	unmap(buffer);
	close(fd);
	return n;
}

std::vector<DirEntry> list_dir(const std::string &path)
{
	std::vector<DirEntry> entries;
	auto add = [](void *context, const char *name, unsigned mode) {
		static_cast<std::vector<DirEntry> *>(context)->push_back({ name, mode });
	};
	Below rest;
	switch (place_of(path, &rest)) {
	case Place::proc:
		if (!rest.too_long)
			proc_list(rest.name, add, &entries);
		break;
	case Place::input:
		if (!rest.name[0])
			event_list(add, &entries);
		break;
	case Place::none:
		break;
	}
	std::stable_sort(entries.begin(), entries.end(),
	                 [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
	return entries;
}

bool exists(const std::string &path)
{
	return mode_of(path) >= 0;
}

long mode_of(const std::string &path)
{
	Stat st;
	const int error = stat(path, &st);
	return error ? error : long(st.mode);
}

int stat(const std::string &path, Stat *st)
{
	constexpr unsigned directory = 0040000 | 0755;
	Below rest;
	const Place place = place_of(path, &rest);
	if (rest.too_long)
		return -ENOENT;
	switch (place) {
	case Place::proc: {
		EntryStat entry;
		const int error = proc_stat(rest.name, &entry);
		if (!error)
			*st = { entry.mode, entry.uid, entry.gid, entry.nlink };
		return error;
	}
	case Place::input: {
		if (!rest.name[0]) {
			*st = { directory, 0, 0, 2 };
			return 0;
		}
		const long mode = event_mode(rest.name);
		if (mode < 0)
			return int(mode);
		*st = { unsigned(mode), 0, 0, 1 };
		return 0;
	}
	case Place::none:
		break;
	}
	return -ENOENT;
}

} // namespace host::user
