// Virtual time, timers, wait queues and signals, through a module that waits
// on its queue with a timer as a driver's reply wait does.
#include <chrono>
#include <climits>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/reports.h"
#include "host/serio.h"
#include "host/stats.h"
#include "probes.h"

namespace
{

using host::tick_ns;

TEST(Clock, ActionsRunInOrderOfTimeThenOfPosting)
{
	host::boot();
	std::vector<std::string> order;
	host::at(3 * tick_ns, [&] { order.push_back("c at 3"); });
	host::at(tick_ns, [&] { order.push_back("a at 1 (" + std::to_string(host::jiffies_now()) + ")"); });
	host::at(3 * tick_ns, [&] { order.push_back("d at 3"); });
	host::at(tick_ns / 2, [&] {
		order.push_back("b at 0.5");
		host::at(0, [&] { order.push_back("e in the past, at once"); });
	});
	EXPECT_TRUE(host::run_until_idle());
	EXPECT_EQ(order, (std::vector<std::string> { "b at 0.5", "e in the past, at once", "a at 1 (1)",
	                                             "c at 3", "d at 3" }));
	EXPECT_EQ(host::now(), 3 * tick_ns);
	host::advance(tick_ns / 2);
	EXPECT_EQ(host::now(), 3 * tick_ns + tick_ns / 2);
	EXPECT_EQ(host::jiffies_now(), 3u);
	host::shutdown();
}

class Line : public probe::Kernel
{
protected:
	void SetUp() override
	{
		probe::Kernel::SetUp();
		load("probe_line");
		line = probe::symbol<probe::LineControl>("probe_line");
		wake = reinterpret_cast<void (*)(int)>(probe::symbol<void>("probe_line_wake"));
		arm = reinterpret_cast<int (*)(int, unsigned long)>(probe::symbol<void>("probe_timer_arm"));
		cancel = reinterpret_cast<int (*)(int)>(probe::symbol<void>("probe_timer_cancel"));
		port.plug();
		ASSERT_TRUE(port.bound());
	}

	// A reader of driver/line, started and run until it sleeps.
	host::TaskId start_reader(std::string *text)
	{
		const auto task =
		        host::spawn([text] { *text = host::user::read_all("/proc/driver/line").bytes; });
		host::run_pending();
		return task;
	}

	std::vector<int> fired() const
	{
		return { line->fired, line->fired + line->fired_count };
	}

	host::SerioPort port { host::serio_type(host::SERIO_CLASS_RS232, 0, 0, 0x99), "line0",
		               "probe/line0" };
	probe::LineControl *line = nullptr;
	void (*wake)(int) = nullptr;
	int (*arm)(int, unsigned long) = nullptr;
	int (*cancel)(int) = nullptr;
};

TEST_F(Line, HundredTickWaitEndsAtItsTimerInVirtualTime)
{
	const auto wall = std::chrono::steady_clock::now();
	EXPECT_EQ(host::user::read_all("/proc/driver/line").bytes, "expired 100\n");
	const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
	        std::chrono::steady_clock::now() - wall);
	std::printf("a 100-tick wait took %lld us of wall time\n", static_cast<long long>(spent.count()));
	EXPECT_EQ(host::jiffies_now(), 100u);
	EXPECT_EQ(host::stats::counters().timers_fired, 1u);
}

TEST_F(Line, WakeUpFromInterruptEndsTheWaitOfEverySleeper)
{
	std::string first, second;
	const auto a = start_reader(&first);
	const auto b = start_reader(&second);
	ASSERT_TRUE(host::task_sleeping(a) && host::task_sleeping(b));
	host::at(30 * tick_ns, [this] { wake(0); }); // a wake-up that ends nothing: both sleep again
	host::at(37 * tick_ns, [this] { wake(1); });
	ASSERT_TRUE(host::run_task(a));
	ASSERT_TRUE(host::run_task(b));
	EXPECT_EQ(first, "done 37\n");
	EXPECT_EQ(second, "done 37\n");
}

TEST_F(Line, ByteThatArrivesWhileTheQueryIsWrittenIsNotLost)
{
	// The answer comes during the write, between prepare_to_wait and schedule.
	port.set_write([this](std::uint8_t b) {
		port.receive(b);
		return 0;
	});
	line->mode = 1;
	EXPECT_EQ(host::user::read_all("/proc/driver/line").bytes, "woke 0\n");
	EXPECT_EQ(line->last, 'W');
}

