// The interleaving hook: called at the platform calls of process context,
// never nested in itself.
#include <utility>

#include "host/interleave.h"
#include "host/task.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{

// Runs an installed hook before and after platform calls, and lets it push virtual time to the
// next timer. set_hook fills one shared state, interleave_point reads it, and interleave_armed
// repeats its `armed` flag outside this file's private state.
bool interleave_armed = false;

namespace
{

struct Interleave {
	host::interleave::Hook hook;
	bool armed = false;
	bool running = false;
};

Interleave &state()
{
	static auto *s = new Interleave;
	return *s;
}

} // namespace

void interleave_point(const char *call, bool after)
{
	auto &s = state();
	if (!s.armed || s.running || !host::in_task() || in_irq())
		return;
	// Platform calls made by the hook itself return at the test above while this is set.
	s.running = true;
	s.hook(call, after ? host::interleave::Phase::after : host::interleave::Phase::before);
	s.running = false;
}

void interleave_reset()
{
	auto &s = state();
	s.hook = nullptr;
	s.armed = false;
	interleave_armed = false;
	s.running = false;
}

} // namespace host::detail

namespace host::interleave
{

void set_hook(Hook hook)
{
	auto &s = detail::state();
	s.armed = bool(hook);
	detail::interleave_armed = s.armed;
	s.hook = std::move(hook);
}

bool expire_next_timer()
{
	detail::Nanos when;
	std::uint64_t sequence;
	if (!detail::timers_next(&when, &sequence))
		return false;
	detail::clock_advance_to(when);
	// Timers due at the same moment fire together; one set for later stays pending.
	while (detail::timers_next(&when, &sequence) && when <= detail::now())
		detail::timers_fire_next();
	return true;
}

int pending_timers()
{
	return detail::timers_pending();
}

} // namespace host::interleave
