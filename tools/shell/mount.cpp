#include "mount.h"

#ifndef MICOM_HAVE_FUSE

namespace shell
{

struct Mount::Impl {
};

std::unique_ptr<Mount> Mount::create(const std::string &, bool, std::string *error)
{
	*error = "this micom-sim was built without FUSE (libfuse3)";
	return nullptr;
}

Mount::~Mount() = default;

bool Mount::supported()
{
	return false;
}

int Mount::fd() const
{
	return -1;
}

void Mount::take()
{
}

} // namespace shell

#else

// The board's kernel names its open flags as <fcntl.h> names the host's,
// which makes them macros: they are taken under names of their own first.
#include "host/user.h"

namespace
{
constexpr int board_rdonly = host::user::O_RDONLY, board_wronly = host::user::O_WRONLY,
              board_rdwr = host::user::O_RDWR, board_nonblock = host::user::O_NONBLOCK;
}

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host/kernel.h"
#include "host/task.h"

namespace shell
{

namespace
{

namespace user = host::user;

// The root of the mount is the kernel's /proc/driver; beside its files sits
// the directory of the event nodes.
constexpr const char *root_path = "/proc/driver";
constexpr const char *input_name = "input";
constexpr const char *input_path = "/dev/input";

// Nothing is cached: every lookup and every stat asks again, as the files
// come and go with the port and the module.
constexpr double no_caching = 0.0;

std::string *log_capture = nullptr;

// libfuse's messages: gathered while mounting (for the error), otherwise
// on standard error.
void log_message(enum fuse_log_level, const char *format, va_list ap)
{
	char text[512];
	std::vsnprintf(text, sizeof text, format, ap);
	std::string line(text);
	while (!line.empty() && line.back() == '\n')
		line.pop_back();
	if (log_capture) {
		if (!log_capture->empty())
			*log_capture += "; ";
		*log_capture += line;
		return;
	}
	std::fprintf(stderr, "micom-sim: %s\n", line.c_str());
}

// Other users' programs reach the files only with allow_other, which root
// may always give and other users where /etc/fuse.conf allows it.
bool may_allow_others()
{
	if (geteuid() == 0)
		return true;
	std::ifstream conf("/etc/fuse.conf");
	std::string line;
	while (std::getline(conf, line)) {
		const auto start = line.find_first_not_of(" \t");
		const auto end = line.find_last_not_of(" \t\r");
		if (start != std::string::npos && line.substr(start, end - start + 1) == "user_allow_other")
			return true;
	}
	return false;
}

// `path` as a word that sh takes as it is, from any directory: absolute,
// and quoted where it needs to be.
std::string shell_word(const std::string &path)
{
	std::string full = path;
	if (full.empty() || full[0] != '/') {
		char cwd[4096];
		if (getcwd(cwd, sizeof cwd))
			full = std::string(cwd) + "/" + full;
	}
	if (full.find_first_not_of(
	            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%") ==
	    std::string::npos)
		return full;
	std::string quoted = "'";
	for (const char c : full)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

// The reason `dir` cannot take the mount, or empty.
std::string unusable(const std::string &dir)
{
	struct stat st = {}, parent = {};
	if (::stat(dir.c_str(), &st) != 0) {
		if (errno == ENOTCONN)
			return dir + ": the mount of a program that has ended is still there (" +
			       std::strerror(errno) + "); fusermount3 -u " + shell_word(dir) +
			       " takes it away";
		return dir + ": " + std::strerror(errno);
	}
	if (!S_ISDIR(st.st_mode))
		return dir + ": " + std::strerror(ENOTDIR);
	if (::stat((dir + "/..").c_str(), &parent) == 0 &&
	    (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino))
		return dir + ": busy: something is mounted there already";
	return {};
}

int board_flags(int flags)
{
	const int access = flags & O_ACCMODE;
	int board = access == O_WRONLY ? board_wronly : access == O_RDWR ? board_rdwr : board_rdonly;
	if (flags & O_NONBLOCK)
		board |= board_nonblock;
	return board;
}

} // namespace

struct Mount::Impl {
	fuse_session *session = nullptr;
	fuse_buf buffer {};
	int device = 0; // the kernel's number for the channel, in real time
	timespec mounted_at {};

	// The nodes the host's kernel knows, by number (1, the root, first) and
	// by the path in the board's kernel.
	std::vector<std::string> paths { root_path };
	std::map<std::string, fuse_ino_t> nodes { { root_path, FUSE_ROOT_ID } };

	// A poll of the host's kernel that waits for a file (FUSE's poll
	// handle): a task waits in the board's kernel until the file is
	// readable or hangs up, and then wakes the host's poll.
	struct Watch {
		fuse_pollhandle *handle = nullptr;
		host::TaskId task = -1;
	};
	std::set<std::shared_ptr<Watch>> watches;

	// An open file: the descriptor in the board's kernel, and what the
	// calls on it need.
	struct Handle {
		bool event = false;
		bool nonblock = false;
		off_t pos = 0; // where the next read begins in the board's kernel
		std::shared_ptr<Watch> watch;
		// What the last write left: its bytes not taken, from where, and
		// the answer of the call that stopped taking them (1: none yet).
		std::string unwritten;
		off_t unwritten_at = 0;
		long unwritten_answer = 1;
	};
	std::map<int, Handle> handles;

	// A request in a task of its own, until it is answered.
	struct Call {
		fuse_req_t req;
		host::TaskId task = -1;
		bool interrupted = false;
	};
	std::set<Call *> calls;

	fuse_ino_t node(const std::string &path)
	{
		const auto [it, added] = nodes.emplace(path, paths.size() + 1);
		if (added)
			paths.push_back(path);
		return it->second;
	}
	const std::string *path_of(fuse_ino_t ino) const
	{
		return ino >= 1 && ino <= paths.size() ? &paths[ino - 1] : nullptr;
	}
	std::string child_path(const std::string &dir, const char *name) const
	{
		if (dir == root_path && std::strcmp(name, input_name) == 0)
			return input_path;
		return dir + "/" + name;
	}

	// What the host's kernel is told of a file: its mode and owner in the
	// board's kernel; an event node shows as a plain file, whose reads and
	// writes come here (a device node would be the host's own device).
	struct stat attributes(fuse_ino_t ino, const user::Stat &st) const
	{
		struct stat a = {};
		a.st_ino = ino;
		a.st_mode = ((st.mode & S_IFMT) == S_IFDIR ? S_IFDIR : S_IFREG) | (st.mode & 07777);
		a.st_nlink = st.nlink;
		a.st_uid = st.uid;
		a.st_gid = st.gid;
		a.st_atim = a.st_mtim = a.st_ctim = mounted_at;
		return a;
	}

	// Runs `body(req)` as a task of the board's kernel with the caller's
	// credentials; the body makes the system calls and answers.
	template <typename Body> void call(fuse_req_t req, Body body)
	{
		const fuse_ctx *ctx = fuse_req_ctx(req);
		auto *c = new Call { req };
		calls.insert(c);
		c->task = host::spawn(
		        [this, c, body = std::move(body)]() mutable {
			        if (c->interrupted)
				        fuse_reply_err(c->req, EINTR);
			        else
				        body(c->req);
			        calls.erase(c);
			        delete c;
		        },
		        { unsigned(ctx->uid), unsigned(ctx->gid) }, "fuse");
		host::detach(c->task);
		fuse_req_interrupt_func(req, on_interrupt, c);
	}

	// Whether the caller of `req` has been interrupted.
	bool interrupted(fuse_req_t req) const
	{
		for (const Call *c : calls)
			if (c->req == req)
				return c->interrupted;
		return false;
	}

	// The caller was interrupted: so is its task's system call. A task that
	// has not started yet answers at once when it does.
	static void on_interrupt(fuse_req_t, void *data)
	{
		auto *c = static_cast<Call *>(data);
		c->interrupted = true;
		host::send_signal(c->task);
	}

	static Impl *of(fuse_req_t req)
	{
		return static_cast<Impl *>(fuse_req_userdata(req));
	}

	// Answers with the attributes of `path`, as an entry (lookup) or alone.
	void reply_attributes(fuse_req_t req, const std::string &path, bool entry)
	{
		user::Stat st;
		if (const int error = user::stat(path, &st)) {
			fuse_reply_err(req, -error);
			return;
		}
		const fuse_ino_t ino = node(path);
		if (!entry) {
			const struct stat a = attributes(ino, st);
			fuse_reply_attr(req, &a, no_caching);
			return;
		}
		fuse_entry_param e {};
		e.ino = ino;
		e.attr = attributes(ino, st);
		e.attr_timeout = no_caching;
		e.entry_timeout = no_caching;
		fuse_reply_entry(req, &e);
	}

	// ----- The operations -----

	static void init(void *, fuse_conn_info *conn)
	{
		conn->want &= ~(FUSE_CAP_ASYNC_READ | FUSE_CAP_ASYNC_DIO | FUSE_CAP_SPLICE_READ |
		                FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE | FUSE_CAP_AUTO_INVAL_DATA |
		                FUSE_CAP_READDIRPLUS | FUSE_CAP_WRITEBACK_CACHE);
		conn->max_readahead = 0;
	}

	static void lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
	{
		Impl *impl = of(req);
		const std::string *dir = impl->path_of(parent);
		if (!dir) {
			fuse_reply_err(req, ENOENT);
			return;
		}
		const std::string path = impl->child_path(*dir, name);
		impl->call(req, [impl, path](fuse_req_t r) { impl->reply_attributes(r, path, true); });
	}

	static void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
	{
		Impl *impl = of(req);
		const std::string *path = impl->path_of(ino);
		if (!path) {
			fuse_reply_err(req, ENOENT);
			return;
		}
		impl->call(req,
		           [impl, path = *path](fuse_req_t r) { impl->reply_attributes(r, path, false); });
	}

	// The files have no size and no times of their own to set: a truncation
	// (open with O_TRUNC) is taken as the board's kernel takes it, with
	// nothing to do. Modes and owners stay as the module made them.
	static void setattr(fuse_req_t req, fuse_ino_t ino, struct stat *, int to_set, fuse_file_info *fi)
	{
		if (to_set & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
			fuse_reply_err(req, EPERM);
			return;
		}
		getattr(req, ino, fi);
	}

	static void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *)
	{
		Impl *impl = of(req);
		const std::string *dir = impl->path_of(ino);
		if (!dir) {
			fuse_reply_err(req, ENOENT);
			return;
		}
		impl->call(req, [impl, size, off, dir = *dir](fuse_req_t r) {
			std::vector<std::pair<std::string, std::string>> names { { ".", dir },
				                                                 { "..", root_path } };
			for (const auto &e : user::list_dir(dir))
				names.emplace_back(e.name, dir + "/" + e.name);
			if (dir == root_path)
				names.emplace_back(input_name, input_path);
			std::string listing;
			for (std::size_t i = std::size_t(off); i < names.size(); ++i) {
				user::Stat st;
				if (user::stat(names[i].second, &st) != 0)
					continue;
				struct stat a = impl->attributes(impl->node(names[i].second), st);
				const std::size_t need =
				        fuse_add_direntry(r, nullptr, 0, names[i].first.c_str(), nullptr, 0);
				if (listing.size() + need > size)
					break;
				const std::size_t at = listing.size();
				listing.resize(at + need);
				fuse_add_direntry(r, listing.data() + at, need, names[i].first.c_str(), &a,
				                  off_t(i + 1));
			}
			fuse_reply_buf(r, listing.data(), listing.size());
		});
	}

	static void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
	{
		Impl *impl = of(req);
		const std::string *path = impl->path_of(ino);
		if (!path) {
			fuse_reply_err(req, ENOENT);
			return;
		}
		impl->call(req, [impl, path = *path, info = *fi](fuse_req_t r) mutable {
			const int fd = user::open(path, board_flags(info.flags));
			if (fd < 0) {
				fuse_reply_err(r, -fd);
				return;
			}
			const bool event = path.rfind(std::string(input_path) + "/", 0) == 0;
			impl->handles[fd] = { event, (info.flags & O_NONBLOCK) != 0, 0, nullptr, {}, 0, 1 };
			info.fh = std::uint64_t(fd);
			info.direct_io = 1;
			info.keep_cache = 0;
			info.nonseekable = event;
			if (fuse_reply_open(r, &info) != 0) { // the caller has gone meanwhile
				impl->handles.erase(fd);
				user::close(fd);
			}
		});
	}

	static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi)
	{
		Impl *impl = of(req);
		const int fd = int(fi->fh);
		const bool nonblock = (fi->flags & O_NONBLOCK) != 0;
		impl->call(req, [impl, fd, size, off, nonblock](fuse_req_t r) {
			// The offset and the flags are the caller's file's: the board's
			// file follows them.
			Handle &h = impl->handles[fd];
			if (h.event && h.nonblock != nonblock) {
				user::set_flags(fd, nonblock ? board_nonblock : 0);
				h.nonblock = nonblock;
			}
			if (!h.event && h.pos != off)
				user::lseek(fd, long(off));
			const user::uaddr buffer = user::map(size);
			const long n = user::read(fd, buffer, size);
			if (n < 0) {
				fuse_reply_err(r, int(-n));
			} else {
				// The handle is looked up again: the read may have waited.
				if (auto it = impl->handles.find(fd); it != impl->handles.end())
					it->second.pos = off + n;
				const std::string bytes = user::peek(buffer, std::size_t(n));
				fuse_reply_buf(r, bytes.data(), bytes.size());
			}
			user::unmap(buffer);
		});
	}

