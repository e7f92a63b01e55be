// A program that a test runs, with its standard streams on pipes. Every
// wait is bounded; a program still running at the end is killed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test
{

using namespace std::chrono_literals;

class Process
{
public:
	// argv[0] is the program's path. Programs of a cross build run under the
	// build's emulator.
	explicit Process(std::vector<std::string> argv);
	~Process();
	Process(const Process &) = delete;
	Process &operator=(const Process &) = delete;

	bool started() const
	{
		return pid_ > 0;
	}

	void write(std::string_view text);
	void close_input();

	// Gathers output until standard output holds `text` (after `from`), or
	// the time is up. The position just past the text, or npos.
	std::size_t wait_for(std::string_view text, std::chrono::milliseconds limit, std::size_t from = 0);

	// Waits for the program to end; its exit status, or -1 when it had to be
	// killed (it took longer than `limit`) or died of a signal.
	int wait(std::chrono::milliseconds limit);

	const std::string &out() const
	{
		return out_;
	}
	const std::string &err() const
	{
		return err_;
	}

private:
	// Reads what is there, waiting at most `limit` for something.
	void pump(std::chrono::milliseconds limit);

	pid_t pid_ = -1;
	int in_ = -1, out_fd_ = -1, err_fd_ = -1;
	std::string out_, err_;
	int status_ = -2; // -2: still running
};

struct Ran {
	int status;
	std::string out, err;
};

// Runs a program to its end with `input` on its standard input.
Ran run(std::vector<std::string> argv, std::string_view input = {}, std::chrono::milliseconds limit = 60s);

} // namespace test
