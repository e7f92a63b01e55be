// Lines typed by a user or read from a stream: with line editing and
// history where the readline library is there, plain lines otherwise.
// Before each read of its descriptor a reader waits for input with the wait
// it is given, which lets the board go on meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell
{

// Returns once `fd` has input (or has ended); false to stop reading.
using WaitFn = std::function<bool(int fd)>;
// Only that: poll() on `fd`.
bool wait_readable(int fd);

// The lines of a descriptor as they come: a pipe, a file, a terminal
// without line editing.
class FdLines
{
public:
	explicit FdLines(int fd) : fd_(fd)
	{
	}
	// The next line, without its line end; nothing at the end of input or
	// when `wait` stops the reading.
	std::optional<std::string> next(const WaitFn &wait);

private:
	int fd_;
	std::string buffer_;
	std::size_t taken_ = 0; // the lines before this are returned
	bool ended_ = false;
};

// Lines typed at a prompt. An interruption (stop.h) cancels the line being
// typed and shows a new prompt, as at sh's. Each line goes into the history
// file as soon as it is typed.
class LineReader
{
public:
	// `history` names the file that keeps the history between runs (empty:
	// none).
	LineReader(std::string prompt, std::string history);
	~LineReader();
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	// Nothing at the end of input, or when the wait stops the reading.
	std::optional<std::string> read();

	// The wait before each read of standard input (by default: until it
	// has input).
	void set_wait(WaitFn wait)
	{
		wait_ = std::move(wait);
	}
	// Shows `text` above the line being typed (from inside the wait).
	void show(const std::string &text);

	// What the tab key completes: the candidates for `word`, which begins at
	// `start` in `line` (the line up to the cursor).
	using Completer = std::function<std::vector<std::string>(const std::string &line, std::size_t start,
	                                                         const std::string &word)>;
	void set_completer(Completer completer)
	{
		completer_ = std::move(completer);
	}

	static bool editing();

private:
	void save(const std::string &line);

	std::string prompt_, history_;
	WaitFn wait_ = wait_readable;
	Completer completer_;
	FdLines plain_;
};

} // namespace shell