	// A write is one call of the file's handler with the caller's count,
	// and its answer the handler's: a file that takes four bytes a call
	// answers 4 to a write of 1 MiB. A writer that wants it all (cat, dd,
	// a shell's echo) writes the rest again, and again, each a round trip
	// through the host's kernel that brings the whole rest along. So once a
	// write comes that is the rest of the last one (at the offset where it
	// stopped, with its bytes), the writer is known to offer the rest for
	// as long as it is taken, and the handler is offered it here, call after
	// call, as the writer would, until all is taken or a call takes nothing
	// or fails. A call is offered no fewer bytes than the last one took: a
	// write brings at most about 1 MiB, and where the writer's rest goes on
	// beyond it the handler would have had the longer count on the board
	// (power would take "21" of "2150" and drop it); the writer's next offer
	// brings what follows. The answer is what was taken; a nothing or a failure after
	// some was taken is kept for the writer's next offer of that rest, so
	// that the handler sees each call once, as on the board.
	static void write(fuse_req_t req, fuse_ino_t, const char *data, size_t size, off_t off,
	                  fuse_file_info *fi)
	{
		Impl *impl = of(req);
		const int fd = int(fi->fh);
		impl->call(req, [impl, fd, off, bytes = std::string(data, size)](fuse_req_t r) {
			bool rest = false;
			long kept = 1; // none
			if (auto it = impl->handles.find(fd); it != impl->handles.end()) {
				Handle &h = it->second;
				rest = !h.unwritten.empty() && off == h.unwritten_at &&
				       bytes.size() >= h.unwritten.size() &&
				       bytes.compare(0, h.unwritten.size(), h.unwritten) == 0;
				if (rest && bytes.size() == h.unwritten.size())
					kept = h.unwritten_answer;
				h.unwritten.clear();
				h.unwritten_answer = 1;
			}
			std::size_t taken = 0;
			long n = kept;
			if (kept > 0) {
				const user::uaddr buffer = user::map(bytes.size());
				user::poke(buffer, bytes);
				do {
					n = user::write(fd, buffer + taken, bytes.size() - taken);
					if (n > 0)
						taken += std::min(std::size_t(n), bytes.size() - taken);
				} while (rest && n > 0 && bytes.size() - taken >= std::size_t(n) &&
				         !impl->interrupted(r));
				user::unmap(buffer);
			}
			if (taken > 0 && taken < bytes.size()) {
				// The handle is looked up again: the calls may have waited.
				if (auto it = impl->handles.find(fd); it != impl->handles.end()) {
					Handle &h = it->second;
					h.unwritten.assign(bytes, taken);
					h.unwritten_at = off + off_t(taken);
					h.unwritten_answer = n <= 0 && n != -EINTR ? n : 1;
				}
			}
			if (taken > 0)
				fuse_reply_write(r, taken);
			else if (n < 0)
				fuse_reply_err(r, int(-n));
			else
				fuse_reply_write(r, 0);
		});
	}

