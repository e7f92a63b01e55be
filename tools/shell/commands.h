// The shell's commands: the context a command runs in, the rows of the
// command table that each file of commands keeps, and what those files
// share.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "status.h"
#include "target.h"

namespace shell
{

using Args = std::span<const std::string>;

// What a command may touch: the board; where its output goes (the console,
// or the file after '>'); the console itself, for what comes later of itself
// (the trace); and the shell's status.
struct Context {
	Target &target;
	std::ostream &out;
	Console &console;
	Status &status;

	void fail(const std::string &message)
	{
		status.fail(message);
	}
	// Says how the command is used; false, for the command to return.
	bool usage(const std::string &text)
	{
		fail("usage: " + text);
		return false;
	}
};

enum Needs : unsigned {
	needs_none = 0,
	needs_kernel = 1, // the kernel with the module's port
	needs_slave = 2,  // the slave model
	needs_gpio = 4,   // the board's I/O registers
};

struct Command {
	const char *name;
	const char *usage;
	const char *summary;
	unsigned needs;
	bool (*run)(Context &c, Args args);
};

// The rows of each file of commands, in the order help lists them.
extern const std::span<const Command> file_commands;   // files.cpp: cat, echo, ls, user...
extern const std::span<const Command> line_commands;   // line_commands.cpp: wire, trace, pcap, iolog
extern const std::span<const Command> slave_commands;  // slave_commands.cpp: slave, remote
extern const std::span<const Command> kernel_commands; // kernel_commands.cpp: evtest, insmod, plug...
extern const std::span<const Command> time_commands;   // replay.cpp: sleep, replay
extern const std::span<const Command> mount_commands;  // mount_commands.cpp: mount, umount

// Writes `bytes` to the board's file at `path` in one write, as the shell's
// user; false, with the failure said, when it cannot.
bool write_file(Status &status, const std::string &path, std::string_view bytes);
// The board's paths that complete `word` at the prompt, as `uid` sees them.
std::vector<std::string> board_paths(unsigned uid, const std::string &word);

// Decimal, or hexadecimal after 0x.
std::optional<unsigned long> parse_unsigned(const std::string &word);
// As parse_unsigned, or a negative decimal; from -128 to 255, as a byte.
std::optional<std::uint8_t> parse_byte_value(const std::string &word);
// One word, "on" or "off".
std::optional<bool> parse_on_off(std::span<const std::string> args);

// The text of a negative errno value.
std::string error_text(long negative_errno);

// The words with single blanks between them.
std::string join(std::span<const std::string> words);

} // namespace shell
