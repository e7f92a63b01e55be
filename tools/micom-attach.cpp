// micom-attach: hands a serial line to the kernel's serio core, as
// inputattach does for other serio devices, so that the micom module can
// bind it. It sets the tty raw at the line's speed, puts the serport line
// discipline on it with the port type of the slave link (RS-232, protocol
// 0x30) and holds the line until it is told to stop or the line hangs up;
// then it puts the tty back as it found it.
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/serio.h>
#include <linux/tty.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cli.h"
#include "serio_ircon.h"
#include "tty/raw_line.h"

namespace
{

constexpr const char *program = "micom-attach";

const char *const usage_text =
        "usage: micom-attach DEVICE [--baud N] [--daemon] [--proto BYTE] [--id BYTE] [--extra BYTE]\n"
        "Attaches the serial line DEVICE (/dev/ttyS1, /dev/ttyUSB0, ...) to the kernel's\n"
        "serio core as the port of the Skelvane slave link, for the micom module to bind:\n"
        "sets it raw, 8N1, at the line's speed, puts the serport line discipline on it\n"
        "with the port type RS-232, protocol 0x30, and holds it until SIGINT, SIGTERM\n"
        "or SIGHUP, or until the line hangs up. Then it puts the line back as it was.\n"
        "\n"
        "  --baud N      the line's speed in bits per second (default 115200)\n"
        "  --daemon      go to the background once the line is set up; messages then\n"
        "                go to the system log\n"
        "  --proto BYTE  the port's protocol byte (default 0x30, the micom module's)\n"
        "  --id BYTE     the port's id byte (default 0)\n"
        "  --extra BYTE  the port's extra byte (default 0)\n"
        "  -h, --help    this text\n"
        "  --version     the program's version\n"
        "\n"
        "Exit status: 0 when told to stop, 1 when DEVICE cannot be used, 2 when the\n"
        "options are wrong, 3 when DEVICE is busy, 4 when the kernel has no serport\n"
        "line discipline, 5 when the line hung up.\n";

enum Status {
	stopped = 0,
	unusable = 1,
	bad_usage = 2,
	busy = 3,
	no_serport = 4,
	hung_up = 5,
};

struct Options {
	std::string device;
	unsigned baud = 115200;
	bool daemon = false;
	unsigned long proto = SERIO_IRCON_PROTO, id = SERIO_IRCON_ID, extra = SERIO_IRCON_EXTRA;
};

bool in_background = false;

void report(const std::string &device, const std::string &message)
{
	if (in_background)
		syslog(LOG_ERR, "%s: %s", device.c_str(), message.c_str());
	else
		std::cerr << program << ": " << cli::printable(device + ": " + message) << '\n';
}

Status fail(const std::string &device, Status status, const std::string &message)
{
	report(device, message);
	return status;
}

std::string reason()
{
	return std::strerror(errno);
}

// A byte: decimal, octal after 0, or hexadecimal after 0x.
std::optional<unsigned long> parse_byte(const std::string &text)
{
	if (text.empty() || text[0] < '0' || text[0] > '9')
		return std::nullopt;
	errno = 0;
	char *end = nullptr;
	const unsigned long n = std::strtoul(text.c_str(), &end, 0);
	if (*end != '\0' || errno != 0 || n > 0xFF)
		return std::nullopt;
	return n;
}

// 0 when parsed, -1 when done (help, version); otherwise the exit status.
int parse(int argc, char **argv, Options *o)
{
	cli::CommandLine line(program, usage_text);
	line.baud(
	        &o->baud,
	        [](unsigned baud) {
		        speed_t code;
		        return board::line_speed_code(baud, &code);
	        },
	        false);
	line.flag("--daemon", &o->daemon);
	for (auto [name, byte] :
	     { std::pair { "--proto", &o->proto }, { "--id", &o->id }, { "--extra", &o->extra } })
		line.option(name, "a byte, 0 to 0xFF", [byte](const std::string &v, std::string *) {
			const auto n = parse_byte(v);
			if (n)
				*byte = *n;
			return bool(n);
		});
	std::vector<std::string> words;
	line.words(&words, 1, "one device at a time");
	if (const int r = line.parse(argc, argv))
		return r;
	if (words.empty())
		return line.error("give a DEVICE");
	o->device = words[0];
	return 0;
}

// Set by the stop signals. Once the line is attached, a stop signal also
// leaves the wait at once: a signal that comes just before the wait begins
// would otherwise be missed.
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t waiting = 0;
sigjmp_buf leave_wait;

void on_stop(int)
{
	stop_requested = 1;
	if (waiting) {
		waiting = 0;
		siglongjmp(leave_wait, 1);
	}
}

void catch_stop_signals()
{
	struct sigaction sa {
	};
	sa.sa_handler = on_stop;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0; // no restart: the wait ends
	for (int sig : { SIGINT, SIGTERM, SIGHUP })
		sigaction(sig, &sa, nullptr);
}

// The tty as it was found, put back at the end.
class Line
{
public:
	Line(int fd, const termios &settings, int discipline)
	    : fd_(fd), settings_(settings), discipline_(discipline)
	{
	}
	~Line()
	{
		// After a hang-up both may fail; there is nothing more to put back.
		ioctl(fd_, TIOCSETD, &discipline_);
		tcsetattr(fd_, TCSANOW, &settings_);
		close(fd_);
	}
	Line(const Line &) = delete;
	Line &operator=(const Line &) = delete;

private:
	int fd_;
	termios settings_;
	int discipline_;
};

// serport registers the port when its read begins and takes it away when
// the read ends: at a hang-up, or when a signal interrupts it (the read then
// returns 0 as well).
Status hold(int fd, const std::string &device)
{
	char byte;
	volatile ssize_t n = 0;
	volatile int error = 0;
	if (sigsetjmp(leave_wait, 1) == 0) {
		waiting = 1;
		if (!stop_requested) {
			n = read(fd, &byte, 1);
			error = errno;
		}
		waiting = 0;
	}
	if (stop_requested)
		return stopped;
	if (n < 0 && error == EINTR)
		return stopped;
	if (n < 0 && error == EBUSY)
		return fail(device, busy, "busy: another program holds the line in serport");
	if (n < 0)
		return fail(device, unusable, "serport: " + std::string(std::strerror(error)));
	return fail(device, hung_up, "the line hung up");
}

Status attach(const Options &o)
{
	const std::string &device = o.device;
	// Non-blocking, so that a line without carrier does not hold the open.
	const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return fail(device, errno == EBUSY ? busy : unusable, reason());
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

	// A line in serport answers no terminal requests: its discipline first.
	int discipline = N_TTY;
	termios found {};
	if (ioctl(fd, TIOCGETD, &discipline) != 0) {
		close(fd);
		return fail(device, unusable, "not a terminal");
	}
	if (discipline == N_MOUSE) {
		close(fd);
		return fail(device, busy, "busy: the line is attached to serport already");
	}
	if (tcgetattr(fd, &found) != 0) {
		close(fd);
		return fail(device, unusable, "not a terminal");
	}
	Line line(fd, found, discipline);

	speed_t speed = 0;
	board::line_speed_code(o.baud, &speed);
	termios raw = found;
	board::make_raw_line(raw, speed);
	if (tcsetattr(fd, TCSANOW, &raw) != 0)
		return fail(device, unusable, "cannot set the line up: " + reason());
	tcflush(fd, TCIOFLUSH);

	const int serport = N_MOUSE;
	if (ioctl(fd, TIOCSETD, &serport) != 0) {
		if (errno == EINVAL)
			return fail(device, no_serport,
			            "the kernel has no serport line discipline (CONFIG_SERIO_SERPORT); "
			            "load it with 'modprobe serport'");
		if (errno == EPERM)
			return fail(device, unusable, "serport: " + reason() + " (it needs CAP_SYS_ADMIN)");
		return fail(device, unusable, "serport: " + reason());
	}
	unsigned long type = o.proto | o.id << 8 | o.extra << 16;
	if (ioctl(fd, SPIOCSTYPE, &type) != 0)
		return fail(device, unusable, "cannot set the port type: " + reason());

	if (o.daemon) {
		openlog(program, LOG_PID, LOG_DAEMON);
		if (daemon(0, 0) != 0)
			return fail(device, unusable, "cannot go to the background: " + reason());
		in_background = true;
	}
	return hold(fd, device);
}

} // namespace

int main(int argc, char **argv)
{
	Options options;
	if (const int r = parse(argc, argv, &options))
		return r < 0 ? 0 : r;
	catch_stop_signals();
	return attach(options);
}
