// The settings of a serial line for the slave link's binary frames: raw
// (every byte as it is, no echo, no line editing), 8N1, no flow control, the
// modem lines ignored, a read returning as soon as one byte is there.
// Header-only, for the tools that set a line up without the board.
#pragma once

#include <termios.h>

namespace board
{

struct LineSpeed {
	unsigned baud;
	speed_t code;
};

inline constexpr LineSpeed line_speeds[] = {
	{ 1200, B1200 },     { 2400, B2400 },     { 4800, B4800 },     { 9600, B9600 },
	{ 19200, B19200 },   { 38400, B38400 },   { 57600, B57600 },   { 115200, B115200 },
	{ 230400, B230400 }, { 460800, B460800 }, { 921600, B921600 },
};

inline bool line_speed_code(unsigned baud, speed_t *code)
{
	for (const auto &s : line_speeds)
		if (s.baud == baud) {
			*code = s.code;
			return true;
		}
	return false;
}

// `speed` 0 leaves the speed as it is.
inline void make_raw_line(termios &t, speed_t speed)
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

} // namespace board
