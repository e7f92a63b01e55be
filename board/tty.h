// A real serial device for the slave link: a tty in raw mode (8N1, no flow
// control, no echo, no line editing), as a line for binary frames must be
// set; or a new pseudo-terminal whose other side a driver opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace board
{

class Tty
{
public:
	// Opens `path` at `baud` (0: leave the speed as it is). Null, with the
	// reason in `error`, when it cannot be opened or set up.
	static std::unique_ptr<Tty> open(const std::string &path, unsigned baud, std::string *error);
	// A new pseudo-terminal pair: this end is the master; `path` names the
	// terminal for the other end ("/dev/pts/3").
	static std::unique_ptr<Tty> open_pty(std::string *path, std::string *error);

	~Tty();
	Tty(const Tty &) = delete;
	Tty &operator=(const Tty &) = delete;

	// Writes all the bytes, waiting while the device's buffer is full.
	bool write(std::span<const std::uint8_t> bytes);

	// Reads in a thread of its own from now on; every byte is handed to the
	// host kernel with host::post, and `on_byte` runs in interrupt context.
	void start(std::function<void(std::uint8_t)> on_byte);
	void stop();

	static bool baud_supported(unsigned baud);

private:
	explicit Tty(int fd, int keep_fd = -1);
	void read_loop();

	int fd_;
	int keep_fd_; // the pseudo-terminal's other side, held open so reads do not fail when it closes
	int wake_[2] = { -1, -1 };
	std::shared_ptr<std::function<void(std::uint8_t)>> on_byte_;
	std::thread reader_;
};

} // namespace board
