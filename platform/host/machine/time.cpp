// The clock and its events: virtual time that jumps from event to event, or
// the monotonic clock in real-time mode; actions scheduled in interrupt
// context; the loops that run tasks, timers and actions in order. An idle
// CPU in real-time mode waits for its next event, for actions posted from
// other threads and for input from real devices in one ppoll().
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "internal.h"
#include "scheduler.h"

extern "C" volatile unsigned long jiffies;
volatile unsigned long jiffies = 0;

namespace host::detail
{
namespace
{

struct Clock {
	bool real_time = false;
	Nanos virtual_now = 0;
	Nanos real_start = 0;
	unsigned long initial_jiffies = 0;
	std::uint64_t sequence = 0;
	// Actions by (time, sequence), and records of actions that ran, kept for
	// the next ones.
	using Actions = std::map<std::pair<Nanos, std::uint64_t>, std::function<void()>>;
	Actions actions;
	std::vector<Actions::node_type> spare;

	std::mutex posted_mutex;
	std::vector<std::function<void()>> posted;
	std::atomic<bool> any_posted { false };
	int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); // a post from another thread
};

// Devices an idle CPU waits on at most, besides the posts.
constexpr int max_devices = 16;
// Records of actions kept at most.
constexpr std::size_t spare_most = 64;

Clock &clock()
{
	static Clock *c = new Clock;
	return *c;
}

Nanos monotonic()
{
	timespec ts {};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return Nanos(ts.tv_sec) * 1'000'000'000ull + Nanos(ts.tv_nsec);
}

void update_jiffies()
{
	jiffies = clock().initial_jiffies + (unsigned long)(now() / tick_length);
}

void set_now(Nanos t)
{
	auto &c = clock();
	if (!c.real_time && t > c.virtual_now) {
		totals_time(t - c.virtual_now);
		c.virtual_now = t;
		update_jiffies();
	}
}

void add_action(Nanos when, std::function<void()> action)
{
	auto &c = clock();
	const std::pair key { when, next_sequence() };
	if (c.spare.empty()) {
		c.actions.emplace(key, std::move(action));
		return;
	}
	auto node = std::move(c.spare.back());
	c.spare.pop_back();
	node.key() = key;
	node.mapped() = std::move(action);
	c.actions.insert(std::move(node));
}

void take_posted()
{
	auto &c = clock();
	if (!c.any_posted.load(std::memory_order_acquire))
		return;
	std::vector<std::function<void()>> taken;
	{
		std::lock_guard lock(c.posted_mutex);
		taken.swap(c.posted);
		c.any_posted = false;
	}
	for (auto &action : taken)
		add_action(now(), std::move(action));
}

struct Event {
	Nanos when;
	std::uint64_t sequence;
	bool timer;
};

bool next_event(Event *event)
{
	auto &c = clock();
	bool found = false;
	if (!c.actions.empty()) {
		auto &[key, action] = *c.actions.begin();
		*event = { key.first, key.second, false };
		found = true;
	}
	Nanos when;
	std::uint64_t sequence;
	if (timers_next(&when, &sequence) &&
	    (!found || std::pair { when, sequence } < std::pair { event->when, event->sequence })) {
		*event = { when, sequence, true };
		found = true;
	}
	return found;
}

void fire(const Event &event)
{
	if (event.timer) {
		timers_fire_next();
		return;
	}
	auto &c = clock();
	auto node = c.actions.extract(c.actions.begin());
	{
		IrqScope irq;
		node.mapped()();
	}
	node.mapped() = nullptr;
	if (c.spare.size() < spare_most)
		c.spare.push_back(std::move(node));
}

// Real-time mode: sleeps until `until`, until an action is posted or until
// a device has input, which it reads. True when a device had input or an
// action came.
bool wait_real(Nanos until)
{
	auto &c = clock();
	pollfd set[1 + max_devices];
	set[0] = { c.wake_fd, POLLIN, 0 };
	const int n = 1 + devices_poll_set(set + 1, max_devices);
	const Nanos t = now();
	const Nanos span = until > t && !c.any_posted ? until - t : 0;
	timespec timeout { time_t(span / 1'000'000'000u), long(span % 1'000'000'000u) };
	if (ppoll(set, nfds_t(n), &timeout, nullptr) <= 0)
		return false;
	if (set[0].revents) {
		std::uint64_t count;
		while (::read(c.wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
		}
	}
	return devices_take(set + 1, n - 1) || set[0].revents;
}

enum class Step { ran, idle, limit };

Step step(Nanos deadline, bool may_advance, bool wait_for_posts)
{
	auto &c = clock();
	if (c.real_time)
		update_jiffies();
	take_posted();
	if (cpu_run_next())
		return Step::ran;
	Event event {};
	bool have = next_event(&event);
	if (have && event.when <= now()) {
		fire(event);
		return Step::ran;
	}
	if (c.real_time) {
		// A look at the devices without waiting, when the caller does not
		// wait or nothing could come but input.
		if (!may_advance || (!have && !wait_for_posts))
			return wait_real(now()) ? Step::ran : Step::idle;
		if (now() >= deadline)
			return Step::limit;
		wait_real(have && event.when < deadline ? event.when : deadline);
		return Step::ran;
	}
	if (!may_advance)
		return Step::idle;
	if (!have)
		return Step::idle;
	if (event.when > deadline) {
		set_now(deadline);
		return Step::limit;
	}
	set_now(event.when);
	return Step::ran;
}

Nanos deadline_after(Nanos span)
{
	Nanos t = now();
	return span > ~Nanos(0) - t ? ~Nanos(0) : t + span;
}

void require_scheduler(const char *call)
{
	if (!holds_cpu() || in_task())
		bug(call);
}

} // namespace

Nanos now()
{
	auto &c = clock();
	return c.real_time ? monotonic() - c.real_start : c.virtual_now;
}

std::uint64_t current_tick()
{
	return now() / tick_length;
}

std::uint64_t next_sequence()
{
	return ++clock().sequence;
}

void clock_advance_to(Nanos t)
{
	set_now(t);
}

void time_boot(const BootOptions &options)
{
	auto &c = clock();
	c.real_time = options.real_time;
	c.virtual_now = 0;
	c.real_start = monotonic();
	c.initial_jiffies = options.initial_jiffies;
	c.sequence = 0;
	c.actions.clear();
	{
		std::lock_guard lock(c.posted_mutex);
		c.posted.clear();
		c.any_posted = false;
	}
	update_jiffies();
}

void time_shutdown()
{
	auto &c = clock();
	c.actions.clear();
	std::lock_guard lock(c.posted_mutex);
	c.posted.clear();
	c.any_posted = false;
}

void run_loop(Nanos limit, const std::function<bool()> &done, bool wait_for_posts)
{
	Nanos deadline = deadline_after(limit);
	while (!done()) {
		if (step(deadline, true, wait_for_posts) != Step::ran)
			return;
	}
}

} // namespace host::detail

