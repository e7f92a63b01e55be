// The one simulated CPU: tasks as process contexts, exactly one context
// running kernel code at a time, interrupt context, schedule() and signals.
//
// The scheduler (the thread that booted the kernel) resumes a task and gets
// the CPU back when the task sleeps in schedule() or ends; how a task's
// context is made and switched to is context.h's. Interrupt actions and timer
// functions run in the scheduler's context between tasks, or nested inside a
// task's call (a port that answers while it is being written).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "context.h"
#include "host/task.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
struct Task;
}

// The kernel's view of a process: the platform's headers leave it opaque.
struct task_struct {
	host::detail::Task *task;
};

namespace host::detail
{

constexpr long task_running = 0, task_interruptible = 1;

// After this many schedule() calls of a killed task that do not let it end,
// the task is given up for lost.
constexpr unsigned kill_patience = 1000;

struct Task {
	TaskId id = 0;
	std::string name;
	Cred cred;
	std::function<void()> body;
	task_struct kernel_view { this };
	Context *context = nullptr; // until the task ends

	long state = task_running;
	bool queued = false;   // on the run queue
	bool sleeping = false; // gave the CPU away in schedule()
	bool finished = false;
	bool lost = false;     // killed but never ended: parked for good
	bool detached = false; // its record goes when it ends
	bool sigpending = false, killed = false;
	int syscall_depth = 0;
	unsigned kill_schedules = 0;
	Nanos started_at = 0, finished_at = 0;
	std::exception_ptr error;
};

namespace
{

// Tasks in the order they became runnable, in storage that is kept.
class RunQueue
{
public:
	bool empty() const
	{
		return count_ == 0;
	}
	void push_back(Task *t)
	{
		if (count_ == ring_.size())
			grow();
		ring_[(head_ + count_++) % ring_.size()] = t;
	}
	Task *pop_front()
	{
		Task *t = ring_[head_];
		head_ = (head_ + 1) % ring_.size();
		--count_;
		return t;
	}
	void clear()
	{
		head_ = count_ = 0;
	}

private:
	void grow()
	{
		std::vector<Task *> bigger(ring_.empty() ? 8 : 2 * ring_.size());
		for (std::size_t i = 0; i < count_; ++i)
			bigger[i] = ring_[(head_ + i) % ring_.size()];
		ring_.swap(bigger);
		head_ = 0;
	}

