// The board's rig as the benchmark programs start it: the module loaded and
// its port bound, the slave model on a line of the board's baud rate, told
// to answer nothing and to keep no log, so that a read waits out its whole
// timeout and the line does nothing of its own.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/rig.h"

namespace bench
{

// Null, with the reason said on stderr after the program's name, when the
// rig cannot start.
inline std::unique_ptr<board::Rig> start_rig(const char *program)
{
	std::string error;
	auto rig = board::Rig::start({}, &error);
	if (!rig) {
		std::fprintf(stderr, "%s: %s\n", program, error.c_str());
		return rig;
	}
	board::Slave::Settings &slave = rig->board()->slave().settings();
	slave.silent = true;
	slave.log = false;
	return rig;
}

} // namespace bench
