// Kernel timers: one-shot timer_list records kept in a list ordered by the
// tick at which they fall due, ties in order of arming. The clock runs the
// earliest due timer's function in timer context.
#include <linux/timer.h>

#include "internal.h"

using host::detail::Nanos;

// The platform's headers leave the timer base opaque; a pending timer points
// at this one.
struct tvec_t_base_s {
	int cpu;
};

namespace host::detail
{
namespace
{

constexpr unsigned long timer_magic = 0x4b87ad6e;

tvec_t_base_s base = { 0 };

// Each pending timer keeps its due tick and its sequence in these; a timer
// record has no room of its own for them.
struct Due {
	timer_list *timer;
	std::uint64_t tick, sequence;
};
constexpr int max_pending = 1024;
Due due[max_pending];
int due_count = 0;

int index_of(const timer_list *timer)
{
	for (int i = 0; i < due_count; ++i)
		if (due[i].timer == timer)
			return i;
	return -1;
}

void unlink(timer_list *timer)
{
	int i = index_of(timer);
	if (i >= 0) {
		for (int j = i; j + 1 < due_count; ++j)
			due[j] = due[j + 1];
		--due_count;
	}
	timer->entry.next = timer->entry.prev = nullptr;
	timer->base = nullptr;
}

// A timer whose expiry has passed falls due at the next tick, as the
// kernel's timer wheel runs it at its next turn.
void link(timer_list *timer)
{
	if (due_count == max_pending)
		bug("too many pending timers");
	long ahead = long(timer->expires - jiffies);
	Due d { timer, current_tick() + std::uint64_t(ahead > 0 ? ahead : 1), next_sequence() };
	int i = due_count;
	while (i > 0 && (due[i - 1].tick > d.tick ||
	                 (due[i - 1].tick == d.tick && due[i - 1].sequence > d.sequence))) {
		due[i] = due[i - 1];
		--i;
	}
	due[i] = d;
	++due_count;
	timer->base = &base;
}

// As the kernel did for a timer armed without init_timer: say so once, then
// set it up.
void check_timer(timer_list *timer)
{
	if (timer->magic == timer_magic)
		return;
	++counters().uninitialised_timers;
	timer->magic = timer_magic;
}

// The timer's record or its function lies in [lo, hi).
bool timer_in(const Due &d, std::uintptr_t lo, std::uintptr_t hi)
{
	auto record = std::uintptr_t(d.timer);
	auto fn = std::uintptr_t(d.timer->function);
	return (record >= lo && record < hi) || (fn >= lo && fn < hi);
}

} // namespace

bool timers_next(Nanos *when, std::uint64_t *sequence)
{
	if (due_count == 0)
		return false;
	*when = due[0].tick * tick_length;
	*sequence = due[0].sequence;
	return true;
}

void timers_fire_next()
{
	timer_list *timer = due[0].timer;
	void (*fn)(unsigned long) = timer->function;
	unsigned long data = timer->data;
	unlink(timer);
	++counters().timers_fired;
	IrqScope irq;
	fn(data);
}

int timers_pending()
{
	return due_count;
}

void timers_reset()
{
	while (due_count > 0)
		unlink(due[0].timer);
}

int timers_armed_in(std::uintptr_t lo, std::uintptr_t hi)
{
	int armed = 0;
	for (int i = 0; i < due_count; ++i)
		armed += timer_in(due[i], lo, hi);
	return armed;
}

int timers_forget(std::uintptr_t lo, std::uintptr_t hi)
{
	int forgotten = 0;
	for (int i = due_count - 1; i >= 0; --i) {
		if (timer_in(due[i], lo, hi)) {
			unlink(due[i].timer);
			++forgotten;
		}
	}
	return forgotten;
}

} // namespace host::detail

using namespace host::detail;

extern "C" {

// As the kernel's debug objects do for a timer set up while it is armed:
// report it, and stop the timer before it is set up again, so that it can
// neither fire later nor hide from del_timer.
void init_timer(struct timer_list *timer)
{
	if (timer->magic == timer_magic && timer_pending(timer) && index_of(timer) >= 0) {
		report("ODEBUG: init active (active state 0) object type: timer_list: init_timer on an armed "
		       "timer");
		unlink(timer);
	}
	timer->entry.next = timer->entry.prev = nullptr;
	timer->base = nullptr;
	timer->magic = timer_magic;
	timer->lock.lock = 0;
}

void add_timer(struct timer_list *timer)
{
	if (timer_pending(timer))
		bug("add_timer on a pending timer");
	mod_timer(timer, timer->expires);
}

int mod_timer(struct timer_list *timer, unsigned long expires)
{
	HOST_INTERLEAVE("mod_timer");
	if (!timer->function)
		bug("mod_timer on a timer without a function");
	check_timer(timer);
	if (timer->expires == expires && timer_pending(timer))
		return 1;
	int was_pending = timer_pending(timer);
	if (was_pending)
		unlink(timer);
	timer->expires = expires;
	link(timer);
	return was_pending;
}

int del_timer(struct timer_list *timer)
{
	HOST_INTERLEAVE("del_timer");
	check_timer(timer);
	if (!timer_pending(timer))
		return 0;
	unlink(timer);
	return 1;
}

} // extern "C"
