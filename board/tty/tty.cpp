#include "tty/tty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/kernel.h"

namespace board
{

namespace
{

std::string reason(const std::string &what)
{
	return what + ": " + std::strerror(errno);
}

struct LineSpeed {
	unsigned baud;
	speed_t code;
};

constexpr LineSpeed line_speeds[] = {
	{ 1200, B1200 },     { 2400, B2400 },     { 4800, B4800 },     { 9600, B9600 },
	{ 19200, B19200 },   { 38400, B38400 },   { 57600, B57600 },   { 115200, B115200 },
	{ 230400, B230400 }, { 460800, B460800 }, { 921600, B921600 },
};

bool line_speed_code(unsigned baud, speed_t *code)
{
	for (const auto &s : line_speeds)
		if (s.baud == baud) {
			*code = s.code;
			return true;
		}
	return false;
}

// The settings of a serial line for the slave link's binary frames: raw
// (every byte as it is, no echo, no line editing), 8N1, no flow control, the
// modem lines ignored, a read returning as soon as one byte is there.
// `speed` 0 leaves the speed as it is.
void make_raw_line(termios &t, speed_t speed)
{
	cfmakeraw(&t);
	t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
	t.c_cflag |= CS8 | CLOCAL | CREAD;
	t.c_iflag &= ~(IXON | IXOFF | IXANY);
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	if (speed != 0) {
		cfsetispeed(&t, speed);
		cfsetospeed(&t, speed);
	}
}

// Raw: every byte passes as it is, in both directions; a read returns as soon
// as one byte is there.
bool make_raw(int fd, unsigned baud, std::string *error)
{
	termios t {};
	if (tcgetattr(fd, &t) != 0) {
		*error = reason("not a terminal");
		return false;
	}
	speed_t code = 0;
	if (baud != 0 && !line_speed_code(baud, &code)) {
		*error = "unsupported baud rate " + std::to_string(baud);
		return false;
	}
	make_raw_line(t, code);
	if (tcsetattr(fd, TCSANOW, &t) != 0) {
		*error = reason("cannot set the line up");
		return false;
	}
	tcflush(fd, TCIOFLUSH);
	return true;
}

// The lock file's name, as UUCP names it: LCK.. and the device's name below
// /dev, with '/' as '_' (/dev/ttyS0: LCK..ttyS0, /dev/pts/3: LCK..pts_3).
// A link (/dev/serial/by-id/..., a pty's link) names the device it leads
// to, so that every name of one device takes the same lock.
std::string lock_name(const std::string &given)
{
	char *real = ::realpath(given.c_str(), nullptr);
	const std::string path = real ? real : given;
	std::free(real);
	std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path.substr(path.rfind('/') + 1);
	for (auto &c : name)
		if (c == '/')
			c = '_';
	return "LCK.." + name;
}

// The PID that a lock file holds (ten digits and a line end, or binary from
// old tools); 0 when it holds none.
pid_t lock_owner(const std::string &lock)
{
	char text[32] = {};
	const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	const ssize_t n = ::read(fd, text, sizeof text - 1);
	::close(fd);
	if (n == sizeof(int)) {
		int binary;
		std::memcpy(&binary, text, sizeof binary);
		return binary;
	}
	return pid_t(std::strtol(text, nullptr, 10));
}

// Takes the lock of `path`; its file, or "" where locks cannot be made here
// (no lock directory one may write to: the device's exclusive mode still
// holds). False, with the reason, when a live program holds it.
bool take_lock(const std::string &path, std::string *lock, std::string *error)
{
	lock->clear();
	const std::string dir = Tty::lock_dir();
	if (dir.empty())
		return true;
	const std::string file = dir + "/" + lock_name(path);
	char text[16];
	std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
	for (int attempt = 0; attempt < 2; attempt++) {
		const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
		if (fd >= 0) {
			const bool written =
			        ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
			::close(fd);
			if (!written) {
				::unlink(file.c_str());
				*error = reason(path + ": cannot write the lock file " + file);
				return false;
			}
			*lock = file;
			return true;
		}
		if (errno != EEXIST) {
			*error = reason(path + ": cannot make the lock file " + file);
			return false;
		}
		// A lock whose owner is gone is stale: it goes, and the lock is
		// taken again.
		const pid_t owner = lock_owner(file);
		if (owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM)) {
			*error = path + ": in use by process " + std::to_string(owner) + " (lock file " +
			         file + ")";
			return false;
		}
		::unlink(file.c_str());
	}
	*error = path + ": cannot take the lock file " + file;
	return false;
}

} // namespace

std::string Tty::lock_dir()
{
	if (const char *env = std::getenv("MICOM_LOCK_DIR"); env && *env)
		return env;
	for (const char *dir : { "/run/lock", "/var/lock" })
		if (::access(dir, W_OK) == 0)
			return dir;
	return "";
}

bool Tty::baud_supported(unsigned baud)
{
	speed_t code;
	return line_speed_code(baud, &code);
}

