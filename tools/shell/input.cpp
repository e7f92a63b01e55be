#include "input.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef MICOM_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace shell
{

namespace
{

std::function<std::string()> idle_fn;

#ifdef MICOM_HAVE_READLINE
int on_idle()
{
	if (!idle_fn)
		return 0;
	const std::string shown = idle_fn();
	if (shown.empty())
		return 0;
	// Clear the line being typed, show the text, and draw the line again.
	std::fputs("\r\033[K", stdout);
	std::fputs(shown.c_str(), stdout);
	std::fflush(stdout);
	rl_on_new_line();
	rl_redisplay();
	return 0;
}
#endif

} // namespace

LineReader::LineReader(std::string prompt, std::string history)
    : prompt_(std::move(prompt)), history_(std::move(history))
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
	rl_event_hook = nullptr;
#endif
	idle_fn = nullptr;
}

bool LineReader::editing()
{
#ifdef MICOM_HAVE_READLINE
	return true;
#else
	return false;
#endif
}

void LineReader::set_idle(std::function<std::string()> idle)
{
	idle_fn = std::move(idle);
#ifdef MICOM_HAVE_READLINE
	rl_event_hook = idle_fn ? on_idle : nullptr;
	rl_set_keyboard_input_timeout(50'000); // 50 ms between calls
#endif
}

std::optional<std::string> LineReader::read()
{
#ifdef MICOM_HAVE_READLINE
	char *line = readline(prompt_.c_str());
	if (!line)
		return std::nullopt;
	std::string text(line);
	std::free(line);
	if (!text.empty())
		add_history(text.c_str());
	return text;
#else
	if (idle_fn) {
		const std::string shown = idle_fn();
		std::cout << shown;
	}
	std::cout << prompt_ << std::flush;
	std::string text;
	if (!std::getline(std::cin, text))
		return std::nullopt;
	return text;
#endif
}

} // namespace shell
