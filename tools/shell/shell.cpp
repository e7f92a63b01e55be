#include "shell.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>

#include "cli.h"
#include "commands.h"
#include "host/kernel.h"
#include "mount.h"
#include "sim/gpio.h"
#include "stop.h"

namespace shell
{

// clang-format off
const Shell::Command Shell::commands[] = {
	{ "help",       "help",                         "this list",                                              needs_none,   &Shell::cmd_help },
	{ "cat",        "cat PATH...",                  "print files as they are",                                needs_kernel, &Shell::cmd_cat },
	{ "hexdump",    "hexdump PATH...",              "print files as hexadecimal bytes (as hexdump -C)",       needs_kernel, &Shell::cmd_hexdump },
	{ "echo",       "echo [-n] WORDS > PATH",       "write the words and a line end in one write",            needs_none,   &Shell::cmd_echo },
	{ "printf",     "printf FORMAT [ARG...] > PATH", "write FORMAT as printf(1) does (%5d %-8s %x %c, \\n \\xHH)", needs_none, &Shell::cmd_printf },
	{ "ls",         "ls [-l] [PATH...]",            "list /proc/driver or PATH",                              needs_kernel, &Shell::cmd_ls },
	{ "user",       "user UID",                     "act as user UID from now on (0: root)",                  needs_kernel, &Shell::cmd_user },
	{ "wire",       "wire",                         "the frames the module sent since the last wire",         needs_none,   &Shell::cmd_wire },
	{ "trace",      "trace on|off",                 "print every frame as it crosses the line, decoded",      needs_none,   &Shell::cmd_trace },
	{ "pcap",       "pcap FILE|off",                "capture every byte on the line into FILE (pcapng)",      needs_none,   &Shell::cmd_pcap },
	{ "iolog",      "iolog",                        "the I/O register accesses since the last iolog",         needs_gpio,   &Shell::cmd_iolog },
	{ "slave",      "slave WHAT ...",              "the slave model: settings, send, raw, log, show, counts (below)", needs_slave, &Shell::cmd_slave },
	{ "remote",     "remote KEY...",                "the slave sends remote-control keys (name or hex byte)", needs_slave,  &Shell::cmd_remote },
	{ "evtest",     "evtest",                       "the input events since the last evtest",                 needs_kernel, &Shell::cmd_evtest },
	{ "getkeycode", "getkeycode INDEX",             "read an entry of the remote's key map",                  needs_kernel, &Shell::cmd_getkeycode },
	{ "setkeycode", "setkeycode INDEX KEYCODE",     "change an entry of the remote's key map",                needs_kernel, &Shell::cmd_setkeycode },
	{ "insmod",     "insmod NAME",                  "load a module",                                          needs_kernel, &Shell::cmd_insmod },
	{ "rmmod",      "rmmod NAME",                   "unload a module",                                        needs_kernel, &Shell::cmd_rmmod },
	{ "lsmod",      "lsmod",                        "the loaded modules",                                     needs_kernel, &Shell::cmd_lsmod },
	{ "modinfo",    "modinfo NAME",                 "a module's file, licence and description",               needs_kernel, &Shell::cmd_modinfo },
	{ "plug",       "plug",                         "add the slave's serial port",                            needs_kernel, &Shell::cmd_plug },
	{ "unplug",     "unplug",                       "remove the slave's serial port",                         needs_kernel, &Shell::cmd_unplug },
	{ "sleep",      "sleep SECONDS",                "let time pass",                                          needs_none,   &Shell::cmd_sleep },
	{ "replay",     "replay CAPTURE",               "the slave's bytes of a capture, at their moments",       needs_kernel | needs_slave, &Shell::cmd_replay },
	{ "mount",      "mount [DIR]",                  "the board's files under DIR for the host's programs",    needs_kernel, &Shell::cmd_mount },
	{ "umount",     "umount [DIR]",                 "unmount the board's files",                              needs_kernel, &Shell::cmd_umount },
	{ "exit",       "exit [STATUS]",                "stop reading commands",                                  needs_none,   &Shell::cmd_exit },
};
// clang-format on

namespace
{

// A wait for the line to be quiet ends early at Ctrl-C or a stop signal, in
// real time as in virtual time (where it takes no time at all).
bool give_up()
{
	return interrupted() || stop_signal() != 0;
}

} // namespace

Shell::Shell(Target &target, std::ostream &out, std::ostream &err)
    : target_(target), out_(out), err_(err), current_out_(&out)
{
	poll_input();
	trace_key_map();
}

Shell::~Shell()
{
	mount_.reset();
	target_.monitor().trace({});
	target_.monitor().key_codes({});
}

bool Shell::run_line(std::string_view line)
{
	const Split split = shell::split(line);
	if (!split.error.empty()) {
		command_name_.clear();
		fail(split.error);
		last_status_ = 2;
		return false;
	}
	bool ok = true;
	for (const auto &command : split.commands) {
		if (exited() || stop_signal() || interrupted())
			break;
		ok = run_command(command) && ok;
	}
	return ok;
}

bool Shell::run_script(std::string_view text, const std::string &name)
{
	bool ok = true;
	unsigned number = 0;
	while (!text.empty() && !exited() && !stop_signal()) {
		const auto end = text.find('\n');
		const std::string_view line = text.substr(0, end);
		text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
		set_origin(name + ": line " + std::to_string(++number));
		ok = run_line(line) && ok;
	}
	return ok;
}

bool Shell::run_command(const CommandLine &command)
{
	command_name_.clear();
	if (command.words.empty()) {
		fail("syntax error: no command before '>'");
		last_status_ = 2;
		return false;
	}
	const std::string &name = command.words[0];
	const Command *found = nullptr;
	for (const auto &c : commands)
		if (name == c.name)
			found = &c;
	if (!found) {
		fail(name + ": not found");
		last_status_ = 127;
		return false;
	}
	command_name_ = name;
	if (const char *missing = unavailable(found->needs)) {
		fail(missing);
		last_status_ = 1;
		return false;
	}

	target_.settle(give_up);
	const unsigned long refused = target_.refused_writes();
	std::ostringstream redirected;
	if (command.output)
		current_out_ = &redirected;
	bool ok = (this->*found->run)(Args(command.words).subspan(1));
	current_out_ = &out_;
	if (ok && command.output) {
		command_name_.clear();
		ok = write_file(*command.output, redirected.str());
	}
	after_command();
	// What it sent went nowhere: whatever it printed, it failed.
	if (target_.refused_writes() != refused) {
		command_name_ = name;
		fail("the line is down (" + target_.line_failure() + ")");
		ok = false;
	}
	out_.flush();
	// An interrupted command ends as one that SIGINT ended does in sh.
	last_status_ = interrupted() ? 128 + SIGINT : ok ? 0 : 1;
	return ok;
}

const char *Shell::unavailable(unsigned needs) const
{
	if ((needs & needs_kernel) && !target_.port())
		return "no kernel here: the slave model runs alone";
	if ((needs & needs_slave) && !target_.slave())
		return "no slave model here: the line goes to a real slave";
	if ((needs & needs_gpio) && !target_.gpio())
		return "no I/O registers here";
	return nullptr;
}

// Whatever the command set going finishes before the next one starts: the
// bytes on the line, the slave's answers, the keys they make.
void Shell::after_command()
{
	target_.settle(give_up);
	target_.monitor().flush();
	poll_input();
	check_line();
	if (const auto error = target_.monitor().take_capture_error()) {
		command_name_ = "pcap";
		fail(*error + "; the capture has stopped");
	}
}

void Shell::check_line()
{
	const std::string failure = target_.line_failure();
	if (line_reported_ || failure.empty())
		return;
	line_reported_ = true;
	out_.flush();
	// Found between commands, it belongs to no line of a script.
	err_ << origin_.substr(0, origin_.find(": line ")) << ": " << failure
	     << "; the commands that use it fail from now on\n";
	err_.flush();
}

void Shell::fail(const std::string &message)
{
	failures_++;
	out_.flush();
	std::string line = origin_ + ": ";
	if (!command_name_.empty())
		line += command_name_ + ": ";
	err_ << cli::printable(line + message) << '\n';
	err_.flush();
}

void Shell::print_help(std::ostream &out) const
{
	out << "Commands:\n";
	for (const auto &c : commands) {
		if (unavailable(c.needs))
			continue;
		std::string usage = c.usage;
		usage.resize(std::max<std::size_t>(usage.size() + 1, 32), ' ');
		out << "  " << usage << c.summary << '\n';
	}
	if (target_.slave())
		out << "slave settings: charger N, source N, lbo N, lockcode none|HEX, silent on|off,\n"
		       "  delay TICKS, garble on|off; slave send CODE P1 P2 | send charger|source|lbo|\n"
		       "  lockcode|off|navi; slave raw HEX...; slave log; slave show; slave counts\n";
}

std::vector<std::string> Shell::command_names() const
{
	std::vector<std::string> names;
	for (const auto &c : commands)
		if (!unavailable(c.needs))
			names.push_back(c.name);
	return names;
}

bool Shell::cmd_help(Args)
{
	print_help(out());
	return true;
}

bool Shell::cmd_wire(Args args)
{
	if (!args.empty())
		return usage("wire");
	std::uint64_t dropped = 0;
	const board::Bytes sent = target_.monitor().take_sent(&dropped);
	if (dropped)
		out() << "(" << dropped << " earlier bytes not kept)\n";
	for (const auto &line : board::Monitor::frame_lines(sent))
		out() << line << '\n';
	return true;
}

bool Shell::cmd_trace(Args args)
{
	const auto on = parse_on_off(args);
	if (!on)
		return usage("trace on|off");
	if (!*on) {
		target_.monitor().trace({});
		return true;
	}
	target_.monitor().trace([this](const std::string &line) {
		std::ostream &to = trace_buffer_ ? *trace_buffer_ : out_;
		to << line << '\n';
	});
	return true;
}

bool Shell::capture(const std::string &path, std::string *error)
{
	if (on_mount(path)) {
		*error = path + ": on the board's mount, which takes no new files";
		return false;
	}
	auto writer = board::PcapWriter::create(path, "micom " MICOM_VERSION, error);
	if (!writer)
		return false;
	board::Monitor::Clock clock;
	if (target_.real_time())
		clock = [] {
			timespec t {};
			clock_gettime(CLOCK_REALTIME, &t);
			return std::uint64_t(t.tv_sec) * 1'000'000'000ull + std::uint64_t(t.tv_nsec);
		};
	else
		clock = [] { return host::now(); };
	target_.monitor().capture(std::move(writer), std::move(clock));
	return true;
}

bool Shell::cmd_pcap(Args args)
{
	if (args.size() != 1)
		return usage("pcap FILE|off");
	if (args[0] == "off") {
		target_.monitor().capture(nullptr);
		return true;
	}
	std::string error;
	if (!capture(args[0], &error)) {
		fail(error);
		return false;
	}
	return true;
}

bool Shell::cmd_iolog(Args args)
{
	if (!args.empty())
		return usage("iolog");
	for (const auto &access : target_.gpio()->take_log())
		out() << board::to_string(access) << '\n';
	return true;
}

bool Shell::cmd_sleep(Args args)
{
	if (args.size() != 1)
		return usage("sleep SECONDS");
	char *end = nullptr;
	const double seconds = std::strtod(args[0].c_str(), &end);
	if (args[0].empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e6) {
		fail("bad number of seconds: " + args[0]);
		return false;
	}
	const auto span = host::Nanos(std::llround(seconds * 1e9));
	// In real time a stop signal or an interruption ends the sleep, so that
	// the program ends, or the prompt comes back, when it is asked to, not
	// when the time is up.
	if (target_.real_time())
		host::run_until([] { return stop_signal() != 0 || interrupted(); }, span);
	else
		host::advance(span);
	return true;
}

// As sh: the status is taken modulo 256 (exit 300 is 44, exit -1 is 255);
// a word that is no number ends the shell all the same, with status 2.
bool Shell::cmd_exit(Args args)
{
	if (args.size() > 1)
		return usage("exit [STATUS]");
	int status = status_so_far();
	if (!args.empty()) {
		const std::string &word = args[0];
		errno = 0;
		char *end = nullptr;
		const long long n = std::strtoll(word.c_str(), &end, 10);
		if (word.empty() || *end != '\0' || errno != 0 || word[0] == ' ') {
			fail(word + ": numeric argument required");
			exit_status_ = 2;
			return false;
		}
		status = int(static_cast<unsigned long long>(n) & 0xFF);
	}
	exit_status_ = status;
	return true;
}

} // namespace shell

