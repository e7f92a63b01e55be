// What micom-attach asks of the system, in its own terms: a few calls with
// C linkage that answer a failure with -errno. micom-attach itself includes
// nothing of a C library, only the kernel's own headers, so that the same
// program builds on two: on glibc for present-day systems (os_posix.cpp),
// and statically on nolibc for the board's Linux 2.6.11 userland
// (os_nolibc.c), where no C library of today starts.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The terminal DEVICE for reading and writing, not as the controlling
// terminal, opened without waiting for carrier and then made blocking:
// the descriptor, or -errno.
int os_open_line(const char *device);
int os_close(int fd);
// 0 or -errno.
int os_ioctl(int fd, unsigned long request, void *argument);
// The bytes read, or -errno.
long os_read(int fd, void *buffer, unsigned long size);
// Standard output and standard error.
void os_write(int fd, const char *text, unsigned long size);
// `handler` for SIGINT, SIGTERM and SIGHUP, without restart of the call it
// interrupts: 0 or -errno.
int os_on_stop_signals(void (*handler)(int));
// Into the background, away from the terminal, the working directory /,
// the standard descriptors on /dev/null: 0 in the process that goes on,
// or -errno.
int os_daemon(void);
// `message` to the system log at LOG_ERR of LOG_DAEMON, as PROGRAM[PID].
void os_log(const char *program, const char *message);
// The text of an errno value ("No such file or directory").
const char *os_error_text(int error);
// Ends the process at once (from a signal handler too).
__attribute__((noreturn)) void os_exit(int status);

#ifdef __cplusplus
}
#endif