TEST_F(Line, SleepWithNothingToWakeItIsAHang)
{
	line->mode = 1; // the written byte is never answered
	std::string text;
	const auto task = host::spawn([&] { text = host::user::read_all("/proc/driver/line").bytes; });
	EXPECT_FALSE(host::run_task(task));
	EXPECT_TRUE(host::task_sleeping(task));
	EXPECT_FALSE(host::run_until_idle());
	host::send_signal(task); // an interruptible sleeper does not stay asleep
	EXPECT_TRUE(host::run_task(task));
	EXPECT_EQ(text, "woke 0\n");
}

TEST_F(Line, SignalEndsTheWaitAndLastsForOneSystemCall)
{
	line->wait_ticks = 1000;
	std::vector<std::string> texts;
	const auto task = host::spawn([&] {
		texts.push_back(host::user::read_all("/proc/driver/line").bytes);
		line->wait_ticks = 5;
		texts.push_back(host::user::read_all("/proc/driver/line").bytes);
	});
	host::advance(10 * tick_ns);
	host::send_signal(task);
	ASSERT_TRUE(host::run_task(task));
	EXPECT_EQ(texts, (std::vector<std::string> { "signal 10\n", "expired 5\n" }));
}

TEST_F(Line, SignalOutsideASystemCallIsTakenInUserSpace)
{
	line->wait_ticks = 3;
	std::string text;
	const auto task = host::spawn([&] { text = host::user::read_all("/proc/driver/line").bytes; });
	host::send_signal(task); // not started yet
	ASSERT_TRUE(host::run_task(task));
	EXPECT_EQ(text, "expired 3\n");
}

TEST_F(Line, TimersFireInOrderOfExpiryThenOfArming)
{
	EXPECT_EQ(arm(0, 5), 0);
	EXPECT_EQ(arm(1, 3), 0);
	EXPECT_EQ(arm(2, 5), 0);
	EXPECT_EQ(arm(3, 0), 0); // already due: the next tick
	EXPECT_EQ(arm(4, 9), 0);
	EXPECT_EQ(arm(4, 2), 1); // re-armed while pending
	host::advance(4 * tick_ns);
	EXPECT_EQ(fired(), (std::vector<int> { 3, 4, 1 }));
	EXPECT_EQ(cancel(1), 0); // harmless after expiry
	EXPECT_EQ(cancel(2), 1);
	EXPECT_TRUE(host::run_until_idle());
	EXPECT_EQ(fired(), (std::vector<int> { 3, 4, 1, 0 }));
	EXPECT_EQ(host::jiffies_now(), 5u);
}

// Debug objects' check: a timer set up again while armed is reported and
// stopped; one set up again after it fired or was stopped is not.
TEST_F(Line, SettingUpAnArmedTimerIsReportedAndStopsIt)
{
	auto setup = reinterpret_cast<void (*)(int)>(probe::symbol<void>("probe_timer_setup"));
	arm(0, 5);
	arm(1, 2);
	host::advance(3 * tick_ns);
	setup(1); // fired
	arm(2, 1);
	cancel(2);
	setup(2); // stopped
	EXPECT_TRUE(host::reports::take().empty());

	setup(0);
	const auto reports = host::reports::take();
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_NE(reports[0].find("ODEBUG: init active"), std::string::npos) << reports[0];
	EXPECT_EQ(cancel(0), 0); // neither pending nor still to fire
	EXPECT_TRUE(host::run_until_idle());
	EXPECT_EQ(fired(), (std::vector<int> { 1 }));
}

TEST(Wrap, TimersFallDueAcrossTheWrapOfJiffies)
{
	host::boot({ .real_time = false, .initial_jiffies = ULONG_MAX - 2 });
	ASSERT_EQ(host::modules::insmod("probe_line"), 0);
	auto *line = probe::symbol<probe::LineControl>("probe_line");
	auto arm = reinterpret_cast<int (*)(int, unsigned long)>(probe::symbol<void>("probe_timer_arm"));
	arm(0, 5);
	arm(1, 2);
	host::advance(4 * tick_ns);
	EXPECT_EQ(line->fired_count, 1);
	host::advance(tick_ns);
	EXPECT_EQ(line->fired_count, 2);
	EXPECT_EQ(host::jiffies_now(), 2u);
	host::shutdown();
}

TEST(RealTime, PostedActionWakesTheSleepingCpu)
{
	host::boot({ .real_time = true });
	bool ran = false;
	std::thread poster([&] { host::post([&] { ran = true; }); });
	const auto task = host::spawn([] {});
	EXPECT_TRUE(host::run_task(task));
	poster.join();
	host::advance(tick_ns);
	EXPECT_TRUE(ran);
	EXPECT_GE(host::now(), tick_ns);
	host::shutdown();
}

