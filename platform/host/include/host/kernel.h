// The host kernel: a user-space stand-in of the Linux kernel that runs the
// module. One simulated CPU, no preemption, virtual time by default.
//
// This is the user-side and board-side API: tests, the board and tools use it
// the way user space, a line discipline or the slave would. It never exposes
// the kernel's own records (those live behind platform/include).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host
{

// Virtual nanoseconds since boot (or real ones in real-time mode).
using Nanos = std::uint64_t;

constexpr int HZ = 100;
constexpr Nanos tick_ns = 1'000'000'000ull / HZ;

struct BootOptions {
	// Real-time mode: time follows the monotonic clock, sleeping is real and
	// events may be posted from other threads (tools on a real line).
	bool real_time = false;
	// The tick counter at boot (the kernel starts it 5 minutes before its
	// wrap, (unsigned long)(unsigned int)(-300 * HZ), to shake out wrap bugs).
	unsigned long initial_jiffies = 0;
};

// Starts a fresh kernel: time 0, jiffies `initial_jiffies`, an empty /proc
// with /proc/driver, no modules, no ports, no input devices, no faults armed,
// counters at zero. Booting a booted kernel shuts it down first.
void boot(const BootOptions &options = {});

// Kills every task (each gets a signal that cannot be ignored and ends its
// system call), closes every file, unloads every module (forced), removes
// every port and forgets all state.
void shutdown();

bool booted();

// How this build runs its tasks: "fibers" (the default) or "threads" (each
// task on an OS thread of its own, the benchmarks' baseline).
const char *scheduler();

// The present time and the tick counter.
Nanos now();
unsigned long jiffies_now();

// Runs an action in interrupt context at virtual time `when` (or at once if
// that has passed). Actions at the same time run in the order they were posted.
void at(Nanos when, std::function<void()> action);

// From any thread: runs the action in interrupt context as soon as the CPU is
// free and a run call (run_pending, advance, run_task, ...) is running; in
// real-time mode it wakes a CPU that sleeps until its next event.
void post(std::function<void()> action);

// Real-time mode: input from a real device (a serial line, a
// pseudo-terminal), whose descriptor must not block. The kernel reads what
// the device has and hands it to `on_input` in interrupt context, as the
// device's receive interrupt: an idle CPU waits on every device's descriptor
// and on its next event at once. A device is read until it ends or fails,
// or until it is removed. Returns the device's number for remove_device.
using InputFn = std::function<void(const std::uint8_t *bytes, std::size_t count)>;
int add_device(int fd, InputFn on_input);
// Real-time mode: a descriptor that the idle CPU waits on beside the
// devices, whose input its owner takes itself (a channel of requests, a
// terminal): `on_ready` runs in interrupt context whenever the descriptor is
// readable or has hung up, so it runs again until the owner has taken what is
// there or removed the device. Returns its number for remove_device.
int add_ready_device(int fd, std::function<void()> on_ready);
// Stops reading the device; harmless for a device already removed.
void remove_device(int device);

// Runs everything that can run now (tasks that are runnable, events that are
// due) without advancing time.
void run_pending();

// Advances time by `span`, running tasks, timers and events on the way.
void advance(Nanos span);

// Runs tasks and events until `done` holds, `limit` has passed, or (in
// virtual time) nothing is left that could happen. In real-time mode an idle
// CPU waits meanwhile for its next event, for posts and for the devices.
// Returns whether `done` holds.
bool run_until(const std::function<bool()> &done, Nanos limit = 3600ull * 1'000'000'000ull);

// Advances time until no task is runnable and nothing is scheduled, or
// `limit` has passed. Returns true when every task has ended; false when the
// limit was reached or tasks are left asleep with nothing scheduled that
// could wake them (a hang).
//
// The run calls (run_pending, advance, run_until, run_until_idle, run_task,
// run_as) are made from the thread that booted the kernel, outside any task.
bool run_until_idle(Nanos limit = 3600ull * 1'000'000'000ull);

} // namespace host
