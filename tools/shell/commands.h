// Shared by the files that hold the shell's commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shell.h"

namespace shell
{

enum Needs : unsigned {
	needs_none = 0,
	needs_kernel = 1, // the kernel with the module's port
	needs_slave = 2,  // the slave model
	needs_gpio = 4,   // the board's I/O registers
};

struct Shell::Command {
	const char *name;
	const char *usage;
	const char *summary;
	unsigned needs;
	bool (Shell::*run)(Args);
};

// Decimal, or hexadecimal after 0x.
std::optional<unsigned long> parse_unsigned(const std::string &word);
// As parse_unsigned, or a negative decimal; from -128 to 255, as a byte.
std::optional<std::uint8_t> parse_byte_value(const std::string &word);
// One word, "on" or "off".
std::optional<bool> parse_on_off(std::span<const std::string> args);

// The text of a negative errno value.
std::string error_text(long negative_errno);

} // namespace shell

namespace shell
{

// The words with single blanks between them.
std::string join(std::span<const std::string> words);

} // namespace shell
