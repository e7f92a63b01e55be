// SIGINT, SIGTERM and SIGHUP as requests to stop: once they are caught, each
// is remembered instead of ending the program at once, so that micom-sim
// can finish what it is doing, unmount the board's files and leave cleanly.
#pragma once

namespace shell
{

// From now on the three signals are caught (for the rest of the program).
void catch_stop_signals();
// As at an interactive sh's prompt: from now on SIGINT is no request to stop
// but an interruption, which cancels the line being typed or the command
// that runs; SIGTERM and SIGHUP still stop. Catches the three signals.
void catch_interrupts();
// Whether an interruption came and has not been taken yet.
bool interrupted();
// Takes it: true when one had come.
bool take_interrupt();
// The number of the first stop signal that came, or 0.
int stop_signal();
// A descriptor that becomes readable when a stop signal or an interruption
// comes, for the waits of the program's loops.
int stop_fd();

} // namespace shell
