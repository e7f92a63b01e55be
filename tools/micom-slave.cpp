// micom-slave: the board's slave model alone, on a real serial device, for a
// driver elsewhere (a real board, a kernel under an emulator, or micom-sim
// --serial). It answers the driver's queries in real time, prints every
// frame it receives, decoded, one a line, and takes the board shell's slave
// commands (slave ..., remote ...) on standard input.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "host/kernel.h"
#include "shell/input.h"
#include "shell/shell.h"
#include "sim/agenda.h"
#include "sim/slave.h"
#include "tty/tty.h"

namespace
{

const char *const usage_text =
        "usage: micom-slave DEVICE [--baud N] [--trace] [--pcap FILE]\n"
        "       micom-slave --pty [--trace] [--pcap FILE]\n"
        "Runs the Skelvane board's slave model on a serial device in raw mode (8N1),\n"
        "or on a new pseudo-terminal whose name it prints first (\"pty: /dev/pts/N\").\n"
        "Prints every frame the driver sends, decoded, one a line (with the trace\n"
        "on: every frame in both directions, with its bytes). Reads the slave\n"
        "commands on standard input: slave SETTING VALUE, slave send ..., slave raw\n"
        "HEX..., slave log, slave show, slave counts, remote KEY..., trace on|off,\n"
        "wire, sleep, pcap FILE|off, help, exit. Runs until exit, SIGINT, SIGTERM or\n"
        "SIGHUP.\n"
        "\n"
        "  --baud N       the device's speed (default 115200)\n"
        "  --pty          make a pseudo-terminal instead of opening DEVICE\n"
        "  --trace        start with the trace on\n"
        "  --pcap FILE    capture every byte on the line into FILE (pcapng, for\n"
        "                 Wireshark), with the clock's time\n"
        "  -h, --help     this text\n"
        "  --version      the program's version\n"
        "\n"
        "The device is held exclusively and locked (/run/lock/LCK..NAME); when the\n"
        "line hangs up, the commands that send on it fail.\n"
        "\n"
        "Exit status: the status that 'exit' gave, as micom-sim's; otherwise 0 when\n"
        "it was told to stop and every command succeeded, 1 when the device cannot\n"
        "be used (missing, not a terminal, in use) or a command failed, 2 when the\n"
        "options are wrong.\n";

constexpr const char *program = "micom-slave";

std::atomic<bool> stop_requested { false };

void on_signal(int)
{
	stop_requested = true;
}

// The slave model with a real line for its far end.
class SlaveTarget : public shell::Target
{
public:
	explicit SlaveTarget(std::unique_ptr<board::Tty> tty)
	    : tty_(std::move(tty)), slave_(agenda_, [this](std::span<const std::uint8_t> bytes) {
		      for (auto b : bytes)
			      monitor_.observe(board::Direction::to_module, b);
		      tty_->write(bytes);
	      })
	{
		tty_->start([this](std::uint8_t b) {
			monitor_.observe(board::Direction::to_slave, b);
			slave_.receive(b);
		});
	}
	~SlaveTarget() override
	{
		tty_->stop();
	}

	host::SerioPort *port() override
	{
		return nullptr;
	}
	board::Slave *slave() override
	{
		return &slave_;
	}
	board::GpioBlock *gpio() override
	{
		return nullptr;
	}
	board::Monitor &monitor() override
	{
		return monitor_;
	}
	void settle(const std::function<bool()> &) override
	{
		host::run_pending();
	}
	bool real_time() const override
	{
		return true;
	}
	std::string line_failure() const override
	{
		return tty_->failure();
	}
	unsigned long refused_writes() const override
	{
		return tty_->refused_writes();
	}

private:
	std::unique_ptr<board::Tty> tty_;
	board::Agenda agenda_;
	board::Monitor monitor_;
	board::Slave slave_;
};

// Lines from standard input, read in a thread of their own so that the
// slave goes on answering while nobody types. The thread ends with the
// object: at the end of the input, or when it is told to (a pipe wakes
// it). Lines that come faster than they are run wait in the input.
class Commands
{
public:
	Commands()
	{
		if (::pipe2(wake_, O_CLOEXEC) != 0)
			wake_[0] = wake_[1] = -1;
	}
	~Commands()
	{
		if (reader_.joinable()) {
			{
				std::lock_guard lock(mutex_);
				stopping_ = true;
			}
			room_.notify_all();
			const char byte = 0;
			while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
			}
			reader_.join();
		}
		for (const int fd : wake_)
			if (fd >= 0)
				::close(fd);
	}
	Commands(const Commands &) = delete;
	Commands &operator=(const Commands &) = delete;

