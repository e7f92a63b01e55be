#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <unistd.h>
#include <utility>

#ifdef MICOM_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace shell
{

bool wait_readable(int fd)
{
	pollfd p { fd, POLLIN, 0 };
	while (::poll(&p, 1, -1) < 0)
		if (errno != EINTR)
			return false;
	return true;
}

std::optional<std::string> FdLines::next(const WaitFn &wait)
{
	for (;;) {
		const auto end = buffer_.find('\n');
		if (end != std::string::npos) {
			std::string line = buffer_.substr(0, end);
			buffer_.erase(0, end + 1);
			return line;
		}
		if (ended_) {
			if (buffer_.empty())
				return std::nullopt;
			return std::exchange(buffer_, std::string());
		}
		if (!wait(fd_))
			return std::nullopt;
		char chunk[4096];
		const ssize_t n = ::read(fd_, chunk, sizeof chunk);
		if (n > 0)
			buffer_.append(chunk, std::size_t(n));
		else if (n == 0 || (errno != EINTR && errno != EAGAIN))
			ended_ = true;
	}
}

#ifdef MICOM_HAVE_READLINE
namespace
{

// The line that readline's callback handed over: set by on_line.
bool line_done = false;
std::optional<std::string> line_read;

// Removing the handler here keeps readline from drawing the next prompt
// before the line's command has run.
void on_line(char *line)
{
	rl_callback_handler_remove();
	line_done = true;
	line_read.reset();
	if (line)
		line_read = std::string(line);
	std::free(line);
}

} // namespace
#endif

LineReader::LineReader(std::string prompt, std::string history)
    : prompt_(std::move(prompt)), history_(std::move(history)), plain_(STDIN_FILENO)
{
#ifdef MICOM_HAVE_READLINE
	using_history();
	if (!history_.empty())
		read_history(history_.c_str());
#endif
}

LineReader::~LineReader()
{
#ifdef MICOM_HAVE_READLINE
	if (!history_.empty()) {
		write_history(history_.c_str());
		history_truncate_file(history_.c_str(), 1000);
	}
#endif
}

bool LineReader::editing()
{
#ifdef MICOM_HAVE_READLINE
	return true;
#else
	return false;
#endif
}

#ifdef MICOM_HAVE_READLINE
// Readline takes the characters one at a time as they come, so that the
// wait runs between them.
std::optional<std::string> LineReader::read()
{
	line_done = false;
	rl_callback_handler_install(prompt_.c_str(), on_line);
	bool stopped = false;
	while (!line_done && !stopped) {
		if (wait_(STDIN_FILENO))
			rl_callback_read_char();
		else
			stopped = true;
	}
	rl_callback_handler_remove();
	if (stopped)
		return std::nullopt;
	if (line_read && !line_read->empty())
		add_history(line_read->c_str());
	return line_read;
}

void LineReader::show(const std::string &text)
{
	// Clear the line being typed, show the text, and draw the line again.
	std::fputs("\r\033[K", stdout);
	std::fputs(text.c_str(), stdout);
	std::fflush(stdout);
	rl_on_new_line();
	rl_redisplay();
}
#else
std::optional<std::string> LineReader::read()
{
	std::cout << prompt_ << std::flush;
	return plain_.next(wait_);
}

void LineReader::show(const std::string &text)
{
	std::cout << '\n' << text << prompt_ << std::flush;
}
#endif

} // namespace shell
