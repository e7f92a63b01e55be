// The system calls of user space on /proc files: open, read, write, lseek,
// close, and the directory queries. Each runs in process context: in the
// calling task, or as a new root task run to its end.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "host/user.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
namespace
{

// One table of descriptors, shared by all tasks (as the threads of one
// process share theirs).
std::map<int, file *> &descriptors()
{
	static auto *table = new std::map<int, file *>;
	return *table;
}

int lowest_free_fd()
{
	int fd = 3;
	for (auto &[n, f] : descriptors()) {
		if (n != fd)
			break;
		++fd;
	}
	return fd;
}

file *lookup_fd(int fd)
{
	auto it = descriptors().find(fd);
	return it == descriptors().end() ? nullptr : it->second;
}

// The path below /proc, or false for a path outside it.
bool proc_path(const std::string &path, std::string *rest)
{
	std::string_view p = path;
	while (p.size() > 1 && p.back() == '/')
		p.remove_suffix(1);
	if (p == "/proc") {
		rest->clear();
		return true;
	}
	if (p.substr(0, 6) != "/proc/")
		return false;
	*rest = std::string(p.substr(6));
	return true;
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
	for (auto &[fd, f] : table)
		proc_release(f);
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
		if (!proc_path(path, &rest))
			return -ENOENT;
		file *f = nullptr;
		int error = proc_open(rest.c_str(), flags, &f);
		if (error)
			return error;
		int fd = lowest_free_fd();
		descriptors()[fd] = f;
		return fd;
	}));
}

long read(int fd, uaddr buffer, std::size_t count)
{
	return syscall("read", [fd, buffer, count]() -> long {
		file *f = lookup_fd(fd);
		return f ? proc_read(f, buffer, count) : -EBADF;
	});
}

long write(int fd, uaddr buffer, std::size_t count)
{
	return syscall("write", [fd, buffer, count]() -> long {
		file *f = lookup_fd(fd);
		return f ? proc_write(f, buffer, count) : -EBADF;
	});
}

long lseek(int fd, long offset)
{
	return syscall("lseek", [fd, offset]() -> long {
		file *f = lookup_fd(fd);
		return f ? proc_lseek(f, offset) : -EBADF;
	});
}

int close(int fd)
{
	return int(syscall("close", [fd]() -> long {
		auto it = descriptors().find(fd);
		if (it == descriptors().end())
			return -EBADF;
		file *f = it->second;
		descriptors().erase(it);
		proc_release(f);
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
	std::string rest;
	if (!proc_path(path, &rest))
		return entries;
	proc_list(
	        rest.c_str(),
	        [](void *context, const char *name, unsigned mode) {
		        static_cast<std::vector<DirEntry> *>(context)->push_back({ name, mode });
	        },
	        &entries);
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
	std::string rest;
	if (!proc_path(path, &rest))
		return -ENOENT;
	return proc_mode(rest.c_str());
}

} // namespace host::user