namespace shell
{

bool Shell::usage(const std::string &text)
{
	fail("usage: " + text);
	return false;
}

std::optional<unsigned long> parse_unsigned(const std::string &word)
{
	if (word.empty() || word[0] == '-' || word[0] == '+' || word[0] == ' ')
		return std::nullopt;
	const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
	errno = 0;
	char *end = nullptr;
	const unsigned long n = std::strtoul(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
	if (*end != '\0' || errno != 0 || end == word.c_str() + (hex ? 2 : 0))
		return std::nullopt;
	return n;
}

std::optional<std::uint8_t> parse_byte_value(const std::string &word)
{
	if (!word.empty() && word[0] == '-') {
		const auto n = parse_unsigned(word.substr(1));
		if (!n || *n > 128)
			return std::nullopt;
		return std::uint8_t(-long(*n));
	}
	const auto n = parse_unsigned(word);
	if (!n || *n > 255)
		return std::nullopt;
	return std::uint8_t(*n);
}

std::optional<bool> parse_on_off(std::span<const std::string> args)
{
	if (args.size() != 1)
		return std::nullopt;
	if (args[0] == "on")
		return true;
	if (args[0] == "off")
		return false;
	return std::nullopt;
}

std::string error_text(long negative_errno)
{
	return std::strerror(int(-negative_errno));
}

} // namespace shell

namespace shell
{

std::string join(std::span<const std::string> words)
{
	std::string text;
	for (const auto &w : words) {
		if (!text.empty())
			text += ' ';
		text += w;
	}
	return text;
}

} // namespace shell
