// Processes: a task runs a body in process context with a uid. Exactly one
// context runs kernel code at a time; a task gives way only when it sleeps.
#pragma once

#include <functional>
#include <string>

#include "host/kernel.h"

namespace host
{

using TaskId = int;

struct Cred {
	unsigned uid = 0;
	unsigned gid = 0;
};

// Creates a runnable task; it first runs when the CPU is next free
// (run_pending, advance, run_task, ...).
TaskId spawn(std::function<void()> body, Cred cred = {}, std::string name = "task");

// Runs until the task has finished, advancing virtual time as needed.
// Returns false (and leaves the task asleep) when every task sleeps and
// nothing is scheduled that could wake it: a hang, or when `limit` passed.
// In real-time mode an idle CPU waits for posted actions until the limit.
// An exception that escapes a task's body is thrown again from here.
bool run_task(TaskId task, Nanos limit = 3600ull * 1'000'000'000ull);

// Forgets the task once it has ended (at once if it has): a task that
// nobody asks after keeps no record. task_finished and the like then no
// longer know it, and a signal to it is lost.
void detach(TaskId task);

bool task_finished(TaskId task);
bool task_sleeping(TaskId task);

// Sends a signal to a task: signal_pending() holds for it from now on until
// it returns to user space (its body's current system call ends), and a
// sleeping interruptible task is woken. A task that is not inside a system
// call (not yet started, or between calls) takes the signal in user space,
// and no system call of it sees it.
void send_signal(TaskId task);

// The virtual time at which the task started and ended.
Nanos task_started_at(TaskId task);
Nanos task_finished_at(TaskId task);

// Convenience: runs `body` as a new task to its end and returns whether it
// finished (false: it hung).
bool run_as(Cred cred, std::function<void()> body);

// Inside a task: the current task, and whether code runs in a task at all.
TaskId current_task();
bool in_task();

} // namespace host
