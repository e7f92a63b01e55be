// The board's files for the host's programs: mount and umount, and the
// waits for input that serve them meanwhile.
#include <deque>
#include <filesystem>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "commands.h"
#include "host/kernel.h"
#include "mount.h"
#include "stop.h"

namespace shell
{

namespace
{

std::filesystem::path absolute(const std::string &path)
{
	std::error_code ec;
	return std::filesystem::absolute(path, ec).lexically_normal();
}

// A real-time wait gives way this often, so that what a real line brought
// is shown while nobody types.
constexpr host::Nanos show_every = 50'000'000;

} // namespace

bool Shell::mount(const std::string &dir, std::string *error)
{
	if (mount_) {
		*error = "the board's files are mounted already, on " + mount_->dir();
		return false;
	}
	// Where it is, with its links followed, while nothing is mounted there.
	std::error_code ec;
	std::filesystem::path where = std::filesystem::canonical(dir, ec);
	if (ec)
		where = absolute(dir);
	auto mount = Mount::create(dir, target_.real_time(), error);
	if (!mount)
		return false;
	mount_path_ = where;
	// A program that ends on a signal would leave the mount behind, dead.
	catch_stop_signals();
	mount_ = std::move(mount);
	return true;
}

std::string Shell::mount_point() const
{
	return mount_ ? mount_->dir() : std::string();
}

void Shell::unmount()
{
	mount_.reset();
}

// Whether `path`, with its symbolic links followed as the host's kernel
// follows them, leads to `stop` or below it. Nothing at or below `stop` is
// looked at: a directory that this program serves would ask it, and it
// would wait for its own answer.
bool leads_to(const std::string &path, const std::filesystem::path &stop)
{
	namespace fs = std::filesystem;
	std::deque<std::string> todo;
	const auto push_front = [&todo](const fs::path &p) {
		std::vector<std::string> parts;
		for (const auto &part : p.relative_path())
			parts.push_back(part.string());
		todo.insert(todo.begin(), parts.begin(), parts.end());
	};
	push_front(absolute(path));
	fs::path done = "/";
	bool missing = false; // below a name that is not there: words alone
	for (int links = 0; !todo.empty();) {
		if (done == stop)
			return true;
		const std::string part = todo.front();
		todo.pop_front();
		if (part.empty() || part == ".")
			continue;
		if (part == "..") {
			done = done.parent_path();
			continue;
		}
		const fs::path next = done / part;
		struct stat st {
		};
		if (missing || next == stop) {
			done = next;
			continue;
		}
		if (::lstat(next.c_str(), &st) != 0) {
			missing = true;
			done = next;
			continue;
		}
		if (!S_ISLNK(st.st_mode)) {
			done = next;
			continue;
		}
		if (++links > 40) // as the kernel gives up (ELOOP)
			return false;
		std::error_code ec;
		const fs::path target = fs::read_symlink(next, ec);
		if (ec)
			return false;
		if (target.is_absolute())
			done = "/";
		push_front(target);
	}
	return done == stop;
}

bool Shell::on_mount(const std::string &path) const
{
	return mount_ && leads_to(path, mount_path_);
}

bool Shell::cmd_mount(Args args)
{
	if (args.size() > 1)
		return usage("mount [DIR]");
	if (args.empty()) {
		if (mount_)
			out() << mount_->dir() << '\n';
		return true;
	}
	std::string error;
	if (!mount(args[0], &error)) {
		fail(error);
		return false;
	}
	return true;
}

bool Shell::cmd_umount(Args args)
{
	if (args.size() > 1)
		return usage("umount [DIR]");
	if (!mount_ || (!args.empty() && absolute(args[0]) != absolute(mount_->dir()))) {
		fail((args.empty() ? std::string("the board's files") : args[0]) + ": not mounted");
		return false;
	}
	unmount();
	return true;
}

bool Shell::wait_input(int fd, const Show &show)
{
	for (;;) {
		if (stop_signal() || interrupted())
			return false;
		if (mount_ && !mount_->mounted())
			mount_.reset(); // unmounted from outside
		if (fd < 0 && !mount_)
			return false;
		// What comes meanwhile (the trace of a real line, of the mount's
		// reads) is shown above the line being typed.
		std::ostringstream printed;
		trace_buffer_ = &printed;
		const bool ready = target_.real_time() ? wait_real(fd) : wait_virtual(fd);
		after_command();
		trace_buffer_ = nullptr;
		if (!printed.str().empty())
			show(printed.str());
		if (ready)
			return true;
	}
}

// Virtual time stands still while nobody types: the kernel runs only for
// the requests of the mount, until they are done or wait for nothing that
// is to come; so too for the mount's tasks that a command woke (a read of
// the event node that the unplug ended).
bool Shell::wait_virtual(int fd)
{
	if (mount_)
		host::run_until_idle();
	// poll() passes over the descriptors below 0.
	pollfd p[3] = { { fd, POLLIN, 0 },
		        { mount_ ? mount_->fd() : -1, POLLIN, 0 },
		        { stop_fd(), POLLIN, 0 } };
	if (::poll(p, 3, -1) < 0)
		return false;
	if (p[1].revents) {
		mount_->take();
		host::run_until_idle();
	}
	return p[0].revents != 0;
}

// In real time the kernel's idle CPU waits: for its timers, the real line,
// the mount's requests, and for `fd` and the stop signals beside them.
bool Shell::wait_real(int fd)
{
	bool ready = false;
	const int input = fd >= 0 ? host::add_ready_device(fd, [&ready] { ready = true; }) : 0;
	const int stop = stop_fd() >= 0 ? host::add_ready_device(stop_fd(), [] {}) : 0;
	host::run_until([&ready] { return ready || stop_signal() || interrupted(); }, show_every);
	if (stop)
		host::remove_device(stop);
	if (input)
		host::remove_device(input);
	return ready;
}

} // namespace shell
