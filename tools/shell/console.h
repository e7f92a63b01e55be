// The shell's standard output, and the lines that come of themselves (the
// trace of the line): printed at once, or, while the shell waits for the
// next line of input, held until the wait shows them above the line being
// typed.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace shell
{

class Console
{
public:
	explicit Console(std::ostream &out) : out_(out)
	{
	}

	std::ostream &out()
	{
		return out_;
	}

	// A line that no command printed.
	void line(const std::string &text)
	{
		(holding_ ? held_ : out_) << text << '\n';
	}

	// From now on those lines are held...
	void hold()
	{
		holding_ = true;
	}
	// ...until they are taken: what was held, and the lines print at once
	// again.
	std::string release()
	{
		holding_ = false;
		std::string text = held_.str();
		held_.str({});
		return text;
	}

private:
	std::ostream &out_;
	std::ostringstream held_;
	bool holding_ = false;
};

} // namespace shell
