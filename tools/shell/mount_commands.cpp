// The board's files for the host's programs: who holds the mount, and the
// commands mount and umount.
#include <deque>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <vector>

#include "board_files.h"
#include "commands.h"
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

} // namespace

bool BoardFiles::mount(const std::string &dir, bool real_time, std::string *error)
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
	auto mount = Mount::create(dir, real_time, error);
	if (!mount)
		return false;
	path_ = where;
	// A program that ends on a signal would leave the mount behind, dead.
	catch_stop_signals();
	mount_ = std::move(mount);
	return true;
}

Mount *BoardFiles::mounted()
{
	if (mount_ && !mount_->mounted())
		mount_.reset(); // unmounted from outside
	return mount_.get();
}

bool BoardFiles::on_mount(const std::string &path) const
{
	return mount_ && leads_to(path, path_);
}

namespace
{

bool cmd_mount(Context &c, Args args)
{
	if (args.size() > 1)
		return c.usage("mount [DIR]");
	BoardFiles &files = *c.target.files();
	if (args.empty()) {
		if (files.mounted())
			c.out << files.dir() << '\n';
		return true;
	}
	std::string error;
	if (!files.mount(args[0], c.target.real_time(), &error)) {
		c.fail(error);
		return false;
	}
	return true;
}

bool cmd_umount(Context &c, Args args)
{
	if (args.size() > 1)
		return c.usage("umount [DIR]");
	BoardFiles &files = *c.target.files();
	if (!files.mounted() || (!args.empty() && absolute(args[0]) != absolute(files.dir()))) {
		c.fail((args.empty() ? std::string("the board's files") : args[0]) + ": not mounted");
		return false;
	}
	files.unmount();
	return true;
}

// clang-format off
const Command rows[] = {
	{ "mount",      "mount [DIR]",                  "the board's files under DIR for the host's programs",    needs_kernel, cmd_mount },
	{ "umount",     "umount [DIR]",                 "unmount the board's files",                              needs_kernel, cmd_umount },
};
// clang-format on

} // namespace

constinit const std::span<const Command> mount_commands = rows;

} // namespace shell
