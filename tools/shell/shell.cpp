#include "shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <poll.h>
#include <sstream>

#include "board_files.h"
#include "commands.h"
#include "events.h"
#include "host/kernel.h"
#include "stop.h"

namespace shell
{

namespace
{

bool cmd_help(Context &c, Args args);
bool cmd_exit(Context &c, Args args);

// clang-format off
const Command help_row[] = {
	{ "help",       "help",                         "this list",                                              needs_none,   cmd_help },
};
const Command exit_row[] = {
	{ "exit",       "exit [STATUS]",                "stop reading commands",                                  needs_none,   cmd_exit },
};
// clang-format on

// Every command, in the order help lists them.
const std::span<const Command> tables[] = {
	help_row,        file_commands, line_commands,  slave_commands,
	kernel_commands, time_commands, mount_commands, exit_row,
};

const Command *find_command(const std::string &name)
{
	for (const auto table : tables)
		for (const auto &c : table)
			if (name == c.name)
				return &c;
	return nullptr;
}

const char *unavailable(Target &target, unsigned needs)
{
	if ((needs & needs_kernel) && !target.port())
		return "no kernel here: the slave model runs alone";
	if ((needs & needs_slave) && !target.slave())
		return "no slave model here: the line goes to a real slave";
	if ((needs & needs_gpio) && !target.gpio())
		return "no I/O registers here";
	return nullptr;
}

bool cmd_help(Context &c, Args)
{
	c.out << "Commands:\n";
	for (const auto table : tables)
		for (const auto &command : table) {
			if (unavailable(c.target, command.needs))
				continue;
			std::string usage = command.usage;
			usage.resize(std::max<std::size_t>(usage.size() + 1, 32), ' ');
			c.out << "  " << usage << command.summary << '\n';
		}
	if (c.target.slave())
		c.out << "slave settings: charger N, source N, lbo N, lockcode none|HEX, silent on|off,\n"
		         "  delay TICKS, garble on|off; slave send CODE P1 P2 | send charger|source|lbo|\n"
		         "  lockcode|off|navi; slave raw HEX...; slave log; slave show; slave counts\n";
	return true;
}

// As sh: the status is taken modulo 256 (exit 300 is 44, exit -1 is 255);
// a word that is no number ends the shell all the same, with status 2.
bool cmd_exit(Context &c, Args args)
{
	if (args.size() > 1)
		return c.usage("exit [STATUS]");
	int status = c.status.so_far();
	if (!args.empty()) {
		const std::string &word = args[0];
		errno = 0;
		char *end = nullptr;
		const long long n = std::strtoll(word.c_str(), &end, 10);
		if (word.empty() || *end != '\0' || errno != 0 || word[0] == ' ') {
			c.fail(word + ": numeric argument required");
			c.status.exit(2);
			return false;
		}
		status = int(static_cast<unsigned long long>(n) & 0xFF);
	}
	c.status.exit(status);
	return true;
}

// A wait for the line to be quiet ends early at Ctrl-C or a stop signal, in
// real time as in virtual time (where it takes no time at all).
bool give_up()
{
	return interrupted() || stop_signal() != 0;
}

// Whether the word at `start` begins a command: only blanks since the line's
// start or the last ';'.
bool command_position(const std::string &line, std::size_t start)
{
	const auto before = line.substr(0, start);
	const auto separator = before.find_last_of(';');
	const auto from = separator == std::string::npos ? 0 : separator + 1;
	return before.find_first_not_of(" \t", from) == std::string::npos;
}

// A real-time wait gives way this often, so that what a real line brought
// is shown while nobody types.
constexpr host::Nanos show_every = 50'000'000;

} // namespace

Shell::Shell(Target &target, std::ostream &out, std::ostream &err)
    : target_(target), console_(out), status_(out, err)
{
}

// The calls still open on the mount end while the trace of what they do can
// still be shown; then nothing more goes to this shell's console.
Shell::~Shell()
{
	if (BoardFiles *files = target_.files())
		files->unmount();
	target_.monitor().trace({});
}

bool Shell::run_line(std::string_view line)
{
	const Split split = shell::split(line);
	if (!split.error.empty()) {
		status_.set_command({});
		status_.fail(split.error);
		status_.set_last(2);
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
	status_.set_command({});
	if (command.words.empty()) {
		status_.fail("syntax error: no command before '>'");
		status_.set_last(2);
		return false;
	}
	const std::string &name = command.words[0];
	const Command *found = find_command(name);
	if (!found) {
		status_.fail(name + ": not found");
		status_.set_last(127);
		return false;
	}
	status_.set_command(name);
	if (const char *missing = unavailable(target_, found->needs)) {
		status_.fail(missing);
		status_.set_last(1);
		return false;
	}

	target_.settle(give_up);
	const unsigned long refused = target_.refused_writes();
	std::ostringstream redirected;
	Context context { target_, command.output ? redirected : console_.out(), console_, status_ };
	bool ok = found->run(context, Args(command.words).subspan(1));
	if (ok && command.output) {
		status_.set_command({});
		ok = write_file(status_, *command.output, redirected.str());
	}
	after_command();
	// What it sent went nowhere: whatever it printed, it failed.
	if (target_.refused_writes() != refused) {
		status_.set_command(name);
		status_.fail("the line is down (" + target_.line_failure() + ")");
		ok = false;
	}
	console_.out().flush();
	// An interrupted command ends as one that SIGINT ended does in sh.
	status_.set_last(interrupted() ? 128 + SIGINT : ok ? 0 : 1);
	return ok;
}

// Whatever the command set going finishes before the next one starts: the
// bytes on the line, the slave's answers, the keys they make.
void Shell::after_command()
{
	target_.settle(give_up);
	target_.monitor().flush();
	if (RemoteEvents *events = target_.events())
		events->poll();
	check_line();
	if (const auto error = target_.monitor().take_capture_error()) {
		status_.set_command("pcap");
		status_.fail(*error + "; the capture has stopped");
	}
}

void Shell::check_line()
{
	const std::string failure = target_.line_failure();
	if (line_reported_ || failure.empty())
		return;
	line_reported_ = true;
	// Found between commands, it belongs to no line of a script.
	const std::string &origin = status_.origin();
	status_.say(origin.substr(0, origin.find(": line ")) + ": " + failure +
	            "; the commands that use it fail from now on");
}

std::vector<std::string> Shell::completions(const std::string &line, std::size_t start,
                                            const std::string &word) const
{
	if (!command_position(line, start))
		return target_.port() ? board_paths(status_.uid(), word) : std::vector<std::string>();
	std::vector<std::string> found;
	for (const auto table : tables)
		for (const auto &c : table)
			if (!unavailable(target_, c.needs) && std::string_view(c.name).starts_with(word))
				found.push_back(c.name);
	return found;
}

bool Shell::wait_input(int fd, const Show &show)
{
	BoardFiles *files = target_.files();
	for (;;) {
		if (stop_signal() || interrupted())
			return false;
		// (A mount unmounted from outside goes here.)
		const Mount *mount = files ? files->mounted() : nullptr;
		if (fd < 0 && !mount)
			return false;
		// What comes meanwhile (the trace of a real line, of the mount's
		// reads) is shown above the line being typed.
		console_.hold();
		const bool ready = target_.real_time() ? wait_real(fd) : wait_virtual(fd);
		after_command();
		const std::string printed = console_.release();
		if (!printed.empty())
			show(printed);
		if (ready)
			return true;
	}
}

// Virtual time stands still while nobody types: the kernel runs only for
// the requests of the mount, until they are done or wait for nothing that
// is to come; so too for the mount's tasks that a command woke (a read of
// the event node that the unplug ended).
bool Shell::wait_virtual(int fd)
{
	Mount *mount = target_.files() ? target_.files()->mounted() : nullptr;
	if (mount)
		host::run_until_idle();
	// poll() passes over the descriptors below 0.
	pollfd p[3] = { { fd, POLLIN, 0 },
		        { mount ? mount->fd() : -1, POLLIN, 0 },
		        { stop_fd(), POLLIN, 0 } };
	if (::poll(p, 3, -1) < 0)
		return false;
	if (p[1].revents) {
		mount->take();
		host::run_until_idle();
	}
	return p[0].revents != 0;
}

// In real time the kernel's idle CPU waits: for its timers, the real line,
// the mount's requests, and for `fd` and the stop signals beside them.
bool Shell::wait_real(int fd)
{
	bool ready = false;
	const int input = fd >= 0 ? host::add_ready_device(fd, [&ready] { ready = true; }) : 0;
	const int stop = stop_fd() >= 0 ? host::add_ready_device(stop_fd(), [] {}) : 0;
	host::run_until([&ready] { return ready || stop_signal() || interrupted(); }, show_every);
	if (stop)
		host::remove_device(stop);
	if (input)
		host::remove_device(input);
	return ready;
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
