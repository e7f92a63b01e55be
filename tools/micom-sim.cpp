// micom-sim, the board shell: boots the host kernel, loads the micom module,
// plugs the slave's serial port in and runs commands against it. The far
// end of the line is the board's slave model, or with --serial a real
// serial device (and a real slave behind it).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli.h"
#include "shell/board_target.h"
#include "shell/input.h"
#include "shell/shell.h"
#include "shell/stop.h"
#include "wire/whole_file.h"

namespace
{

const char *const usage_text =
        "usage: micom-sim [OPTION...] [SCRIPT | -]\n"
        "Runs the micom module in the host kernel on the Skelvane board's model and\n"
        "reads board shell commands: from SCRIPT, from standard input (-, or when it\n"
        "is not a terminal), or typed at the prompt.\n"
        "\n"
        "  -c COMMANDS      run COMMANDS (separated by ';' or line ends) and exit\n"
        "  --baud N|none    the line's speed (default 115200; none: no transfer time)\n"
        "  --serial DEVICE  use a real serial device instead of the slave model\n"
        "                   (real time, held exclusively and locked; --baud sets its\n"
        "                   speed)\n"
        "  --real-time      follow the clock instead of virtual time\n"
        "  --pcap FILE      capture every byte on the line into FILE (pcapng, for\n"
        "                   Wireshark), as the shell's 'pcap FILE' does\n"
        "  --mount DIR      the board's files under DIR for the host's programs\n"
        "                   (/proc/driver/* and DIR/input/event0), as 'mount DIR'\n"
        "                   does; after the commands of a script, -c or a stream,\n"
        "                   they stay until SIGINT, SIGTERM or an unmount\n"
        "  --replay CAPTURE the far end of the line is a capture (pcapng, as --pcap\n"
        "                   writes it): the slave model falls silent, the trace goes\n"
        "                   on, and the slave's bytes of CAPTURE reach the module at\n"
        "                   their moments, as 'replay CAPTURE' does; then the commands\n"
        "  --daemon         with --mount: run the commands of -c or SCRIPT, then go on\n"
        "                   in the background and return once the files are served\n"
        "                   (until SIGTERM or an unmount)\n"
        "  --foreground     stay in the foreground with the mount (the default)\n"
        "  -h, --help       this text; 'help' at the prompt lists the commands\n"
        "  --version        the program's version\n"
        "\n"
        "Exit status: as 'exit STATUS' gave it; otherwise 0 when every command\n"
        "succeeded, the last command's status when it failed (127: no such command,\n"
        "2: a syntax error), 1 when an earlier one failed; 1 when the serial device\n"
        "cannot be used, 2 when the board could not be started, the script cannot be\n"
        "read, the capture cannot be replayed or the options are wrong; 128 and the\n"
        "signal's number when SIGINT, SIGTERM or SIGHUP ended it. With --daemon: 0\n"
        "once the files are served in the background, otherwise the status that\n"
        "ended it.\n";

struct Options {
	shell::BoardOptions board;
	std::string commands;
	bool have_commands = false;
	std::string script;
	std::string pcap;
	std::string mount;
	std::string replay;
	bool daemon = false, foreground = false;
};

// 0 when parsed; -1 when done (help, version); otherwise the exit status.
int parse(int argc, char **argv, Options *o)
{
	cli::CommandLine line("micom-sim", usage_text);
	line.option("-c", "commands", [o](const std::string &v, std::string *) {
		o->commands = v;
		o->have_commands = true;
		return true;
	});
	line.baud(
	        &o->board.baud, [](unsigned) { return true; }, true);
	line.option("--serial", "a device", &o->board.serial);
	line.flag("--real-time", &o->board.real_time);
	line.option("--pcap", "a file", &o->pcap);
	line.option("--mount", "a directory", &o->mount);
	line.option("--replay", "a capture", &o->replay);
	line.flag("--daemon", &o->daemon);
	line.flag("--foreground", &o->foreground);
	std::vector<std::string> words;
	line.words(&words, 1, "one script at a time");
	if (const int r = line.parse(argc, argv))
		return r;
	if (!words.empty())
		o->script = words[0];
	if (o->have_commands && !o->script.empty())
		return line.error("-c and a script exclude each other");
	if (!o->replay.empty() && !o->board.serial.empty())
		return line.error(
		        "--replay and --serial exclude each other: the capture is the line's far end");
	if (o->daemon && o->foreground)
		return line.error("--daemon and --foreground exclude each other");
	if (o->daemon && o->mount.empty())
		return line.error("--daemon serves a mount: give --mount DIR");
	if (!o->board.serial.empty()) {
		if (o->board.baud == 0)
			return line.error("a real line has a baud rate");
		if (!board::Tty::baud_supported(o->board.baud))
			return line.error("unsupported baud rate " + std::to_string(o->board.baud));
	}
	return 0;
}

std::string history_file()
{
	const char *home = std::getenv("HOME");
	return home && *home ? std::string(home) + "/.micom_sim_history" : std::string();
}

void print(const std::string &text)
{
	std::cout << text << std::flush;
}

void interactive(shell::Shell &sh, shell::BoardFiles &files)
{
	shell::catch_interrupts();
	std::cout << "micom-sim: the Skelvane board with the micom module. Type help for the commands, exit "
	             "to leave.\n";
	if (const std::string dir = files.dir(); !dir.empty())
		std::cout << "The board's files are mounted on " << dir << ".\n";
	// The history stays off a file on the mount, which this program would
	// have to answer itself.
	const std::string history = history_file();
	shell::LineReader reader("micom# ", files.on_mount(history) ? std::string() : history);
	reader.set_wait([&sh, &reader](int fd) {
		return sh.wait_input(fd, [&reader](const std::string &text) { reader.show(text); });
	});
	reader.set_completer([&sh](const std::string &line, std::size_t start, const std::string &word) {
		return sh.completions(line, start, word);
	});
	while (!sh.exited()) {
		const auto line = reader.read();
		if (!line)
			break;
		sh.run_line(*line);
		// Ctrl-C during the line's commands ended them; the prompt comes back.
		if (shell::take_interrupt())
			std::cout << '\n';
	}
	if (!sh.exited())
		std::cout << '\n';
	files.unmount(); // before the history is written
}

void from_stream(shell::Shell &sh)
{
	shell::FdLines lines(STDIN_FILENO);
	const shell::WaitFn wait = [&sh](int fd) { return sh.wait_input(fd, print); };
	unsigned number = 0;
	while (!sh.exited()) {
		const auto line = lines.next(wait);
		if (!line)
			break;
		sh.set_origin("sh: line " + std::to_string(++number));
		sh.run_line(*line);
	}
}

// The exit status, 128 and the signal's number after a stop signal.
int status_of(const shell::Shell &sh)
{
	const int signal = shell::stop_signal();
	return signal ? 128 + signal : sh.exit_status();
}

// --daemon: the program goes on in a child, in a session of its own; the
// parent returns once the child says that the files are served, or with the
// child's status when it ends first (a mount refused, a command failed).
class Daemon
{
public:
	// In the parent: does not return. False, with the reason, when no child
	// could be made.
	bool start(std::string *error)
	{
		int ends[2];
		if (pipe2(ends, O_CLOEXEC) != 0) {
			*error = std::string("a pipe: ") + std::strerror(errno);
			return false;
		}
		const pid_t child = fork();
		if (child < 0) {
			*error = std::string("fork: ") + std::strerror(errno);
			return false;
		}
		if (child == 0) {
			::close(ends[0]);
			ready_ = ends[1];
			setsid();
			return true;
		}
		::close(ends[1]);
		char byte;
		ssize_t n;
		while ((n = ::read(ends[0], &byte, 1)) < 0 && errno == EINTR) {
		}
		if (n == 1)
			std::exit(0);
		int status = 0;
		while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
		}
		std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
	}

