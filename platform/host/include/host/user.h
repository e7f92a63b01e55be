// User space: the system calls a process makes on /proc files and on the
// input core's event nodes (/dev/input/eventN, see host/input.h), with user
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
// The same bytes, appended to `*out`.
void peek(uaddr address, std::size_t size, std::string *out);
// User space spans 0x00400000 to 0x7fff0000; the access check's limit is
// 0x80000000.
// An address above the top of user space: every access check on it fails.
uaddr kernel_address();

// Open flags and the errors of the calls (negative errno values).
constexpr int O_RDONLY = 0, O_WRONLY = 1, O_RDWR = 2;
// A read of an event node that holds no event fails with -EAGAIN rather than
// wait for one. /proc files do not look at it.
constexpr int O_NONBLOCK = 04000;

int open(std::string_view path, int flags);
long read(int fd, uaddr buffer, std::size_t count);
long write(int fd, uaddr buffer, std::size_t count);
long lseek(int fd, long offset); // an event node: -ESPIPE
int close(int fd);
// fcntl(F_SETFL): O_NONBLOCK as `flags` has it, the one flag it changes. 0
// or -EBADF.
int set_flags(int fd, int flags);

// ioctl(2): the requests of an event node (EVIOCGNAME, EVIOCGBIT, ...,
// <linux/input.h>) as evdev answers them, with `arg` a user address, or a
// value where the request takes one (EVIOCGRAB); -ENODEV once the device has
// gone. A /proc file takes none (-ENOTTY).
long ioctl(int fd, unsigned request, uaddr arg);
// poll(2) of one descriptor: the POLL* bits that hold now (an event node:
// POLLIN while events wait, POLLHUP | POLLERR once its device has gone; a
// /proc file: always readable and writable). With `wait`, the call first
// waits, interruptibly (-EINTR), until one of `events` or a hang-up holds.
int poll(int fd, short events, bool wait);

// The reads of an event node wait, interruptibly, until an event comes: a
// signal ends the read with -EINTR, a device that goes away with -ENODEV. A
// read takes whole `struct input_event` records of this machine's layout (a
// count below one record: -EINVAL); a write puts each whole record into the
// input core as the device's event. Each open holds at most 63 events, as
// today's evdev does: one more drops those that wait, and the reader finds
// SYN_DROPPED before the newest. A grab (EVIOCGRAB) takes every event of
// the device for its open alone. Events are stamped with the kernel's time
// since boot (CLOCK_MONOTONIC and CLOCK_BOOTTIME), or with EVIOCSCLOCKID's
// CLOCK_REALTIME the host's wall clock.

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

// Directory listing of /proc or /dev/input (names and modes), for `ls -l`,
// sorted by name.
// A removed file's open descriptors fail with -EINVAL, as in the 2.6 kernel.
struct DirEntry {
	std::string name;
	unsigned mode;
};
std::vector<DirEntry> list_dir(const std::string &path);
bool exists(const std::string &path);
// mode of a file (with its type bits), or -ENOENT.
long mode_of(const std::string &path);
// stat(2): the mode (with its type bits), the owner and the links; 0 or
// -ENOENT.
struct Stat {
	unsigned mode = 0, uid = 0, gid = 0, nlink = 0;
};
int stat(const std::string &path, Stat *st);

} // namespace host::user
