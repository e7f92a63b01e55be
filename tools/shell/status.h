// The shell's status as its commands leave it: their failures, said on the
// error stream as a shell says them ("tour.msh: line 3: cat: ..."), the
// status of the last command and the one that exit gave, and the user that
// the commands act as.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace shell
{

class Status
{
public:
	// Failures go to `err`, after what was printed to `out` so far.
	Status(std::ostream &out, std::ostream &err) : out_(out), err_(err)
	{
	}

	// Where errors say they come from: "sh", or "tour.msh: line 3".
	void set_origin(std::string origin)
	{
		origin_ = std::move(origin);
	}
	const std::string &origin() const
	{
		return origin_;
	}
	// The command that the failures from now on are of; empty: none.
	void set_command(std::string name)
	{
		command_ = std::move(name);
	}

	// Says the failure, with the origin and the command before it.
	void fail(const std::string &message);
	// Says a line on the error stream that is no command's failure.
	void say(const std::string &line);
	unsigned failures() const
	{
		return failures_;
	}

	// The last command's status: 0, 1, 2 (a syntax error), 127 (no such
	// command), 128 and the signal's number.
	void set_last(int status)
	{
		last_ = status;
	}
	// The last command's status when it failed, else 1 when an earlier one
	// failed, else 0.
	int so_far() const
	{
		return last_ ? last_ : failures_ ? 1 : 0;
	}

	// exit: the shell reads no more commands.
	void exit(int status)
	{
		exit_ = status;
	}
	bool exited() const
	{
		return exit_.has_value();
	}
	// The status that exit gave; otherwise as so_far.
	int exit_status() const
	{
		return exit_.value_or(so_far());
	}

	// The user that files are opened as and modules loaded by (0: root).
	unsigned uid() const
	{
		return uid_;
	}
	void set_uid(unsigned uid)
	{
		uid_ = uid;
	}

private:
	std::ostream &out_, &err_;
	std::string origin_ = "sh";
	std::string command_;
	unsigned failures_ = 0;
	int last_ = 0;
	std::optional<int> exit_;
	unsigned uid_ = 0;
};

} // namespace shell
