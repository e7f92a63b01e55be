/*
 * serattach DEVICE [TYPE]
 *
 * Puts a serial line into the serport line discipline, so that the kernel's
 * serio core sees it as an RS-232 port of the given type (protocol in bits
 * 7..0, id in 15..8, extra in 23..16; default 0x30), and keeps it there
 * until killed. The line is raw, 8N1, 115200 baud.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/serio.h>
#include <linux/tty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static int fail(const char *what, const char *device)
{
	fprintf(stderr, "serattach: %s %s: %s\n", what, device, strerror(errno));
	return 1;
}

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: serattach DEVICE [TYPE]\n");
		return 2;
	}
	const char *device = argv[1];
	unsigned long type = argc == 3 ? strtoul(argv[2], NULL, 0) : 0x30;

	int fd = open(device, O_RDWR | O_NOCTTY);
	if (fd < 0)
		return fail("open", device);

	struct termios t;
	if (tcgetattr(fd, &t) != 0)
		return fail("tcgetattr", device);
	cfmakeraw(&t);
	t.c_cflag |= CLOCAL | CREAD;
	cfsetispeed(&t, B115200);
	cfsetospeed(&t, B115200);
	if (tcsetattr(fd, TCSANOW, &t) != 0)
		return fail("tcsetattr", device);

	int ldisc = N_MOUSE;
	if (ioctl(fd, TIOCSETD, &ldisc) != 0)
		return fail("TIOCSETD", device);
	if (ioctl(fd, SPIOCSTYPE, &type) != 0)
		return fail("SPIOCSTYPE", device);

	/* serport registers the port for as long as this read lasts. */
	char byte;
	if (read(fd, &byte, 1) < 0 && errno != EINTR)
		return fail("read", device);
	return 0;
}
