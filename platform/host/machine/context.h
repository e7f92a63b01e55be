// The CPU's contexts of execution, for cpu.cpp: the scheduler's own (the
// thread that booted the kernel) and one for each task. Exactly one of them
// runs at a time, and these calls hand the CPU from one to another.
//
// Two builds (MICOM_HOST_SCHEDULER): "fibers", every task a fiber on the
// scheduler's thread (context_fiber.cpp), and "threads", every task on an
// OS thread of its own with a baton passed between them (context_thread.cpp),
// kept as the benchmarks' baseline.
#pragma once

namespace host::detail
{

struct Context;

// A context that runs `entry(arg)` when it is first resumed. When `entry`
// returns, the context hands the CPU back to the scheduler for good.
Context *context_create(void (*entry)(void *), void *arg);
// Scheduler: runs the context until it yields or its entry returns.
void context_resume(Context *c);
// The running context: back to the scheduler, until it is resumed again.
void context_yield(Context *c);
// The running context: back to the scheduler, never to be resumed. The
// context and what its stack holds are kept for good.
[[noreturn]] void context_park(Context *c);
// Frees a context whose entry has returned.
void context_release(Context *c);

// The scheduler's thread (set at boot).
void context_boot();
// The calling code runs on the CPU: in the scheduler's context while no
// task runs, or in the running context.
bool context_on_cpu();

// "fibers" or "threads".
const char *context_kind();

} // namespace host::detail
