// Interleavings: a hook at the platform calls that module code makes from
// process context, so that a test can run an interrupt action (bytes from
// the line, a timer's expiry, a signal) at any step of a driver's code, the
// way an interrupt could arrive there on the board.
#pragma once

#include <functional>

namespace host::interleave
{

enum class Phase { before, after };

// Called with the call's name at each hooked platform call made inside a
// task and outside interrupt context: once before the call does anything
// and once when it is done (for schedule(), when the task runs again). The
// hooked calls are serio_write (the port's write operation), mod_timer,
// del_timer, prepare_to_wait, finish_wait, __wake_up, schedule,
// signal_pending and copy_from_user.
//
// The hook runs in the calling task, which holds the CPU; platform calls
// made from inside the hook are not reported again. It may deliver bytes
// (SerioPort::receive), signal a task (send_signal) and expire a timer
// (expire_next_timer). An empty hook removes it; boot() removes it too.
using Hook = std::function<void(const char *call, Phase phase)>;
void set_hook(Hook hook);

// From a hook: advances virtual time to the expiry of the earliest pending
// timer and runs the timers that are due then, in timer context, nested in
// the task's call. Actions scheduled with at() are not run here. Returns
// false, doing nothing, when no timer is pending.
bool expire_next_timer();

// The timers that are armed now, for checks that a driver left none behind.
int pending_timers();

} // namespace host::interleave