namespace host
{

using detail::clock;
using detail::cpu_any_sleeping;
using detail::deadline_after;
using detail::next_sequence;
using detail::require_scheduler;
using detail::set_now;
using detail::step;
using detail::Step;

Nanos now()
{
	return detail::now();
}

unsigned long jiffies_now()
{
	return jiffies;
}

void at(Nanos when, std::function<void()> action)
{
	Nanos t = now();
	detail::add_action(when < t ? t : when, std::move(action));
}

void post(std::function<void()> action)
{
	auto &c = clock();
	{
		std::lock_guard lock(c.posted_mutex);
		c.posted.push_back(std::move(action));
		c.any_posted.store(true, std::memory_order_release);
	}
	if (!detail::holds_cpu()) {
		const std::uint64_t one = 1;
		while (::write(c.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
		}
	}
}

void run_pending()
{
	require_scheduler("run_pending inside a task");
	while (step(now(), false, false) == Step::ran) {
	}
}

void advance(Nanos span)
{
	require_scheduler("advance inside a task");
	Nanos deadline = deadline_after(span);
	for (;;) {
		Step s = step(deadline, true, true);
		if (s == Step::ran)
			continue;
		if (s == Step::idle)
			set_now(deadline);
		if (!clock().real_time || now() >= deadline)
			break;
	}
	run_pending();
}

bool run_until(const std::function<bool()> &done, Nanos limit)
{
	require_scheduler("run_until inside a task");
	detail::run_loop(limit, done, true);
	return done();
}

bool run_until_idle(Nanos limit)
{
	require_scheduler("run_until_idle inside a task");
	Nanos deadline = deadline_after(limit);
	for (;;) {
		Step s = step(deadline, true, false);
		if (s == Step::idle)
			return !cpu_any_sleeping();
		if (s == Step::limit)
			return false;
	}
}

} // namespace host
