// The commands on time: sleep, and replay, which hands the slave's bytes of
// a capture to the module at their moments, as if the slave that was
// recorded sent them again.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "commands.h"
#include "host/kernel.h"
#include "shell.h"
#include "stop.h"
#include "wire/pcap.h"

namespace shell
{

namespace
{

// In real time a stop signal or an interruption ends the wait, so that the
// program ends, or the prompt comes back, when it is asked to, not when the
// time is up.
void let_time_pass(Target &target, host::Nanos span)
{
	if (target.real_time())
		host::run_until([] { return stop_signal() != 0 || interrupted(); }, span);
	else
		host::advance(span);
}

} // namespace

bool replay(Target &target, std::ostream &out, const std::string &path, std::string *error)
{
	const auto bytes = board::read_capture(path, error);
	if (!bytes)
		return false;
	board::Slave *slave = target.slave();
	// The moments of the capture, from its first record on, become moments
	// from now on; a record stamped before the one before it comes with it.
	const host::Nanos start = host::now();
	const std::uint64_t first = bytes->empty() ? 0 : bytes->front().nanos;
	std::uint64_t last = first;
	unsigned sent = 0;
	// Bytes still to come when an interruption ends the replay stay away.
	auto going = std::make_shared<bool>(true);
	for (const board::CapturedByte &b : *bytes) {
		last = std::max(last, b.nanos);
		if (b.direction != board::Direction::to_module)
			continue;
		++sent;
		host::at(start + host::Nanos(last - first), [slave, going, byte = b.byte] {
			if (*going)
				slave->send_now({ &byte, 1 });
		});
	}
	const auto span = host::Nanos(last - first);
	let_time_pass(target, span);
	*going = false;
	char summary[128];
	std::snprintf(summary, sizeof summary, "replayed %u bytes of the slave's in %.6f s\n", sent,
	              double(span) / 1e9);
	out << summary;
	return true;
}

namespace
{

bool cmd_sleep(Context &c, Args args)
{
	if (args.size() != 1)
		return c.usage("sleep SECONDS");
	char *end = nullptr;
	const double seconds = std::strtod(args[0].c_str(), &end);
	if (args[0].empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e6) {
		c.fail("bad number of seconds: " + args[0]);
		return false;
	}
	let_time_pass(c.target, host::Nanos(std::llround(seconds * 1e9)));
	return true;
}

bool cmd_replay(Context &c, Args args)
{
	if (args.size() != 1)
		return c.usage("replay CAPTURE");
	std::string error;
	if (!replay(c.target, c.out, args[0], &error)) {
		c.fail(error);
		return false;
	}
	return true;
}

// clang-format off
const Command rows[] = {
	{ "sleep",      "sleep SECONDS",                "let time pass",                                          needs_none,   cmd_sleep },
	{ "replay",     "replay CAPTURE",               "the slave's bytes of a capture, at their moments",       needs_kernel | needs_slave, cmd_replay },
};
// clang-format on

} // namespace

constinit const std::span<const Command> time_commands = rows;

} // namespace shell