	std::vector<Task *> ring_;
	std::size_t head_ = 0, count_ = 0;
};

using Tasks = std::map<TaskId, std::unique_ptr<Task>>;

struct Cpu {
	Task *running = nullptr; // null: the scheduler's own context runs
	RunQueue run_queue;
	Tasks tasks;
	// Records of tasks that nobody asks after any more, kept for new tasks.
	std::vector<Tasks::node_type> spare;
	TaskId next_id = 1;
	int irq_depth = 0;
};

constexpr std::size_t spare_most = 16;

// Never destroyed: parked tasks keep their contexts when the program ends.
Cpu *const the_cpu = new Cpu;

Cpu &cpu()
{
	return *the_cpu;
}

// Tasks that were killed and never ended keep their context parked for good.
std::vector<Task *> &lost_tasks()
{
	static auto *lost = new std::vector<Task *>;
	return *lost;
}

Task *this_task()
{
	return cpu().running;
}

task_struct idle_task { nullptr };

Task *find(TaskId id)
{
	auto it = cpu().tasks.find(id);
	return it == cpu().tasks.end() ? nullptr : it->second.get();
}

void enqueue(Task *t)
{
	t->queued = true;
	cpu().run_queue.push_back(t);
}

// A record for a new task, under the next id.
Task *add_task()
{
	auto &c = cpu();
	const TaskId id = c.next_id++;
	Task *t;
	if (c.spare.empty()) {
		auto record = std::make_unique<Task>();
		t = record.get();
		c.tasks.emplace(id, std::move(record));
	} else {
		auto node = std::move(c.spare.back());
		c.spare.pop_back();
		t = node.mapped().get();
		sanitizer_unpoison(&t->kernel_view, sizeof t->kernel_view);
		node.key() = id;
		c.tasks.insert(std::move(node));
	}
	t->id = id;
	return t;
}

// A task that has ended, and that nobody asks after any more. Its record is
// made anew for the next task; meanwhile the kernel's view of it is
// poisoned, so that a module that kept `current` is found using it.
void forget_task(TaskId id)
{
	auto &c = cpu();
	auto node = c.tasks.extract(id);
	if (!node || c.spare.size() >= spare_most)
		return;
	Task *t = node.mapped().get();
	std::destroy_at(t);
	std::construct_at(t);
	sanitizer_poison(&t->kernel_view, sizeof t->kernel_view);
	c.spare.push_back(std::move(node));
}

// Task side: give the CPU back to the scheduler; for good when the task is
// lost.
void give_back(Task *t, bool for_good)
{
	if (for_good)
		context_park(t->context);
	context_yield(t->context);
}

// The task's first and only entry: its body, in its own context.
void task_main(void *arg)
{
	auto *t = static_cast<Task *>(arg);
	t->started_at = now();
	try {
		if (!t->killed) // a task killed before it ran never runs
			t->body();
	} catch (...) {
		t->error = std::current_exception();
	}
	t->body = nullptr;
	t->finished = true;
	t->finished_at = now();
}

// Scheduler side: run `t` until it sleeps or ends. The context of a task
// that has ended serves the next one.
void resume(Task *t)
{
	cpu().running = t;
	context_resume(t->context);
	cpu().running = nullptr;
	if (t->finished) {
		context_release(t->context);
		t->context = nullptr;
	}
}

void require_scheduler(const char *call)
{
	if (this_task())
		bug(call);
}

} // namespace

void cpu_boot()
{
	context_boot();
	cpu().next_id = 1;
	cpu().irq_depth = 0;
}

bool cpu_run_next()
{
	auto &c = cpu();
	if (c.run_queue.empty())
		return false;
	Task *t = c.run_queue.pop_front();
	t->queued = false;
	resume(t);
	auto error = std::exchange(t->error, nullptr);
	if (t->finished && t->detached)
		forget_task(t->id);
	if (error)
		std::rethrow_exception(error);
	return true;
}

bool cpu_runnable()
{
	return !cpu().run_queue.empty();
}

bool cpu_any_sleeping()
{
	for (auto &[id, t] : cpu().tasks)
		if (!t->finished)
			return true;
	return false;
}

// A killed task runs on only to the end of its system call, so that the
// kernel code it is in finishes; it never returns to its body (whose state
// may be gone). Its context then stays parked for good.
void cpu_kill_all()
{
	auto &c = cpu();
	for (auto &[id, t] : c.tasks) {
		if (t->finished || t->lost)
			continue;
		t->killed = true;
		t->sigpending = true;
		if (t->sleeping) {
			t->sleeping = false;
			t->state = task_running;
			enqueue(t.get());
		}
	}
	while (!c.run_queue.empty()) {
		try {
			cpu_run_next();
		} catch (...) {
		}
	}
	for (auto &[id, t] : c.tasks)
		if (!t->finished || t->lost)
			lost_tasks().push_back(t.release()); // its context is parked for good
	c.tasks.clear();
	c.run_queue.clear();
}

bool holds_cpu()
{
	return context_on_cpu();
}

IrqScope::IrqScope()
{
	++cpu().irq_depth;
}

IrqScope::~IrqScope()
{
	--cpu().irq_depth;
}

bool in_irq()
{
	return cpu().irq_depth > 0;
}

void bug(const char *what)
{
	std::fprintf(stderr, "host kernel BUG: %s\n", what);
	std::fflush(stderr);
	std::abort();
}

int wake_task(task_struct *ts, unsigned mode)
{
	Task *t = ts ? ts->task : nullptr;
	if (!t || t->finished || !(t->state & long(mode)))
		return 0;
	t->state = task_running;
	if (t->sleeping) {
		t->sleeping = false;
		enqueue(t);
	}
	return 1;
}

unsigned current_uid()
{
	return this_task() ? this_task()->cred.uid : 0;
}

unsigned current_gid()
{
	return this_task() ? this_task()->cred.gid : 0;
}

bool current_killed()
{
	return this_task() && this_task()->killed;
}

void task_call(void (*fn)(void *), void *context)
{
	Task *t = this_task();
	if (in_irq())
		bug("a system call from interrupt context");
	++t->syscall_depth;
	fn(context);
	if (--t->syscall_depth > 0)
		return;
	if (t->killed) {
		t->lost = true;
		give_back(t, true);
	}
	t->sigpending = false;
}

bool spawned_call(const char *name, std::function<void()> call, Cred cred)
{
	if (!holds_cpu())
		bug("a system call from a thread that does not hold the CPU");
	auto id = spawn([call = std::move(call)] { process_call("", call); }, cred, name);
	if (!run_task(id))
		return false;
	forget_task(id);
	return true;
}

task_struct *cpu_current()
{
	return this_task() ? &this_task()->kernel_view : &idle_task;
}

void cpu_set_state(long state)
{
	if (this_task() && !in_irq())
		this_task()->state = state;
}

bool cpu_signal_pending(const task_struct *p)
{
	return p && p->task && p->task->sigpending;
}

void cpu_schedule()
{
	Task *t = this_task();
	if (!t)
		bug("schedule() outside process context");
	if (in_irq())
		bug("scheduling while atomic (schedule() in interrupt context)");
	++counters().schedules;
	if (t->killed) {
		t->state = task_running;
		if (++t->kill_schedules > kill_patience) {
			t->lost = true;
			give_back(t, true);
		}
		return;
	}
	if (t->state == task_running)
		return;
	if (t->state == task_interruptible && t->sigpending) {
		t->state = task_running;
		return;
	}
	t->sleeping = true;
	give_back(t, false);
}

int WaitList::wait(const std::function<bool()> &done)
{
	task_struct *self = cpu_current();
	if (!self->task || in_irq())
		bug("a wait outside process context");
	sleepers_.push_back(self);
	int result = 0;
	for (;;) {
		cpu_set_state(task_interruptible);
		if (done())
			break;
		if (cpu_signal_pending(self)) {
			result = -EINTR;
			break;
		}
		cpu_schedule();
	}
	cpu_set_state(task_running);
	sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), self));
	return result;
}

