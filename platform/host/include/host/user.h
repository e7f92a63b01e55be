// User space: the system calls a process makes on /proc files, with user
// memory kept apart from the kernel's. Called inside a task they act for that
// task; called outside any task, each runs as a new root task to its end. A
// call that hangs (its task sleeps with nothing scheduled that could wake
// it) returns -EDEADLK and leaves its task asleep. All tasks share one table
// of file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::user
{

// A user address; the kernel sees it only as a `__user` pointer.
using uaddr = std::uintptr_t;

// Maps `size` bytes of user memory (zeroed) and returns its address. Every
// mapping is followed by an unmapped guard page. The mapping lives until
// unmap() or shutdown().
uaddr map(std::size_t size);
void unmap(uaddr address);
// Copies between the test's memory and user memory (no access check).
void poke(uaddr address, std::string_view bytes);
std::string peek(uaddr address, std::size_t size);
// User space spans 0x00400000 to 0x7fff0000; the access check's limit is
// 0x80000000.
// An address above the top of user space: every access check on it fails.
uaddr kernel_address();

// Open flags and the errors of the calls (negative errno values).
constexpr int O_RDONLY = 0, O_WRONLY = 1, O_RDWR = 2;

int open(const std::string &path, int flags);
long read(int fd, uaddr buffer, std::size_t count);
long write(int fd, uaddr buffer, std::size_t count);
long lseek(int fd, long offset);
int close(int fd);

// Helpers built on the calls above.
struct ReadAll {
	int error = 0; // 0, or the negative errno of open or read
	std::string bytes;
	int calls = 0; // read calls made, the last one returning 0
};
// Reads with `chunk`-byte reads until end of file.
ReadAll read_all(const std::string &path, std::size_t chunk = 4096);
// Opens, writes `bytes` in one write call, closes. Returns the write's result
// (bytes consumed) or a negative errno of open or write.
long write_once(const std::string &path, std::string_view bytes);

// Directory listing of /proc (names and modes), for `ls -l`, sorted by name.
// A removed file's open descriptors fail with -EINVAL, as in the 2.6 kernel.
struct DirEntry {
	std::string name;
	unsigned mode;
};
std::vector<DirEntry> list_dir(const std::string &path);
bool exists(const std::string &path);
// mode of a file (with its type bits), or -ENOENT.
long mode_of(const std::string &path);

} // namespace host::user