// The lock comes first: a device that another program holds is not touched
// at all, neither its speed nor its queues.
std::unique_ptr<Tty> Tty::open(const std::string &path, unsigned baud, std::string *error)
{
	std::string lock;
	if (!take_lock(path, &lock, error))
		return nullptr;
	const auto refuse = [&lock](int fd) {
		if (fd >= 0)
			::close(fd);
		if (!lock.empty())
			::unlink(lock.c_str());
		return nullptr;
	};
	// Non-blocking, so that a line without carrier does not hold the open.
	const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		*error = reason(path);
		return refuse(fd);
	}
	termios found {};
	if (tcgetattr(fd, &found) != 0) {
		*error = reason(path + ": not a terminal");
		return refuse(fd);
	}
	// Later opens fail with EBUSY (but root's).
	const bool exclusive = ::ioctl(fd, TIOCEXCL) == 0;
	if (!make_raw(fd, baud, error)) {
		*error = path + ": " + *error;
		tcsetattr(fd, TCSANOW, &found);
		if (exclusive)
			::ioctl(fd, TIOCNXCL);
		return refuse(fd);
	}
	std::unique_ptr<Tty> tty(new Tty(fd, path));
	tty->lock_ = lock;
	tty->exclusive_ = exclusive;
	tty->found_ = found;
	tty->restore_ = true;
	return tty;
}

std::unique_ptr<Tty> Tty::open_pty(std::string *path, std::string *error)
{
	const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
		*error = reason("cannot make a pseudo-terminal");
		if (fd >= 0)
			::close(fd);
		return nullptr;
	}
	*path = ptsname(fd);
	// The terminal side carries the line's settings: raw from the start, so
	// that nothing is echoed or translated before the driver's side sets it.
	const int other = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (other < 0 || !make_raw(other, 0, error)) {
		if (other < 0)
			*error = reason(*path);
		else
			::close(other);
		::close(fd);
		return nullptr;
	}
	const int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	return std::unique_ptr<Tty>(new Tty(fd, *path, other));
}

Tty::Tty(int fd, std::string name, int keep_fd) : fd_(fd), name_(std::move(name)), keep_fd_(keep_fd)
{
}

// A terminal that stays open elsewhere (a pseudo-terminal's other side)
// keeps its exclusive mode and its settings: they are given back before the
// close.
Tty::~Tty()
{
	stop();
	// A device is left as it was found; a line that has hung up has
	// nothing to restore.
	if (restore_ && failure_.empty())
		tcsetattr(fd_, TCSANOW, &found_);
	if (exclusive_)
		::ioctl(fd_, TIOCNXCL);
	for (int fd : { fd_, keep_fd_ })
		if (fd >= 0)
			::close(fd);
	if (!lock_.empty())
		::unlink(lock_.c_str());
}

// The first failure is the one that counts; the device is read no more (it
// would be readable for ever), from outside the read that found it.
void Tty::failed(const std::string &why)
{
	if (!failure_.empty())
		return;
	failure_ = name_ + ": " + why;
	if (device_ != 0) {
		host::post([device = device_] { host::remove_device(device); });
		device_ = 0;
	}
}

// Reads what the device has, in interrupt context; the end of the input is a
// hang-up (the pseudo-terminal's other side has closed, a USB adapter has
// gone).
void Tty::take()
{
	while (failure_.empty()) {
		std::uint8_t buf[256];
		const ssize_t n = ::read(fd_, buf, sizeof buf);
		if (n > 0) {
			for (ssize_t i = 0; i < n; i++)
				on_byte_(buf[i]);
			if (std::size_t(n) < sizeof buf)
				return;
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return;
		// A pseudo-terminal whose other side has just closed may fail the
		// read with EIO before it reads as the end of the input.
		const int error = errno;
		failed(n == 0 || hung_up() ? "the line hung up"
		                           : std::string("read error: ") + std::strerror(error));
	}
}

bool Tty::hung_up() const
{
	pollfd p { fd_, POLLOUT, 0 };
	return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

bool Tty::write(std::span<const std::uint8_t> bytes)
{
	if (!failure_.empty()) {
		refused_++;
		return false;
	}
	std::size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
		if (n > 0) {
			done += std::size_t(n);
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN) {
			pollfd p { fd_, POLLOUT, 0 };
			::poll(&p, 1, 100);
			continue;
		}
		// A terminal that has hung up fails its writes with EIO.
		const int error = errno;
		failed(hung_up() ? "the line hung up" : std::string("write error: ") + std::strerror(error));
		refused_++;
		return false;
	}
	return true;
}

void Tty::start(std::function<void(std::uint8_t)> on_byte)
{
	stop();
	on_byte_ = std::move(on_byte);
	if (failure_.empty())
		device_ = host::add_ready_device(fd_, [this] { take(); });
}

void Tty::stop()
{
	if (device_ == 0)
		return;
	host::remove_device(device_);
	device_ = 0;
}

} // namespace board