	// The requests (ioctl) of an event node, with the bytes that the host's
	// kernel took from the caller and those it gives back. A request that
	// takes a value rather than an address (EVIOCGRAB) has the value.
	static void ioctl(fuse_req_t req, fuse_ino_t, int cmd, void *arg, fuse_file_info *fi, unsigned flags,
	                  const void *in, size_t in_size, size_t out_size)
	{
		// A 32-bit program's records are not this machine's.
		if (flags & FUSE_IOCTL_COMPAT) {
			fuse_reply_err(req, ENOSYS);
			return;
		}
		Impl *impl = of(req);
		const int fd = int(fi->fh);
		const auto request = unsigned(cmd);
		const auto value = user::uaddr(arg);
		// The host's kernel hands over none of the caller's bytes for a
		// request that only reads, which leaves the key map's reads without
		// the index they ask for.
		if ((request == EVIOCGKEYCODE || request == EVIOCGKEYCODE_V2) && in_size == 0) {
			fuse_reply_err(req, EIO);
			return;
		}
		impl->call(req, [fd, request, value,
		                 bytes = std::string(static_cast<const char *>(in), in_size),
		                 out_size](fuse_req_t r) {
			if (request == EVIOCGRAB) {
				const long n = user::ioctl(fd, request, value);
				n < 0 ? fuse_reply_err(r, int(-n)) : fuse_reply_ioctl(r, int(n), nullptr, 0);
				return;
			}
			const user::uaddr buffer =
			        user::map(std::max<std::size_t>({ bytes.size(), out_size, 1 }));
			user::poke(buffer, bytes);
			const long n = user::ioctl(fd, request, buffer);
			const std::string out = user::peek(buffer, out_size);
			user::unmap(buffer);
			if (n < 0)
				fuse_reply_err(r, int(-n));
			else
				fuse_reply_ioctl(r, int(n), out.data(), out.size());
		});
	}

