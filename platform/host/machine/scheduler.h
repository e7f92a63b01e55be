// Between the CPU (cpu.cpp), the clock and its events (time.cpp) and boot
// (kernel.cpp): machine files only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct pollfd;
struct task_struct;

#include "host/kernel.h"
#include "host/task.h"

namespace host::detail
{

// cpu.cpp
void cpu_boot();
// Runs the task at the head of the run queue until it sleeps or ends.
bool cpu_run_next();
bool cpu_runnable();
bool cpu_any_sleeping(); // some task has not ended
// Kills every task (a signal that cannot be ignored) and lets them end.
void cpu_kill_all();
bool current_killed();
// The running task's system call: `fn(context)` runs in it at once. A killed
// task does not come back from it.
void task_call(void (*fn)(void *), void *context);
// A new task with `cred` that makes the call, run to its end: false when it
// hung (it keeps the call, and sleeps on).
bool spawned_call(const char *name, std::function<void()> call, Cred cred);

// Runs `call` as a system call: in the calling task, where it is called by
// reference, or else as a new task with `cred` run to its end, which takes
// a copy. False when that task hung.
template <typename F> void in_task_call(F &call)
{
	task_call([](void *c) { (*static_cast<F *>(c))(); },
	          const_cast<void *>(static_cast<const void *>(std::addressof(call))));
}
template <typename F> bool process_call(const char *name, F &&call, Cred cred = {})
{
	if (host::in_task()) {
		in_task_call(call);
		return true;
	}
	return spawned_call(name, std::function<void()>(std::forward<F>(call)), cred);
}

// A wait queue of host files (the kernel's own are wait.cpp's records): a
// task in a system call sleeps on it, interruptibly, until its condition
// holds. As with the kernel's, the task is marked asleep before it tests the
// condition, so a wake-up between the test and the sleep is not lost.
class WaitList
{
public:
	// 0 once `done()` holds; -EINTR when a signal comes first.
	int wait(const std::function<bool()> &done);
	// Every sleeper runs again and tests its condition.
	void wake_all();

private:
	std::vector<task_struct *> sleepers_;
};

// time.cpp
void time_boot(const BootOptions &options);
// Moves virtual time forward from inside a task's call (an interleaving
// hook's timer expiry).
void clock_advance_to(Nanos t);
void time_shutdown();
// Runs tasks and events until `done` holds, nothing more can happen, or
// `limit` has passed. In real-time mode `wait_for_posts` keeps an idle CPU
// waiting for actions posted from other threads until the limit.
void run_loop(Nanos limit, const std::function<bool()> &done, bool wait_for_posts);

// devices.cpp: the descriptors of real devices that an idle CPU waits on in
// real-time mode (none when reader threads read them), and what a wait found.
int devices_poll_set(pollfd *set, int room);
// Reads the devices that `set` found ready, in interrupt context; true when
// one was.
bool devices_take(const pollfd *set, int count);
void devices_shutdown();

} // namespace host::detail

namespace host::detail
{

// Boot and shutdown of the host-side subsystems.
void files_shutdown();   // syscalls.cpp: closes every open file
void modules_shutdown(); // modules.cpp: unloads every module, forced
void io_reset();         // io.cpp
void interleave_reset(); // interleave.cpp
void stats_reset();      // stats.cpp
void trace_reset();      // trace.cpp

} // namespace host::detail
