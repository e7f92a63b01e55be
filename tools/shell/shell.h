// The board shell: runs the commands of a user or a script against a target
// (the board with the module in one process, the module on a real line, or
// the slave model alone). Commands print their output to `out`; errors go
// to `err` as a shell prints them ("sh: foo: not found").
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "status.h"
#include "target.h"
#include "words.h"

namespace shell
{

class Shell
{
public:
	Shell(Target &target, std::ostream &out, std::ostream &err);
	~Shell();
	Shell(const Shell &) = delete;
	Shell &operator=(const Shell &) = delete;

	// Where errors say they come from: "sh", or "tour.msh: line 3".
	void set_origin(std::string origin)
	{
		status_.set_origin(std::move(origin));
	}

	// Runs one line of input: commands separated by ';'. False when one of
	// them failed.
	bool run_line(std::string_view line);
	// Runs a script line by line; errors name `name` and the line.
	bool run_script(std::string_view text, const std::string &name);

	// Waits until `fd` has input while the board goes on: programs on the
	// mount are answered and, in real time, timers and a real line are
	// served. `show` gets what the shell printed meanwhile (the trace).
	// With `fd` below 0 it serves the mount until the mount has gone. False
	// when a stop signal or an interruption came (stop.h), or (`fd` below 0)
	// when there is no mount or no longer one.
	using Show = std::function<void(const std::string &)>;
	bool wait_input(int fd, const Show &show);

	bool exited() const
	{
		return status_.exited();
	}
	// The status that `exit` gave; otherwise the last command's status when
	// it failed (127: no such command, 2: a syntax error), else 1 when an
	// earlier one failed, else 0.
	int exit_status() const
	{
		return status_.exit_status();
	}
	unsigned failures() const
	{
		return status_.failures();
	}

	// Says once, when a real line has hung up or failed, that it has: the
	// commands that use it fail from then on.
	void check_line();

	// What the tab key offers for `word`, which starts at `start` in `line`:
	// the names of the commands here where a command begins, the paths of the
	// board's files elsewhere.
	std::vector<std::string> completions(const std::string &line, std::size_t start,
	                                     const std::string &word) const;

private:
	bool run_command(const CommandLine &command);
	void after_command();
	bool wait_virtual(int fd);
	bool wait_real(int fd);

	Target &target_;
	Console console_;
	Status status_;
	bool line_reported_ = false;
};

// Captures the line into a pcapng file at `path` from now on (virtual time
// stamps in the simulation, the clock's on a real line). False, with the
// reason in `error`, when the file cannot be made.
bool capture(Target &target, const std::string &path, std::string *error);

// Hands the slave's bytes of the capture at `path` to the module at their
// moments, from now on, as if the slave model sent them, lets the time of
// the capture pass and says on `out` what it sent. False, with the reason
// in `error`, when the file is no capture of the line.
bool replay(Target &target, std::ostream &out, const std::string &path, std::string *error);

} // namespace shell