	// What a file is ready for now; with a handle, the host's poll is woken
	// once the file is readable or hangs up.
	static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info *fi, fuse_pollhandle *ph)
	{
		Impl *impl = of(req);
		const int fd = int(fi->fh);
		// The handle goes with the task, unless a watch takes it: a caller
		// interrupted before its task runs leaves it behind.
		auto handle = std::make_shared<PollHandle>(ph);
		impl->call(req, [impl, fd, handle](fuse_req_t r) {
			const int ready = user::poll(fd, POLLIN, false);
			if (handle->ph && ready >= 0 && !(ready & (POLLIN | POLLHUP | POLLERR)))
				impl->watch(fd, handle->take());
			ready < 0 ? fuse_reply_err(r, -ready) : fuse_reply_poll(r, unsigned(ready));
		});
	}

	struct PollHandle {
		explicit PollHandle(fuse_pollhandle *handle) : ph(handle)
		{
		}
		~PollHandle()
		{
			if (ph)
				fuse_pollhandle_destroy(ph);
		}
		PollHandle(const PollHandle &) = delete;
		PollHandle &operator=(const PollHandle &) = delete;
		fuse_pollhandle *take()
		{
			return std::exchange(ph, nullptr);
		}
		fuse_pollhandle *ph;
	};

	void watch(int fd, fuse_pollhandle *ph)
	{
		auto &w = handles[fd].watch;
		if (w) { // the task waits already: the newer handle is the one to wake
			fuse_pollhandle_destroy(std::exchange(w->handle, ph));
			return;
		}
		w = std::make_shared<Watch>();
		w->handle = ph;
		watches.insert(w);
		w->task = host::spawn(
		        [this, fd, w] {
			        if (user::poll(fd, POLLIN, true) >= 0)
				        fuse_lowlevel_notify_poll(w->handle);
			        fuse_pollhandle_destroy(w->handle);
			        if (auto it = handles.find(fd); it != handles.end() && it->second.watch == w)
				        it->second.watch.reset();
			        watches.erase(w);
		        },
		        {}, "fuse poll");
		host::detach(w->task);
	}

