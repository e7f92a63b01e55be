// The commands on what passes the board's taps: the frames the module sent
// (wire), the trace of every frame on the line, its capture into a file
// (pcap), and the accesses to the I/O registers (iolog).
#include <ctime>
#include <ostream>

#include "board_files.h"
#include "commands.h"
#include "host/kernel.h"
#include "shell.h"
#include "sim/gpio.h"

namespace shell
{

bool capture(Target &target, const std::string &path, std::string *error)
{
	if (target.files() && target.files()->on_mount(path)) {
		*error = path + ": on the board's mount, which takes no new files";
		return false;
	}
	auto writer = board::PcapWriter::create(path, "micom " MICOM_VERSION, error);
	if (!writer)
		return false;
	board::Monitor::Clock clock;
	if (target.real_time())
		clock = [] {
			timespec t {};
			clock_gettime(CLOCK_REALTIME, &t);
			return std::uint64_t(t.tv_sec) * 1'000'000'000ull + std::uint64_t(t.tv_nsec);
		};
	else
		clock = [] { return host::now(); };
	target.monitor().capture(std::move(writer), std::move(clock));
	return true;
}

namespace
{

bool cmd_wire(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("wire");
	std::uint64_t dropped = 0;
	const board::Bytes sent = c.target.monitor().take_sent(&dropped);
	if (dropped)
		c.out << "(" << dropped << " earlier bytes not kept)\n";
	for (const auto &line : board::Monitor::frame_lines(sent))
		c.out << line << '\n';
	return true;
}

// The trace goes to the console, also after a command whose output went to
// a file.
bool cmd_trace(Context &c, Args args)
{
	const auto on = parse_on_off(args);
	if (!on)
		return c.usage("trace on|off");
	if (!*on) {
		c.target.monitor().trace({});
		return true;
	}
	c.target.monitor().trace([&console = c.console](const std::string &line) { console.line(line); });
	return true;
}

bool cmd_pcap(Context &c, Args args)
{
	if (args.size() != 1)
		return c.usage("pcap FILE|off");
	if (args[0] == "off") {
		c.target.monitor().capture(nullptr);
		return true;
	}
	std::string error;
	if (!capture(c.target, args[0], &error)) {
		c.fail(error);
		return false;
	}
	return true;
}

bool cmd_iolog(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("iolog");
	for (const auto &access : c.target.gpio()->take_log())
		c.out << board::to_string(access) << '\n';
	return true;
}

// clang-format off
const Command rows[] = {
	{ "wire",       "wire",                         "the frames the module sent since the last wire",         needs_none,   cmd_wire },
	{ "trace",      "trace on|off",                 "print every frame as it crosses the line, decoded",      needs_none,   cmd_trace },
	{ "pcap",       "pcap FILE|off",                "capture every byte on the line into FILE (pcapng)",      needs_none,   cmd_pcap },
	{ "iolog",      "iolog",                        "the I/O register accesses since the last iolog",         needs_gpio,   cmd_iolog },
};
// clang-format on

} // namespace

constinit const std::span<const Command> line_commands = rows;

} // namespace shell