void WaitList::wake_all()
{
	for (task_struct *t : sleepers_)
		wake_task(t, task_interruptible);
}

} // namespace host::detail

namespace host
{

TaskId spawn(std::function<void()> body, Cred cred, std::string name)
{
	if (!booted())
		detail::bug("spawn before boot");
	detail::Task *t = detail::add_task();
	t->name = std::move(name);
	t->cred = cred;
	t->body = std::move(body);
	t->context = detail::context_create(detail::task_main, t);
	detail::enqueue(t);
	return t->id;
}

bool run_task(TaskId task, Nanos limit)
{
	detail::require_scheduler("run_task inside a task");
	auto done = [task] {
		auto *t = detail::find(task);
		return !t || t->finished;
	};
	detail::run_loop(limit, done, true);
	auto *t = detail::find(task);
	return t && t->finished && !t->lost;
}

void detach(TaskId task)
{
	auto *t = detail::find(task);
	if (!t)
		return;
	if (t->finished && !t->lost)
		detail::forget_task(task);
	else
		t->detached = true;
}

bool task_finished(TaskId task)
{
	auto *t = detail::find(task);
	return t && t->finished && !t->lost;
}

bool task_sleeping(TaskId task)
{
	auto *t = detail::find(task);
	return t && t->sleeping;
}

void send_signal(TaskId task)
{
	auto *t = detail::find(task);
	if (!t || t->finished || t->syscall_depth == 0)
		return; // taken in user space: no system call sees it
	t->sigpending = true;
	detail::wake_task(&t->kernel_view, detail::task_interruptible);
}

Nanos task_started_at(TaskId task)
{
	auto *t = detail::find(task);
	return t ? t->started_at : 0;
}

Nanos task_finished_at(TaskId task)
{
	auto *t = detail::find(task);
	return t ? t->finished_at : 0;
}

bool run_as(Cred cred, std::function<void()> body)
{
	detail::require_scheduler("run_as inside a task");
	const TaskId id = spawn(std::move(body), cred, "run_as");
	if (!run_task(id))
		return false;
	detail::forget_task(id);
	return true;
}

TaskId current_task()
{
	return detail::this_task() ? detail::this_task()->id : -1;
}

bool in_task()
{
	return detail::this_task() != nullptr;
}

} // namespace host
