// The system calls of user space on /proc files: open, read, write, lseek,
// close, and the directory queries. Each runs in process context: in the
// calling task, or as a new root task run to its end.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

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
// process share theirs).
std::map<int, Descriptor> &descriptors()
{
	static auto *table = new std::map<int, Descriptor>;
	return *table;
}

int lowest_free_fd()
{
	int fd = 3;
	for (auto &[n, d] : descriptors()) {
		if (n != fd)
			break;
		++fd;
	}
	return fd;
}

const Descriptor *lookup_fd(int fd)
{
	auto it = descriptors().find(fd);
	return it == descriptors().end() ? nullptr : &it->second;
}

void release(const Descriptor &d)
{
	if (d.proc)
		proc_release(d.proc);
	else
		event_release(d.event);
}

// Where a path is: below /proc, below /dev/input, or elsewhere (no file of
// this kernel's); `rest` is the part below ("" for the directory itself).
enum class Place { none, proc, input };

Place place_of(const std::string &path, std::string *rest)
{
	std::string_view p = path;
	while (p.size() > 1 && p.back() == '/')
		p.remove_suffix(1);
	for (auto [top, place] : { std::pair { std::string_view("/proc"), Place::proc },
	                           std::pair { std::string_view("/dev/input"), Place::input } }) {
		if (p == top) {
			rest->clear();
			return place;
		}
		if (p.substr(0, top.size() + 1) == std::string(top) + "/") {
			*rest = std::string(p.substr(top.size() + 1));
			return place;
		}
	}
	return Place::none;
}

// Runs `call` as a system call and returns its result; a call that hangs
// returns -EDEADLK and its task is left asleep.
long syscall(const char *name, std::function<long()> call)
{
	auto result = std::make_shared<long>(-EDEADLK);
	bool ended = process_call(name, [result, call] { *result = current_killed() ? -EINTR : call(); });
	return ended ? *result : -EDEADLK;
}

} // namespace

void files_shutdown()
{
	auto &table = descriptors();
	for (auto &[fd, d] : table)
		release(d);
	table.clear();
}

} // namespace host::detail

namespace host::user
{

using namespace detail;

int open(const std::string &path, int flags)
{
	return int(syscall("open", [path, flags]() -> long {
		std::string rest;
		Descriptor d;
		int error = -ENOENT;
		switch (place_of(path, &rest)) {
		case Place::proc:
			error = proc_open(rest.c_str(), flags, &d.proc);
			break;
		case Place::input:
			// The directory is listed with list_dir, not opened.
			error = rest.empty() ? -EISDIR : event_open(rest.c_str(), flags, &d.event);
			break;
		case Place::none:
			break;
		}
		if (error)
			return error;
		int fd = lowest_free_fd();
		descriptors()[fd] = d;
		return fd;
	}));
}

long read(int fd, uaddr buffer, std::size_t count)
{
	return syscall("read", [fd, buffer, count]() -> long {
		const Descriptor *d = lookup_fd(fd);
		if (!d)
			return -EBADF;
		return d->proc ? proc_read(d->proc, buffer, count) : event_read(d->event, buffer, count);
	});
}

long write(int fd, uaddr buffer, std::size_t count)
{
	return syscall("write", [fd, buffer, count]() -> long {
		const Descriptor *d = lookup_fd(fd);
		if (!d)
			return -EBADF;
		return d->proc ? proc_write(d->proc, buffer, count) : event_write(d->event, buffer, count);
	});
}

long lseek(int fd, long offset)
{
	return syscall("lseek", [fd, offset]() -> long {
		const Descriptor *d = lookup_fd(fd);
		if (!d)
			return -EBADF;
		return d->proc ? proc_lseek(d->proc, offset) : -ESPIPE;
	});
}

int close(int fd)
{
	return int(syscall("close", [fd]() -> long {
		auto it = descriptors().find(fd);
		if (it == descriptors().end())
			return -EBADF;
		const Descriptor d = it->second;
		descriptors().erase(it);
		release(d);
		return 0;
	}));
}

int set_flags(int fd, int flags)
{
	return int(syscall("fcntl", [fd, flags]() -> long {
		const Descriptor *d = lookup_fd(fd);
		if (!d)
			return -EBADF;
		if (d->event)
			event_set_flags(d->event, flags);
		return 0;
	}));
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
	std::string rest;
	switch (place_of(path, &rest)) {
	case Place::proc:
		proc_list(rest.c_str(), add, &entries);
		break;
	case Place::input:
		if (rest.empty())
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
	std::string rest;
	switch (place_of(path, &rest)) {
	case Place::proc: {
		EntryStat entry;
		const int error = proc_stat(rest.c_str(), &entry);
		if (!error)
			*st = { entry.mode, entry.uid, entry.gid, entry.nlink };
		return error;
	}
	case Place::input: {
		if (rest.empty()) {
			*st = { directory, 0, 0, 2 };
			return 0;
		}
		const long mode = event_mode(rest.c_str());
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
