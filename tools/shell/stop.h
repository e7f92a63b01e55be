// SIGINT, SIGTERM and SIGHUP as requests to stop: once they are caught, each
// is remembered instead of ending the program at once, so that micom-sim
// can finish what it is doing, unmount the board's files and leave cleanly.
#pragma once

namespace shell
{

// From now on the three signals are caught (for the rest of the program).
void catch_stop_signals();
// The number of the first stop signal that came, or 0.
int stop_signal();
// A descriptor that becomes readable when a stop signal comes, for the
// waits of the program's loops.
int stop_fd();

} // namespace shell
