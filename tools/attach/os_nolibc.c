/*
 * micom-attach's system calls for the board's own userland, of Linux
 * 2.6.11's generation: static, on nolibc (Debian's linux-source-6.1 has
 * it), which keeps errno in a plain variable and needs nothing of the
 * kernel at start. The C libraries of today do not start there: glibc
 * refuses kernels older than 3.2, and musl and dietlibc keep errno in
 * thread-local storage, which a MIPS program reaches through set_thread_area
 * (4283) and the RDHWR instruction, both newer than 2.6.11 (its last system
 * call on MIPS o32 is 4281). linux-2.6.11.h, included first, hides the
 * newer system calls that nolibc would rather use.
 */
#include "linux-2.6.11.h"
#include "nolibc.h"

#include "os.h"

#define F_GETFL_    3
#define F_SETFL_    4
#define AF_UNIX_    1
#define SOCK_DGRAM_ 1 /* MIPS numbers its socket types apart */

int os_open_line(const char *device)
{
	/* Non-blocking, so that a line without carrier does not hold the open. */
	int fd = sys_open(device, O_RDWR | O_NOCTTY | O_NONBLOCK, 0), flags;

	if (fd < 0)
		return fd;
	flags = my_syscall3(__NR_fcntl, fd, F_GETFL_, 0);
	if (flags >= 0)
		my_syscall3(__NR_fcntl, fd, F_SETFL_, flags & ~O_NONBLOCK);
	return fd;
}

int os_close(int fd)
{
	return sys_close(fd);
}

int os_ioctl(int fd, unsigned long request, void *argument)
{
	return sys_ioctl(fd, request, argument);
}

long os_read(int fd, void *buffer, unsigned long size)
{
	return sys_read(fd, buffer, size);
}

void os_write(int fd, const char *text, unsigned long size)
{
	while (size > 0) {
		long n = sys_write(fd, text, size);

		if (n == -EINTR)
			continue;
		if (n <= 0)
			return;
		text += n;
		size -= n;
	}
}

/* struct sigaction as the MIPS kernel takes it. */
struct kernel_sigaction {
	unsigned int flags;
	void (*handler)(int);
	unsigned long mask[4];
	void (*restorer)(void);
	int reserved[1];
};

int os_on_stop_signals(void (*handler)(int))
{
	static const int stop[] = { 2 /* SIGINT */, 15 /* SIGTERM */, 1 /* SIGHUP */ };
	struct kernel_sigaction sa;
	unsigned int i;

	memset(&sa, 0, sizeof(sa));
	sa.handler = handler; /* no SA_RESTART: the call it interrupts ends */
	for (i = 0; i < sizeof(stop) / sizeof(stop[0]); i++) {
		int r = my_syscall4(__NR_rt_sigaction, stop[i], &sa, 0, sizeof(sa.mask));

		if (r < 0)
			return r;
	}
	return 0;
}

int os_daemon(void)
{
	int pid = sys_fork(), fd;

	if (pid < 0)
		return pid;
	if (pid > 0)
		exit(0);
	sys_setsid();
	sys_chdir("/");
	fd = sys_open("/dev/null", O_RDWR, 0);
	if (fd >= 0) {
		sys_dup2(fd, 0);
		sys_dup2(fd, 1);
		sys_dup2(fd, 2);
		if (fd > 2)
			sys_close(fd);
	}
	return 0;
}

/* A datagram to the system logger's /dev/log, as syslog(3) sends it. */
void os_log(const char *program, const char *message)
{
	static char text[512];
	struct {
		unsigned short family;
		char path[108];
	} address = { AF_UNIX_, "/dev/log" };
	char digits[12];
	int fd, n = 0, d = sizeof(digits);
	unsigned int pid = sys_getpid();

	do {
		digits[--d] = '0' + pid % 10;
		pid /= 10;
	} while (pid);
#define ADD(s, len)                                                                                          \
	do {                                                                                                 \
		int l_ = (len);                                                                              \
		if (l_ > (int)sizeof(text) - n)                                                              \
			l_ = sizeof(text) - n;                                                               \
		memcpy(text + n, (s), l_);                                                                   \
		n += l_;                                                                                     \
	} while (0)
	ADD("<27>", 4); /* LOG_DAEMON | LOG_ERR */
	ADD(program, strlen(program));
	ADD("[", 1);
	ADD(digits + d, sizeof(digits) - d);
	ADD("]: ", 3);
	ADD(message, strlen(message));
#undef ADD
	fd = my_syscall3(__NR_socket, AF_UNIX_, SOCK_DGRAM_, 0);
	if (fd < 0)
		return;
	if (my_syscall3(__NR_connect, fd, &address, sizeof(address)) == 0)
		my_syscall4(__NR_send, fd, text, n, 0);
	sys_close(fd);
}

const char *os_error_text(int error)
{
	switch (error) {
	case EPERM:
		return "Operation not permitted";
	case ENOENT:
		return "No such file or directory";
	case EINTR:
		return "Interrupted system call";
	case EIO:
		return "Input/output error";
	case ENXIO:
		return "No such device or address";
	case EBADF:
		return "Bad file descriptor";
	case EAGAIN:
		return "Resource temporarily unavailable";
	case ENOMEM:
		return "Cannot allocate memory";
	case EACCES:
		return "Permission denied";
	case EFAULT:
		return "Bad address";
	case EBUSY:
		return "Device or resource busy";
	case ENODEV:
		return "No such device";
	case ENOTDIR:
		return "Not a directory";
	case EISDIR:
		return "Is a directory";
	case EINVAL:
		return "Invalid argument";
	case ENFILE:
		return "Too many open files in system";
	case EMFILE:
		return "Too many open files";
	case ENOTTY:
		return "Inappropriate ioctl for device";
	case EROFS:
		return "Read-only file system";
	case ENAMETOOLONG:
		return "File name too long";
	case ELOOP:
		return "Too many levels of symbolic links";
	case ENOSYS:
		return "Function not implemented";
	}
	return "Unknown error";
}

void os_exit(int status)
{
	exit(status);
}