	bool started() const
	{
		return ready_ >= 0;
	}

	// The files are served: the parent returns, and the child lets go of
	// the terminal.
	void ready()
	{
		std::cout.flush();
		const char byte = 0;
		while (::write(ready_, &byte, 1) < 0 && errno == EINTR) {
		}
		::close(ready_);
		const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
		for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
			dup2(null, fd);
		if (null > STDERR_FILENO)
			::close(null);
	}

private:
	int ready_ = -1;
};

Daemon background;

// After commands that did not come from a terminal the mount stays, until a
// stop signal or an unmount; a daemon returns to its caller first, unless
// the commands failed or ended the board.
int finish(shell::Shell &sh, shell::BoardFiles &files)
{
	if (background.started()) {
		if (sh.exited() || sh.exit_status() != 0 || files.dir().empty())
			return status_of(sh);
		background.ready();
	}
	if (!sh.exited())
		sh.wait_input(-1, print);
	return status_of(sh);
}

} // namespace

int main(int argc, char **argv)
{
	Options options;
	if (const int r = parse(argc, argv, &options))
		return r < 0 ? 0 : r;

	// The capture to replay is not the one to write, which would empty it.
	struct stat replayed {
	}, captured {};
	if (!options.replay.empty() && !options.pcap.empty() &&
	    ::stat(options.replay.c_str(), &replayed) == 0 && ::stat(options.pcap.c_str(), &captured) == 0 &&
	    replayed.st_dev == captured.st_dev && replayed.st_ino == captured.st_ino) {
		std::cerr << "micom-sim: --pcap and --replay name the same file, " << options.pcap << '\n';
		return 2;
	}

	std::string script_text, error;
	if (!options.script.empty() && options.script != "-" &&
	    !board::read_whole_file(options.script, std::string().max_size(), &script_text, &error)) {
		std::cerr << "micom-sim: " << cli::printable(options.script + ": " + error) << '\n';
		return 2;
	}

	// The child boots the board: the parent has no kernel and no threads.
	if (options.daemon && !background.start(&error)) {
		std::cerr << "micom-sim: " << cli::printable(error) << '\n';
		return 2;
	}

	// A real line, once touched, is given back (its settings, its lock)
	// also when a stop signal ends the program.
	if (!options.board.serial.empty())
		shell::catch_stop_signals();
	bool device_failed = false;
	auto target = shell::BoardTarget::start(options.board, &error, &device_failed);
	if (!target) {
		std::cerr << "micom-sim: " << cli::printable(error) << '\n';
		return device_failed ? 1 : 2;
	}
	shell::Shell sh(*target, std::cout, std::cerr);
	shell::BoardFiles &files = *target->files();
	if (!options.pcap.empty() && !shell::capture(*target, options.pcap, &error)) {
		std::cerr << "micom-sim: " << cli::printable(error) << '\n';
		return 2;
	}

	if (!options.mount.empty() && !files.mount(options.mount, target->real_time(), &error)) {
		std::cerr << "micom-sim: " << cli::printable(error) << '\n';
		return 2;
	}

	if (!options.replay.empty()) {
		target->slave()->settings().silent = true;
		sh.run_line("trace on");
		if (!shell::replay(*target, std::cout, options.replay, &error)) {
			std::cerr << "micom-sim: " << cli::printable(error) << '\n';
			return 2;
		}
	}

	if (options.have_commands) {
		sh.run_line(options.commands);
		return finish(sh, files);
	}
	if (!options.script.empty() && options.script != "-") {
		sh.run_script(script_text, options.script);
		return finish(sh, files);
	}
	// A daemon reads no terminal.
	if (options.daemon && options.script.empty())
		return finish(sh, files);
	if (options.script.empty() && isatty(STDIN_FILENO)) {
		interactive(sh, files);
		return status_of(sh);
	}
	from_stream(sh);
	return finish(sh, files);
}
