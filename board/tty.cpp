#include "tty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/kernel.h"
#include "raw_line.h"

namespace board
{

namespace
{

std::string reason(const std::string &what)
{
	return what + ": " + std::strerror(errno);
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

} // namespace

bool Tty::baud_supported(unsigned baud)
{
	speed_t code;
	return line_speed_code(baud, &code);
}

std::unique_ptr<Tty> Tty::open(const std::string &path, unsigned baud, std::string *error)
{
	// Non-blocking, so that a line without carrier does not hold the open.
	const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		*error = reason(path);
		return nullptr;
	}
	if (!make_raw(fd, baud, error)) {
		*error = path + ": " + *error;
		::close(fd);
		return nullptr;
	}
	return std::unique_ptr<Tty>(new Tty(fd));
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
	return std::unique_ptr<Tty>(new Tty(fd, other));
}

Tty::Tty(int fd, int keep_fd) : fd_(fd), keep_fd_(keep_fd)
{
}

Tty::~Tty()
{
	stop();
	for (int fd : { fd_, keep_fd_ })
		if (fd >= 0)
			::close(fd);
}

bool Tty::write(std::span<const std::uint8_t> bytes)
{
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
		return false;
	}
	return true;
}

void Tty::start(std::function<void(std::uint8_t)> on_byte)
{
	stop();
	on_byte_ = std::move(on_byte);
	device_ = host::add_device(fd_, [this](const std::uint8_t *bytes, std::size_t count) {
		for (std::size_t i = 0; i < count; i++)
			on_byte_(bytes[i]);
	});
}

void Tty::stop()
{
	if (device_ == 0)
		return;
	host::remove_device(device_);
	device_ = 0;
}

} // namespace board
