/*
 * Starts a child program with its three standard streams on pipes and collects what it prints
 * while the caller waits. Output is read only in pump(), which wait_for() and wait() call in a
 * loop, so out_ and err_ grow during those calls and not between them. status_ stays -2 until
 * wait() has reaped the child; later calls return the stored value. run() is the whole sequence:
 * write the input, close it, wait, copy both texts.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace test
{

namespace
{

// The emulator of a cross build, its words separated by '|'.
std::vector<std::string> runner()
{
	std::vector<std::string> words;
	const std::string text = MICOM_TOOL_RUNNER;
	std::size_t start = 0;
	while (start < text.size()) {
		const auto end = text.find('|', start);
		// For the last word `end` is npos, and substr cuts the huge count to what is left: "a|b"
		// gives "a", then "b".
		words.push_back(text.substr(start, end - start));
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return words;
}

} // namespace

Process::Process(std::vector<std::string> argv)
{
	auto words = runner();
	words.insert(words.end(), argv.begin(), argv.end());
	std::vector<char *> args;
	// The pointers go into the strings of `words`, so they are taken after the insert, which may
	// move them.
	for (auto &w : words)
		args.push_back(w.data());
	args.push_back(nullptr);

	int in[2], out[2], err[2];
	// Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
	// input open and never see its end. The dup2 copies on 0, 1 and 2 do not carry the flag.
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
		return;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	posix_spawn_file_actions_adddup2(&actions, out[1], 1);
	posix_spawn_file_actions_adddup2(&actions, err[1], 2);
	if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
		pid_ = -1;
	posix_spawn_file_actions_destroy(&actions);
	::close(in[0]);
	::close(out[1]);
	::close(err[1]);
	in_ = in[1];
	out_fd_ = out[0];
	err_fd_ = err[0];
	fcntl(out_fd_, F_SETFL, O_NONBLOCK);
	fcntl(err_fd_, F_SETFL, O_NONBLOCK);
	// Writing to a program that has ended then fails with EPIPE, where write() gives up, instead
	// of killing the test. This holds for the whole process.
	std::signal(SIGPIPE, SIG_IGN);
}

Process::~Process()
{
	if (pid_ > 0 && status_ == -2) {
		close_input();
		if (wait(5s) == -1 && status_ == -2) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
	}
	for (int fd : { in_, out_fd_, err_fd_ })
		if (fd >= 0)
			::close(fd);
}

void Process::write(std::string_view text)
{
	while (!text.empty() && in_ >= 0) {
		const ssize_t n = ::write(in_, text.data(), text.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		text.remove_prefix(std::size_t(n));
	}
}

void Process::close_input()
{
	if (in_ >= 0)
		::close(in_);
	in_ = -1;
}

void Process::pump(std::chrono::milliseconds limit)
{
	pollfd p[2] = { { out_fd_, POLLIN, 0 }, { err_fd_, POLLIN, 0 } };
	if (::poll(p, 2, int(limit.count())) <= 0)
		return;
	char buf[4096];
	for (int i = 0; i < 2; i++) {
		if (!(p[i].revents & (POLLIN | POLLHUP)))
			continue;
		const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
		if (n > 0)
			(i == 0 ? out_ : err_).append(buf, std::size_t(n));
	}
}

std::size_t Process::wait_for(std::string_view text, std::chrono::milliseconds limit, std::size_t from)
{
	const auto deadline = std::chrono::steady_clock::now() + limit;
	for (;;) {
		const auto found = out_.find(text, from);
		// An offset into the whole text, so it can serve as `from` in the next call.
		if (found != std::string::npos)
			return found + text.size();
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - std::chrono::steady_clock::now());
		if (left <= 0ms)
			return std::string::npos;
		pump(std::min(left, 50ms));
	}
}

int Process::wait(std::chrono::milliseconds limit)
{
	if (pid_ <= 0)
		return -1;
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (status_ == -2) {
		int status = 0;
		const pid_t r = waitpid(pid_, &status, WNOHANG);
		if (r == pid_) {
			status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
			break;
		}
		if (std::chrono::steady_clock::now() >= deadline) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
			status_ = -1;
			break;
		}
		// Reading while waiting matters: a child that fills a pipe would block and never exit.
		pump(10ms);
	}
	// What is left in the pipes.
	for (int i = 0; i < 100; i++) {
		// A round takes at most 4096 bytes of each stream; the first that adds nothing ends the
		// loop.
		const std::size_t before = out_.size() + err_.size();
		pump(0ms);
		if (out_.size() + err_.size() == before)
			break;
	}
	return status_;
}

Ran run(std::vector<std::string> argv, std::string_view input, std::chrono::milliseconds limit)
{
	Process p(std::move(argv));
	p.write(input);
	p.close_input();
	const int status = p.wait(limit);
	return { status, p.out(), p.err() };
}

} // namespace test