	static void unwatch(const Handle &h)
	{
		if (h.watch)
			host::send_signal(h.watch->task);
	}

	static void release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
	{
		Impl *impl = of(req);
		const int fd = int(fi->fh);
		impl->call(req, [impl, fd](fuse_req_t r) {
			if (auto it = impl->handles.find(fd); it != impl->handles.end())
				unwatch(it->second);
			impl->handles.erase(fd);
			user::close(fd);
			fuse_reply_err(r, 0);
		});
	}

	// The directories take no new names, as /proc/driver does not: a new
	// file is refused as the kernel refuses it without a create operation,
	// the rest as it refuses them without the directory's operations.
	static void create(fuse_req_t req, fuse_ino_t, const char *, mode_t, fuse_file_info *)
	{
		fuse_reply_err(req, EACCES);
	}
	static void mknod(fuse_req_t req, fuse_ino_t, const char *, mode_t, dev_t)
	{
		fuse_reply_err(req, EPERM);
	}
	static void mkdir(fuse_req_t req, fuse_ino_t, const char *, mode_t)
	{
		fuse_reply_err(req, EPERM);
	}
	static void remove(fuse_req_t req, fuse_ino_t, const char *)
	{
		fuse_reply_err(req, EPERM);
	}
	static void rename(fuse_req_t req, fuse_ino_t, const char *, fuse_ino_t, const char *, unsigned)
	{
		fuse_reply_err(req, EPERM);
	}
	static void symlink(fuse_req_t req, const char *, fuse_ino_t, const char *)
	{
		fuse_reply_err(req, EPERM);
	}
	static void link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char *)
	{
		fuse_reply_err(req, EPERM);
	}

	static fuse_lowlevel_ops operations()
	{
		fuse_lowlevel_ops ops {};
		ops.init = init;
		ops.lookup = lookup;
		ops.getattr = getattr;
		ops.setattr = setattr;
		ops.readdir = readdir;
		ops.open = open;
		ops.read = read;
		ops.write = write;
		ops.release = release;
		ops.ioctl = ioctl;
		ops.poll = poll;
		ops.create = create;
		ops.mknod = mknod;
		ops.mkdir = mkdir;
		ops.unlink = remove;
		ops.rmdir = remove;
		ops.rename = rename;
		ops.symlink = symlink;
		ops.link = link;
		return ops;
	}

	// Every call still open is interrupted, and the kernel runs until each
	// has answered and every poll has stopped waiting (at most a second).
	void end_calls()
	{
		for (Call *c : calls) {
			c->interrupted = true;
			host::send_signal(c->task);
		}
		for (const auto &w : watches)
			host::send_signal(w->task);
		host::run_until([this] { return calls.empty() && watches.empty(); }, 1'000'000'000);
	}
};

