// The board shell's command lines, split as a small POSIX shell splits them:
// commands end at ';' or a line end; words are separated by blanks; '...'
// quotes literally, "..." quotes with \" \\ \$ \` as escapes, a backslash
// outside quotes takes the next character as it is; an unquoted '#' at the
// start of a word begins a comment; '>' (or '>>') and the word after it name
// the file that the command's output goes to. What sh would take as a pipe,
// a list, a background job, input redirection, a subshell or an expansion
// is a syntax error here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell
{

struct CommandLine {
	std::vector<std::string> words;
	std::optional<std::string> output; // the file after '>'
};

struct Split {
	std::vector<CommandLine> commands; // empty ones left out
	std::string error;                 // a syntax error, when set
};

Split split(std::string_view line);

} // namespace shell
