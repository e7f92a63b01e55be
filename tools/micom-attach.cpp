// micom-attach: hands a serial line to the kernel's serio core, as
// inputattach does for other serio devices, so that the micom module can
// bind it. It sets the tty raw at the line's speed, puts the serport line
// discipline on it with the port type of the slave link (RS-232, protocol
// 0x30) and holds the line until it is told to stop or the line hangs up;
// then it puts the tty back as it found it.
//
// The same program runs on the board, whose userland is of Linux 2.6.11's
// generation: it includes nothing of a C library, only the kernel's own
// headers and the few calls of attach/os.h, and builds on glibc for the
// packages and statically on nolibc for the board (scripts/build-board).
#include <asm/errno.h>
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serio.h>
#include <linux/tty.h>

#include "attach/os.h"
#include "serio_ircon.h"

namespace
{

constexpr const char *program = "micom-attach";

const char usage_text[] =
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

unsigned long length(const char *s)
{
	unsigned long n = 0;
	while (s[n])
		n++;
	return n;
}

bool same(const char *a, const char *b)
{
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

// A line of text put together in place: what the program says fits in it,
// and what does not is cut.
class Text
{
public:
	Text &operator<<(const char *s)
	{
		while (*s)
			put(*s++);
		return *this;
	}
	Text &operator<<(unsigned long n)
	{
		char digits[24];
		int i = sizeof(digits);
		do {
			digits[--i] = char('0' + n % 10);
			n /= 10;
		} while (n);
		while (i < int(sizeof(digits)))
			put(digits[i++]);
		return *this;
	}
	// `s` with its control characters (an escape sequence, a line end)
	// written as \xHH, so that a message that quotes what it was given
	// cannot steer the terminal it goes to.
	Text &printable(const char *s)
	{
		static const char hex[] = "0123456789abcdef";
		for (; *s; s++) {
			const auto b = static_cast<unsigned char>(*s);
			if (b >= 0x20 && b != 0x7F) {
				put(*s);
				continue;
			}
			put('\\');
			put('x');
			put(hex[b >> 4]);
			put(hex[b & 15]);
		}
		return *this;
	}
	const char *c_str() const
	{
		return text_;
	}
	unsigned long size() const
	{
		return size_;
	}

private:
	void put(char c)
	{
		if (size_ + 1 < sizeof(text_))
			text_[size_++] = c, text_[size_] = 0;
	}

	char text_[1024] = {};
	unsigned long size_ = 0;
};

void print(int fd, const Text &t)
{
	os_write(fd, t.c_str(), t.size());
}

// "micom-attach: MESSAGE" and "Try 'micom-attach --help'."; the exit status
// of a bad command line.
Status usage_error(const Text &message)
{
	Text t;
	t << program << ": ";
	t.printable(message.c_str()) << "\nTry '" << program << " --help'.\n";
	print(2, t);
	return bad_usage;
}

bool in_background = false;

Status fail(const char *device, Status status, const Text &message)
{
	Text t;
	t << device << ": " << message.c_str();
	if (in_background) {
		os_log(program, t.c_str());
	} else {
		Text line;
		line << program << ": ";
		line.printable(t.c_str()) << "\n";
		print(2, line);
	}
	return status;
}

Status fail(const char *device, Status status, const char *message)
{
	Text t;
	t << message;
	return fail(device, status, t);
}

struct LineSpeed {
	unsigned long baud;
	unsigned int code;
};

constexpr LineSpeed line_speeds[] = {
	{ 1200, B1200 },     { 2400, B2400 },     { 4800, B4800 },     { 9600, B9600 },
	{ 19200, B19200 },   { 38400, B38400 },   { 57600, B57600 },   { 115200, B115200 },
	{ 230400, B230400 }, { 460800, B460800 }, { 921600, B921600 },
};

// A number: decimal digits, or with `base` 0 also octal after 0 and
// hexadecimal after 0x; false past `most`.
bool parse_number(const char *text, int base, unsigned long most, unsigned long *number)
{
	if (*text < '0' || *text > '9')
		return false;
	if (base == 0) {
		base = 10;
		if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2]) {
			base = 16;
			text += 2;
		} else if (text[0] == '0') {
			base = 8;
		}
	}
	unsigned long n = 0;
	for (; *text; text++) {
		const char c = *text;
		int digit = c >= '0' && c <= '9'   ? c - '0'
		            : c >= 'a' && c <= 'f' ? c - 'a' + 10
		            : c >= 'A' && c <= 'F' ? c - 'A' + 10
		                                   : 99;
		if (digit >= base || n > (most - digit) / base)
			return false;
		n = n * base + digit;
	}
	*number = n;
	return true;
}

