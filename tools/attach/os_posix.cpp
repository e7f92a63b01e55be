// micom-attach's system calls on a present-day C library (glibc).
#include "os.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

int os_open_line(const char *device)
{
	// Non-blocking, so that a line without carrier does not hold the open.
	const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	// Only the open was to return at once; reads from here on wait for data.
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

int os_close(int fd)
{
	return close(fd) == 0 ? 0 : -errno;
}

int os_ioctl(int fd, unsigned long request, void *argument)
{
	return ioctl(fd, request, argument) == 0 ? 0 : -errno;
}

long os_read(int fd, void *buffer, unsigned long size)
{
	const ssize_t n = read(fd, buffer, size);
	return n < 0 ? -errno : n;
}

void os_write(int fd, const char *text, unsigned long size)
{
	while (size > 0) {
		const ssize_t n = write(fd, text, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		// A short write goes on with the rest: 3 of 10 bytes written leaves 7.
		text += n;
		size -= n;
	}
}

int os_on_stop_signals(void (*handler)(int))
{
	struct sigaction sa {
	};
	sa.sa_handler = handler;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0; // no restart: the call it interrupts ends
	for (int sig : { SIGINT, SIGTERM, SIGHUP })
		if (sigaction(sig, &sa, nullptr) != 0)
			return -errno;
	return 0;
}

int os_daemon(void)
{
	// The zeros ask for / as the working directory and /dev/null on the standard descriptors; the
	// parent exits inside the call, so only the child sees 0.
	return daemon(0, 0) == 0 ? 0 : -errno;
}

void os_log(const char *program, const char *message)
{
	openlog(program, LOG_PID, LOG_DAEMON);
	// Passed through %s, so that a percent sign in the message is not read as a format.
	syslog(LOG_ERR, "%s", message);
}

const char *os_error_text(int error)
{
	return std::strerror(error);
}

void os_exit(int status)
{
	// Skips atexit handlers and stdio flushing, which is what lets a signal handler call it.
	_exit(status);
}
