// The board's files for the host's programs: the kernel's /proc/driver and
// the remote's event node (DIR/input/event0) under a directory, through
// FUSE. Every request of the host's kernel becomes a task of the board's
// kernel that makes the system call as the calling process (its uid and
// gid), with the offsets and counts that it brought; the answer goes back
// when the task ends; a write that brings the rest of the last one is
// offered to the file until it is taken, as the writer would offer it. The
// host's kernel checks the modes and owners itself
// (default_permissions), caches nothing and reads nothing ahead (direct I/O).
// A caller that is interrupted (a signal) interrupts its task in turn.
#pragma once

#include <memory>
#include <string>

namespace shell
{

class Mount
{
public:
	// Mounts on `dir`, a directory where nothing is mounted yet. In real
	// time the kernel's idle CPU takes the requests as they come; in virtual
	// time the caller takes them (take) and runs the kernel. Null, with the
	// reason in `error`, when `dir` is missing, not a directory or busy, or
	// FUSE cannot mount there.
	static std::unique_ptr<Mount> create(const std::string &dir, bool real_time, std::string *error);
	// The calls still open are interrupted, as a signal would, and answered;
	// then the files are unmounted.
	~Mount();
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;

	// Whether this build has FUSE.
	static bool supported();

	const std::string &dir() const
	{
		return dir_;
	}
	// Readable when requests wait.
	int fd() const;
	// Takes the requests that have come, each into a task of its own.
	void take();
	// False once the files have been unmounted from outside (fusermount3 -u).
	bool mounted() const
	{
		return mounted_;
	}

	struct Impl;

private:
	Mount() = default;

	std::string dir_;
	bool mounted_ = false;
	std::unique_ptr<Impl> impl_;
};

} // namespace shell
