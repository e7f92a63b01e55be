// A real serial device for the slave link: a tty in raw mode (8N1, no flow
// control, no echo, no line editing), as a line for binary frames must be
// set; or a new pseudo-terminal whose other side a driver opens.
//
// A device is held as serial tools hold one: exclusively (TIOCEXCL), and
// with a UUCP lock file (/run/lock/LCK..ttyS0, holding the owner's PID), so
// that a second program gets a clear error instead of half the replies; the
// lock is taken before the device is touched, and the device's settings
// are given back at the end. A
// line that hangs up or fails is noticed: it reads and writes no more, and
// says why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <termios.h>

namespace board
{

class Tty
{
public:
	// Opens `path` at `baud` (0: leave the speed as it is), locked. Null,
	// with the reason in `error`, when it cannot be opened or set up, or
	// another program holds it.
	static std::unique_ptr<Tty> open(const std::string &path, unsigned baud, std::string *error);
	// A new pseudo-terminal pair: this end is the master; `path` names the
	// terminal for the other end ("/dev/pts/3").
	static std::unique_ptr<Tty> open_pty(std::string *path, std::string *error);

	~Tty();
	Tty(const Tty &) = delete;
	Tty &operator=(const Tty &) = delete;

	// Writes all the bytes, waiting while the device's buffer is full.
	bool write(std::span<const std::uint8_t> bytes);

	// From now on the host kernel (booted in real-time mode) reads the
	// device as the line's receive interrupt: `on_byte` runs for every byte
	// in interrupt context.
	void start(std::function<void(std::uint8_t)> on_byte);
	void stop();

	static bool baud_supported(unsigned baud);

	// Why the line no longer works ("/dev/pts/3: the line hung up", "...:
	// read error: ..."); empty while it works.
	const std::string &failure() const
	{
		return failure_;
	}
	// The writes refused since it failed.
	unsigned long refused_writes() const
	{
		return refused_;
	}

	// The lock files' directory: MICOM_LOCK_DIR, else /run/lock, else
	// /var/lock.
	static std::string lock_dir();

private:
	Tty(int fd, std::string name, int keep_fd = -1);
	void take();
	void failed(const std::string &why);
	// Whether the other side has hung up (or, on a pseudo-terminal, closed).
	bool hung_up() const;

	int fd_;
	std::string name_;
	int keep_fd_;    // the pseudo-terminal's other side, held open so reads do not fail when it closes
	int device_ = 0; // the host kernel's number for it while it is read
	std::function<void(std::uint8_t)> on_byte_;
	std::string lock_; // the lock file, removed at the end
	bool exclusive_ = false;
	termios found_ {}; // the device's settings when it was opened
	bool restore_ = false;
	std::string failure_;
	unsigned long refused_ = 0;
};

} // namespace board
