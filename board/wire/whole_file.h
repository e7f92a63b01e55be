// A whole file read at once: a script of commands, a capture of the line.
#pragma once

#include <cstddef>
#include <string>

namespace board
{

// The file's bytes in `text`; false, with the reason in `error` (without the
// path), when it cannot be read: missing, a directory (which opens, but
// holds no such bytes), or larger than `most` bytes.
bool read_whole_file(const std::string &path, std::size_t most, std::string *text, std::string *error);

} // namespace board
