// Lines typed by a user: with line editing and history where the readline
// library is there, plain lines otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell
{

class LineReader
{
public:
	// `history` names the file that keeps the history between runs (empty:
	// none).
	LineReader(std::string prompt, std::string history);
	~LineReader();
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	// Nothing at the end of input.
	std::optional<std::string> read();

	// Called now and then while waiting for a line; what it returns is shown
	// above the line being typed.
	void set_idle(std::function<std::string()> idle);

	static bool editing();

private:
	std::string prompt_, history_;
};

} // namespace shell