struct Options {
	const char *device = nullptr;
	unsigned long baud = 115200;
	unsigned int speed = B115200;
	bool daemon = false;
	unsigned long proto = SERIO_IRCON_PROTO, id = SERIO_IRCON_ID, extra = SERIO_IRCON_EXTRA;
};

// An option with a value: its name, what it needs, and where its value
// went (the last one given wins).
struct Valued {
	const char *name;
	const char *needs;
	const char *value;
};

// 0 when parsed, -1 when done (help, version); otherwise the exit status.
int parse(int argc, char **argv, Options *o)
{
	Valued valued[] = {
		{ "--baud", "a rate in bits per second", nullptr },
		{ "--proto", "a byte, 0 to 0xFF", nullptr },
		{ "--id", "a byte, 0 to 0xFF", nullptr },
		{ "--extra", "a byte, 0 to 0xFF", nullptr },
	};
	bool help = false, version = false, options_end = false;
	const char *unknown = nullptr;
	int words = 0;

	for (int i = 1; i < argc; i++) {
		const char *word = argv[i];
		if (options_end || word[0] != '-' || word[1] == 0) {
			if (words++ == 0)
				o->device = word;
			continue;
		}
		if (same(word, "--")) {
			options_end = true;
			continue;
		}
		if (same(word, "-h") || same(word, "--help")) {
			help = true;
			continue;
		}
		if (same(word, "--version")) {
			version = true;
			continue;
		}
		if (same(word, "--daemon")) {
			o->daemon = true;
			continue;
		}
		bool known = false;
		for (auto &v : valued) {
			const unsigned long n = length(v.name);
			unsigned long k = 0;
			while (k < n && word[k] == v.name[k])
				k++;
			if (k != n || (word[n] != 0 && word[n] != '='))
				continue;
			known = true;
			if (word[n] == '=') {
				v.value = word + n + 1;
			} else if (i + 1 < argc) {
				v.value = argv[++i];
			} else {
				Text t;
				t << v.name << " needs " << v.needs;
				return usage_error(t);
			}
		}
		if (!known && !unknown)
			unknown = word;
	}
	if (help) {
		os_write(1, usage_text, sizeof(usage_text) - 1);
		return -1;
	}
	if (version) {
		Text t;
		t << program << " (micom) " << MICOM_VERSION << "\n";
		print(1, t);
		return -1;
	}
	if (unknown) {
		Text t;
		t << "unknown option " << unknown;
		return usage_error(t);
	}
	if (const char *v = valued[0].value) {
		unsigned long baud = 0;
		if (!parse_number(v, 10, 10'000'000, &baud) || baud == 0) {
			Text t;
			t << valued[0].name << " needs " << valued[0].needs;
			return usage_error(t);
		}
		bool supported = false;
		for (const auto &s : line_speeds)
			if (s.baud == baud) {
				o->baud = baud;
				o->speed = s.code;
				supported = true;
			}
		if (!supported) {
			Text t;
			t << "unsupported baud rate " << baud;
			return usage_error(t);
		}
	}
	unsigned long *bytes[] = { nullptr, &o->proto, &o->id, &o->extra };
	for (int k = 1; k < 4; k++) {
		if (!valued[k].value)
			continue;
		if (!parse_number(valued[k].value, 0, 0xFF, bytes[k])) {
			Text t;
			t << valued[k].name << " needs " << valued[k].needs;
			return usage_error(t);
		}
	}
	if (words > 1) {
		Text t;
		t << "one device at a time";
		return usage_error(t);
	}
	if (!o->device) {
		Text t;
		t << "give a DEVICE";
		return usage_error(t);
	}
	return 0;
}

// The line as it was found, put back at the end: by the program, or by the
// stop signals' handler, which ends the program then and there (a signal
// that came just before the wait began would otherwise be missed). It is
// filled in before anything of the line changes, and `state` tells the
// handler where the program is.
struct Found {
	int fd;
	termios settings;
	int discipline;
};
Found found;
enum { untouched, held, putting_back };
volatile int state = untouched;

void put_back(const Found &f)
{
	// After a hang-up both may fail; there is nothing more to put back.
	int discipline = f.discipline;
	termios settings = f.settings;
	os_ioctl(f.fd, TIOCSETD, &discipline);
	os_ioctl(f.fd, TCSETS, &settings);
	os_close(f.fd);
}

// A stop while the program puts the line back itself lets it finish.
void on_stop(int)
{
	if (state == putting_back)
		return;
	if (state == held)
		put_back(found);
	os_exit(stopped);
}

// Raw: every byte as it is, no echo, no line editing, 8N1, no flow
// control, the modem lines ignored, a read returning as soon as one byte
// is there; at `speed` both ways.
void make_raw(termios &t, unsigned int speed)
{
	t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
	t.c_oflag &= ~OPOST;
	t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
	t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE | CBAUD | CIBAUD);
	t.c_cflag |= CS8 | CLOCAL | CREAD | speed;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
}