namespace
{

// Held from the check of a directory to its mount, so that of two
// micom-sims that mount there at once the second finds the first's mount.
// The lock is the directory's own: the one below the mount while none is
// there yet, the mount's root once there is.
class DirectoryLock
{
public:
	explicit DirectoryLock(const std::string &dir)
	    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
	{
		if (fd_ >= 0)
			while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
			}
	}
	~DirectoryLock()
	{
		if (fd_ >= 0)
			::close(fd_);
	}
	DirectoryLock(const DirectoryLock &) = delete;
	DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
	int fd_;
};

} // namespace

std::unique_ptr<Mount> Mount::create(const std::string &dir, bool real_time, std::string *error)
{
	const DirectoryLock lock(dir);
	if (const std::string reason = unusable(dir); !reason.empty()) {
		*error = reason;
		return nullptr;
	}
	std::unique_ptr<Mount> mount(new Mount);
	mount->dir_ = dir;
	mount->impl_ = std::make_unique<Impl>();
	Impl &impl = *mount->impl_;
	clock_gettime(CLOCK_REALTIME, &impl.mounted_at);

	std::string options = "default_permissions,fsname=micom,subtype=micom-sim";
	if (may_allow_others())
		options += ",allow_other";
	char program[] = "micom-sim", dash_o[] = "-o";
	char *argv[] = { program, dash_o, options.data(), nullptr };
	fuse_args args = FUSE_ARGS_INIT(3, argv);
	std::string messages;
	fuse_set_log_func(log_message);
	log_capture = &messages;
	const fuse_lowlevel_ops ops = Impl::operations();
	impl.session = fuse_session_new(&args, &ops, sizeof ops, &impl);
	fuse_opt_free_args(&args); // what parsing them allocated
	const bool mounted = impl.session && fuse_session_mount(impl.session, dir.c_str()) == 0;
	log_capture = nullptr;
	if (!mounted) {
		// Nothing is mounted and the session is gone: there is nothing left
		// for the destructor to end, unmount or destroy.
		if (impl.session)
			fuse_session_destroy(impl.session);
		mount->impl_.reset();
		*error = "mount " + dir + ": " + (messages.empty() ? "FUSE could not mount there" : messages);
		return nullptr;
	}
	mount->mounted_ = true;
	const int fd = fuse_session_fd(impl.session);
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	if (real_time)
		impl.device = host::add_ready_device(fd, [m = mount.get()] { m->take(); });
	return mount;
}

Mount::~Mount()
{
	if (!impl_)
		return;
	if (impl_->device)
		host::remove_device(impl_->device);
	impl_->end_calls();
	fuse_session_unmount(impl_->session);
	fuse_session_destroy(impl_->session);
	std::free(impl_->buffer.mem);
}

bool Mount::supported()
{
	return true;
}

int Mount::fd() const
{
	return fuse_session_fd(impl_->session);
}

void Mount::take()
{
	while (mounted_) {
		const int n = fuse_session_receive_buf(impl_->session, &impl_->buffer);
		if (n == -EINTR)
			continue;
		if (n > 0) {
			fuse_session_process_buf(impl_->session, &impl_->buffer);
			continue;
		}
		if (n == 0 || fuse_session_exited(impl_->session)) {
			// Unmounted from outside: the channel has nothing more to say.
			mounted_ = false;
			if (impl_->device)
				host::remove_device(std::exchange(impl_->device, 0));
		}
		return;
	}
}

} // namespace shell

#endif