	void start()
	{
		if (wake_[0] >= 0)
			reader_ = std::thread([this] { read_lines(); });
	}
	bool waiting()
	{
		std::lock_guard lock(mutex_);
		return !lines_.empty();
	}
	std::deque<std::string> take()
	{
		std::deque<std::string> taken;
		{
			std::lock_guard lock(mutex_);
			taken.swap(lines_);
		}
		room_.notify_all();
		return taken;
	}

private:
	static constexpr std::size_t most_waiting = 1024;

	// Until the input ends, or the pipe says to stop.
	void read_lines()
	{
		const shell::WaitFn wait = [this](int fd) {
			pollfd p[2] = { { fd, POLLIN, 0 }, { wake_[0], POLLIN, 0 } };
			while (::poll(p, 2, -1) < 0)
				if (errno != EINTR)
					return false;
			return p[1].revents == 0;
		};
		shell::FdLines lines(STDIN_FILENO);
		while (const auto line = lines.next(wait))
			if (!add(*line))
				return;
	}

	// False when told to stop meanwhile.
	bool add(std::string line)
	{
		std::unique_lock lock(mutex_);
		room_.wait(lock, [this] { return stopping_ || lines_.size() < most_waiting; });
		if (stopping_)
			return false;
		lines_.push_back(std::move(line));
		// The first line that waits wakes the kernel's idle CPU, which
		// ends the main loop's wait.
		if (lines_.size() == 1)
			host::post([] {});
		return true;
	}

	int wake_[2];
	std::thread reader_;
	std::mutex mutex_;
	std::condition_variable room_;
	bool stopping_ = false;
	std::deque<std::string> lines_;
};

} // namespace

int main(int argc, char **argv)
{
	std::string device, pcap;
	unsigned baud = 115200;
	bool pty = false, trace = false;
	{
		cli::CommandLine line(program, usage_text);
		line.baud(&baud, board::Tty::baud_supported, false);
		line.flag("--pty", &pty);
		line.flag("--trace", &trace);
		line.option("--pcap", "a file", &pcap);
		std::vector<std::string> words;
		line.words(&words, 1, "one device at a time");
		if (const int r = line.parse(argc, argv))
			return r < 0 ? 0 : r;
		if (!words.empty())
			device = words[0];
		if (!device.empty() && pty)
			return line.error("a DEVICE and --pty exclude each other");
		if (device.empty() && !pty)
			return line.error("give a DEVICE or --pty");
	}

	// The stop signals are taken from the start: the line, once touched,
	// is always given back.
	std::signal(SIGINT, on_signal);
	std::signal(SIGTERM, on_signal);
	std::signal(SIGHUP, on_signal);
	std::string error, pty_name;
	auto tty = pty ? board::Tty::open_pty(&pty_name, &error) : board::Tty::open(device, baud, &error);
	if (!tty) {
		std::cerr << "micom-slave: " << cli::printable(error) << '\n';
		return 1;
	}
	if (pty)
		std::cout << "pty: " << pty_name << std::endl;

	host::boot({ .real_time = true });
	int status = 0;
	{
		SlaveTarget target(std::move(tty));
		shell::Shell sh(target, std::cout, std::cerr);
		// The log as it grows; while tracing, the trace shows the same frames
		// with their bytes.
		target.slave()->on_log([&target](const std::string &entry) {
			if (!target.monitor().tracing())
				std::cout << entry << std::endl;
		});
		if (!pcap.empty() && !shell::capture(target, pcap, &error)) {
			std::cerr << "micom-slave: " << cli::printable(error) << '\n';
			status = 1;
		} else if (trace) {
			sh.run_line("trace on");
		}
		Commands commands;
		commands.start();
		while (status == 0 && !stop_requested && !sh.exited()) {
			// 10 ms, or until a command waits; what is due runs meanwhile.
			host::run_until([&commands] { return commands.waiting(); }, 10'000'000);
			host::run_pending();
			for (const auto &line : commands.take())
				if (!sh.exited())
					sh.run_line(line);
			sh.check_line();
			std::cout.flush();
		}
		if (status == 0)
			status = sh.exit_status();
	}
	host::shutdown();
	return status;
}