// A device's input ends the idle CPU's wait when it comes, not at the wait's
// end; once the device is removed nothing of it is read.
TEST(RealTime, DeviceInputWakesTheIdleCpu)
{
	host::boot({ .real_time = true });
	int line[2]; // a device that does not block: [0] its side, [1] the far end
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, line), 0);
	std::string got;
	host::Nanos at = 0;
	const int device = host::add_device(line[0], [&](const std::uint8_t *bytes, std::size_t count) {
		got.append(reinterpret_cast<const char *>(bytes), count);
		at = host::now();
	});
	const host::Nanos start = host::now();
	std::thread writer([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		EXPECT_EQ(::write(line[1], "ab", 2), 2);
	});
	host::advance(300'000'000); // ends when its 300 ms have passed
	writer.join();
	EXPECT_EQ(got, "ab");
	EXPECT_LT(at - start, 200'000'000u);

	host::remove_device(device);
	ASSERT_EQ(::write(line[1], "c", 1), 1);
	host::advance(tick_ns);
	EXPECT_EQ(got, "ab");
	host::shutdown();
	::close(line[0]);
	::close(line[1]);
}

// A ready device is called while its descriptor has input, until its owner
// has taken it, and the run that waits for what it brings ends with it.
TEST(RealTime, ReadyDeviceIsCalledUntilItsInputIsTaken)
{
	host::boot({ .real_time = true });
	int line[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, line), 0);
	std::string got;
	int calls = 0;
	const int device = host::add_ready_device(line[0], [&] {
		calls++;
		char c;
		if (::read(line[0], &c, 1) == 1) // a byte a call: the rest is left for the next
			got += c;
	});
	const host::Nanos start = host::now();
	std::thread writer([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		EXPECT_EQ(::write(line[1], "ab", 2), 2);
	});
	EXPECT_TRUE(host::run_until([&] { return got == "ab"; }, 2'000'000'000));
	writer.join();
	EXPECT_LT(host::now() - start, 1'000'000'000u);
	EXPECT_EQ(calls, 2);

	host::remove_device(device);
	ASSERT_EQ(::write(line[1], "c", 1), 1);
	EXPECT_FALSE(host::run_until([&] { return got != "ab"; }, 2 * tick_ns));
	EXPECT_EQ(calls, 2);
	host::shutdown();
	::close(line[0]);
	::close(line[1]);
}

// In virtual time a run until a condition moves on from event to event, and
// stops when nothing is left to happen.
TEST(Clock, RunUntilStopsWithItsConditionOrWhenNothingIsLeft)
{
	host::boot();
	bool fired = false;
	host::at(5 * tick_ns, [&] { fired = true; });
	host::at(9 * tick_ns, [] {});
	EXPECT_TRUE(host::run_until([&] { return fired; }));
	EXPECT_EQ(host::now(), 5 * tick_ns);
	EXPECT_FALSE(host::run_until([] { return false; }));
	EXPECT_EQ(host::now(), 9 * tick_ns);
	host::shutdown();
}

// A detached task runs as any other, and its record goes when it ends.
TEST(Tasks, DetachedTaskIsForgottenWhenItEnds)
{
	host::boot();
	int ran = 0;
	const auto kept = host::spawn([&] { ran++; });
	const auto forgotten = host::spawn([&] { ran++; });
	host::detach(forgotten);
	host::run_pending();
	EXPECT_EQ(ran, 2);
	EXPECT_TRUE(host::task_finished(kept));
	EXPECT_FALSE(host::task_finished(forgotten));
	EXPECT_EQ(host::task_finished_at(forgotten), 0u);
	host::detach(kept); // ended already: gone at once
	EXPECT_FALSE(host::task_finished(kept));
	host::shutdown();
}

TEST(Shutdown, EndsTheWaitOfASleeperWithoutGoingBackToItsBody)
{
	host::boot();
	ASSERT_EQ(host::modules::insmod("probe_line"), 0);
	host::SerioPort port(host::serio_type(host::SERIO_CLASS_RS232, 0, 0, 0x99), "line0", "probe/line0");
	port.plug();
	auto returned = std::make_shared<bool>(false);
	const auto task = host::spawn([returned] {
		host::user::read_all("/proc/driver/line");
		*returned = true;
	});
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(task));
	host::spawn([returned] { *returned = true; }); // killed before it runs
	host::shutdown(); // the reader is killed: its wait ends, its file is closed, the module goes
	EXPECT_FALSE(*returned);
	host::boot();
	EXPECT_EQ(host::modules::insmod("probe_line"), 0);
	host::shutdown();
}

} // namespace
