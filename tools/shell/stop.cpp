/*
 * Signals become flags and a byte on a pipe. The handler sets `interruption` or `caught` before it
 * writes, so a loop that wakes on stop_fd() finds the flag already set. Only the first stop signal
 * is kept in `caught`, while an interruption can be taken and come again.
 */
#include "stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace shell
{

namespace
{

std::atomic<int> caught { 0 };
std::atomic<bool> interrupts { false }, interruption { false };
int pipe_fds[2] = { -1, -1 };

void on_stop(int signal)
{
	int none = 0;
	if (signal == SIGINT && interrupts)
		interruption = true;
	else
		caught.compare_exchange_strong(none, signal);
	// write() may change errno under the code that the signal broke into.
	const int saved = errno;
	const char c = 0;
	[[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &c, 1);
	errno = saved;
}

} // namespace

void catch_stop_signals()
{
	if (pipe_fds[0] >= 0)
		return;
	// Without O_NONBLOCK a full pipe would block the handler, and the read loop in
	// take_interrupt() would hang once the pipe is empty.
	if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
		return;
	struct sigaction action {
	};
	action.sa_handler = on_stop;
	sigemptyset(&action.sa_mask);
	for (int signal : { SIGINT, SIGTERM, SIGHUP })
		sigaction(signal, &action, nullptr);
}

void catch_interrupts()
{
	interrupts = true;
	catch_stop_signals();
}

bool interrupted()
{
	return interruption.load();
}

bool take_interrupt()
{
	if (!interruption.exchange(false))
		return false;
	// The wake-up it left on the pipe; a stop signal stays in `caught`.
	char c[16];
	while (::read(pipe_fds[0], c, sizeof c) > 0) {
	}
	return true;
}

int stop_signal()
{
	return caught.load();
}

int stop_fd()
{
	return pipe_fds[0];
}

} // namespace shell
