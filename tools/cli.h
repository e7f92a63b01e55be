// What the command-line tools share: their version, how they answer a bad
// command line, and the line speed option.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace cli
{

// "micom-sim (micom) 0.1.0", for --version.
void print_version(std::ostream &out, const char *program);

// "PROGRAM: MESSAGE" and "Try 'PROGRAM --help'." on standard error; returns
// the exit status of a bad command line, 2.
int usage_error(const char *program, const std::string &message);

// A line speed in bits per second: a positive decimal number. Whether a
// device supports it is the caller's to check.
std::optional<unsigned> parse_baud(const std::string &text);

} // namespace cli
