// replay: the slave's bytes of a capture, handed to the module at their
// moments, as if the slave that was recorded sent them again.
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "commands.h"
#include "host/kernel.h"
#include "stop.h"
#include "wire/pcap.h"

namespace shell
{

bool Shell::replay(const std::string &path, std::string *error)
{
	const auto bytes = board::read_capture(path, error);
	if (!bytes)
		return false;
	board::Slave *slave = target_.slave();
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
	if (target_.real_time())
		host::run_until([] { return stop_signal() != 0 || interrupted(); }, span);
	else
		host::advance(span);
	*going = false;
	char summary[128];
	std::snprintf(summary, sizeof summary, "replayed %u bytes of the slave's in %.6f s\n", sent,
	              double(span) / 1e9);
	out() << summary;
	return true;
}

bool Shell::cmd_replay(Args args)
{
	if (args.size() != 1)
		return usage("replay CAPTURE");
	std::string error;
	if (!replay(args[0], &error)) {
		fail(error);
		return false;
	}
	return true;
}

} // namespace shell