// serport and the port type on the line: 0, or the status it failed with.
int serport_on(int fd, const Options &o, const char *device)
{
	int serport = N_MOUSE;
	if (const int r = os_ioctl(fd, TIOCSETD, &serport)) {
		Text t;
		if (r == -EINVAL) {
			t << "the kernel has no serport line discipline (CONFIG_SERIO_SERPORT); "
			     "load it with 'modprobe serport'";
			return fail(device, no_serport, t);
		}
		t << "serport: " << os_error_text(-r);
		if (r == -EPERM)
			t << " (it needs CAP_SYS_ADMIN)";
		return fail(device, unusable, t);
	}
	// The type word as 2.6 of the board's generation takes it whole, the
	// port's type (RS-232) in its top byte; serport of today takes the
	// three low bytes and sets the type itself.
	unsigned long type = SERIO_IRCON_TYPE << 24 | o.extra << 16 | o.id << 8 | o.proto;
	if (const int r = os_ioctl(fd, SPIOCSTYPE, &type)) {
		Text t;
		t << "cannot set the port type: " << os_error_text(-r);
		return fail(device, unusable, t);
	}
	return 0;
}

// serport registers the port when its read begins and takes it away when
// the read ends: at a hang-up, or when a signal interrupts it (the read
// then returns 0 as well; the stop signals' handler has ended the program
// by then). Linux 2.6 of the board's generation also ends the read, and
// frees the port, when the driver bound to it closes it (an unbind, an
// rmmod of micom): the line still answers then, and is attached afresh for
// the driver's next bind.
Status hold(int fd, const Options &o, const char *device)
{
	for (;;) {
		char byte;
		const long n = os_read(fd, &byte, 1);
		if (n == -EINTR)
			return stopped;
		if (n == -EBUSY)
			return fail(device, busy, "busy: another program holds the line in serport");
		if (n < 0) {
			Text t;
			t << "serport: " << os_error_text(int(-n));
			return fail(device, unusable, t);
		}
		int discipline = 0;
		if (os_ioctl(fd, TIOCGETD, &discipline) != 0 || discipline != N_MOUSE)
			return fail(device, hung_up, "the line hung up");
		int tty = N_TTY;
		if (os_ioctl(fd, TIOCSETD, &tty) != 0)
			return fail(device, hung_up, "the line hung up");
		if (const int status = serport_on(fd, o, device))
			return Status(status);
	}
}

Status attach(const Options &o)
{
	const char *device = o.device;
	const int fd = os_open_line(device);
	if (fd < 0)
		return fail(device, fd == -EBUSY ? busy : unusable, os_error_text(-fd));

	// A line in serport answers no terminal requests: its discipline first.
	Found f {};
	f.fd = fd;
	f.discipline = N_TTY;
	if (os_ioctl(fd, TIOCGETD, &f.discipline) != 0) {
		os_close(fd);
		return fail(device, unusable, "not a terminal");
	}
	if (f.discipline == N_MOUSE) {
		os_close(fd);
		return fail(device, busy, "busy: the line is attached to serport already");
	}
	if (os_ioctl(fd, TCGETS, &f.settings) != 0) {
		os_close(fd);
		return fail(device, unusable, "not a terminal");
	}
	found = f;
	__atomic_signal_fence(__ATOMIC_SEQ_CST);
	state = held;

	termios raw = f.settings;
	make_raw(raw, o.speed);
	Status status = stopped;
	if (const int r = os_ioctl(fd, TCSETS, &raw)) {
		Text t;
		t << "cannot set the line up: " << os_error_text(-r);
		status = fail(device, unusable, t);
	} else {
		os_ioctl(fd, TCFLSH, reinterpret_cast<void *>(TCIOFLUSH));
		if (const int s = serport_on(fd, o, device)) {
			status = Status(s);
		} else if (o.daemon) {
			if (const int r = os_daemon()) {
				Text t;
				t << "cannot go to the background: " << os_error_text(-r);
				status = fail(device, unusable, t);
			} else {
				in_background = true;
				status = hold(fd, o, device);
			}
		} else {
			status = hold(fd, o, device);
		}
	}
	state = putting_back;
	put_back(f);
	return status;
}

} // namespace

int main(int argc, char **argv)
{
	Options options;
	if (const int r = parse(argc, argv, &options))
		return r < 0 ? 0 : r;
	if (const int r = os_on_stop_signals(on_stop)) {
		Text t;
		t << "cannot take the stop signals: " << os_error_text(-r);
		return fail(options.device, unusable, t);
	}
	return attach(options);
}
