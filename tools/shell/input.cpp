#include "input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <unistd.h>
#include <utility>

#include "stop.h"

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
		const auto end = buffer_.find('\n', taken_);
		if (end != std::string::npos) {
			std::string line = buffer_.substr(taken_, end - taken_);
			taken_ = end + 1;
			return line;
		}
		// The lines taken go only once the next read comes.
		buffer_.erase(0, std::exchange(taken_, 0));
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

// The reader whose completer the tab key asks, while it reads.
const LineReader::Completer *completing = nullptr;
std::vector<std::string> candidates;

char *next_candidate(const char *, int state)
{
	static std::size_t next = 0;
	if (state == 0)
		next = 0;
	return next < candidates.size() ? strdup(candidates[next++].c_str()) : nullptr;
}

// A list of paths shows their last parts, as a list of files does.
void display_matches(char **matches, int count, int)
{
	std::vector<std::string> names;
	std::vector<char *> shown;
	int longest = 0;
	for (int i = 0; i <= count; i++) {
		std::string name = matches[i];
		const auto slash = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
		if (slash != std::string::npos && i > 0)
			name.erase(0, slash + 1);
		names.push_back(name);
		longest = std::max(longest, int(name.size()));
	}
	for (auto &name : names)
		shown.push_back(name.data());
	shown.push_back(nullptr);
	rl_display_match_list(shown.data(), count, longest);
	rl_forced_update_display();
}

// Candidates of the board, never the host's files. A directory takes no
// blank after it, so that its entries can follow.
char **complete(const char *text, int start, int)
{
	rl_attempted_completion_over = 1;
	if (!completing || !*completing)
		return nullptr;
	const std::string line(rl_line_buffer, std::size_t(rl_point));
	candidates = (*completing)(line, std::size_t(start), text);
	if (candidates.size() == 1 && !candidates[0].empty() && candidates[0].back() == '/')
		rl_completion_suppress_append = 1;
	return rl_completion_matches(text, next_candidate);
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
	rl_attempted_completion_function = complete;
	rl_completion_display_matches_hook = display_matches;
#endif
}

LineReader::~LineReader()
{
#ifdef MICOM_HAVE_READLINE
	rl_attempted_completion_function = nullptr;
	rl_completion_display_matches_hook = nullptr;
#endif
}

// The line at the end of the file, which is made if it is not there yet, and
// the file kept to its last 1000 lines.
void LineReader::save([[maybe_unused]] const std::string &line)
{
#ifdef MICOM_HAVE_READLINE
	add_history(line.c_str());
	if (history_.empty())
		return;
	if (append_history(1, history_.c_str()) != 0)
		write_history(history_.c_str());
	history_truncate_file(history_.c_str(), 1000);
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
	completing = &completer_;
	rl_callback_handler_install(prompt_.c_str(), on_line);
	bool stopped = false;
	while (!line_done && !stopped) {
		if (wait_(STDIN_FILENO)) {
			rl_callback_read_char();
		} else if (take_interrupt()) {
			// The line is dropped; a new prompt follows on a line of its own.
			rl_free_line_state();
			rl_callback_sigcleanup();
			rl_replace_line("", 0);
			rl_echo_signal_char(SIGINT);
			rl_crlf();
			rl_on_new_line();
			rl_redisplay();
		} else {
			stopped = true;
		}
	}
	rl_callback_handler_remove();
	completing = nullptr;
	if (stopped)
		return std::nullopt;
	if (line_read && !line_read->empty())
		save(*line_read);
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
	for (;;) {
		std::cout << prompt_ << std::flush;
		auto line = plain_.next(wait_);
		// The terminal dropped what was typed; a new prompt follows.
		if (!line && take_interrupt()) {
			std::cout << '\n';
			continue;
		}
		return line;
	}
}

void LineReader::show(const std::string &text)
{
	std::cout << '\n' << text << prompt_ << std::flush;
}
#endif

} // namespace shell
