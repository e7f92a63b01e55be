// The port goes while readers wait for the slave: every wait ends as on an
// expiry, nothing more goes to the line, and no timer of the module is left
// armed for a later bind or for an unloaded module to meet.
#include <gtest/gtest.h>

#include "host/interleave.h"
#include "host/kernel.h"
#include "host/stats.h"
#include "host/task.h"
#include "micom.h"

namespace
{

using test::frame;
using test::to_hex;

struct Waiter {
	const char *path;
	unsigned long ticks;      // the reader's timeout
	const char *first, *next; // what two readers show without an answer, in turn
};

void PrintTo(const Waiter &w, std::ostream *os)
{
	*os << w.path;
}

const std::string no_lock_code(10, '\0');

const Waiter waiters[] = {
	{ "/proc/driver/charger", 2, "-1:Unknown\n", "2:Unknown\n" },
	{ "/proc/driver/power", 2, "0:ON  :X:UNKNOWN\n", "0:ON  :X:UNKNOWN\n" },
	{ "/proc/driver/keeloq", 100, no_lock_code.c_str(), no_lock_code.c_str() },
};

class Unbind : public test::Micom, public ::testing::WithParamInterface<Waiter>
{
protected:
	struct Read {
		host::TaskId task;
		std::string text;
	};
	// Starts a reader of the file and runs it until it sleeps.
	std::unique_ptr<Read> start()
	{
		auto r = std::make_unique<Read>();
		Read *raw = r.get();
		const std::string path = GetParam().path;
		raw->task = host::spawn([raw, path] { raw->text = host::user::read_all(path).bytes; });
		host::run_pending();
		return r;
	}
	static bool finish(const Read &r)
	{
		return host::run_task(r.task, host::tick_ns * 1000);
	}
	static host::Nanos took(const Read &r)
	{
		return host::task_finished_at(r.task) - host::task_started_at(r.task);
	}
	std::string text(const char *t) const
	{
		return std::string(GetParam().path).ends_with("keeloq") ? std::string(t, 10) : std::string(t);
	}
};

// The slave stays silent throughout: every wait could only end on its timer.
TEST_P(Unbind, AWaitEndsAtTheUnplugAndLeavesNoTimerForTheNextBind)
{
	const Waiter &w = GetParam();
	auto first = start();
	host::advance(host::tick_ns * (w.ticks / 2));
	ASSERT_TRUE(host::task_sleeping(first->task));
	const host::Nanos unplugged = host::now();
	port().unplug();
	port().plug();
	host::send_signal(first->task);
	ASSERT_TRUE(finish(*first));
	EXPECT_EQ(first->text, text(w.first));
	EXPECT_EQ(host::task_finished_at(first->task), unplugged) << "the wait outlived the port";

	// A reader of the new bind waits its own whole timeout.
	take_wire();
	auto second = start();
	ASSERT_TRUE(finish(*second));
	EXPECT_EQ(second->text, text(w.next));
	EXPECT_EQ(took(*second), w.ticks * host::tick_ns) << "a timer of the old bind ended the new wait";
	EXPECT_EQ(take_wire().size(), 6u);
	EXPECT_EQ(host::stats::counters().uninitialised_timers, 0u)
	        << "a wait armed a timer that no bind set up";
}

TEST_P(Unbind, AReaderWaitingForItsTurnSendsNothingOnceThePortIsGone)
{
	const Waiter &w = GetParam();
	auto first = start();
	auto second = start();
	ASSERT_TRUE(host::task_sleeping(second->task));
	EXPECT_EQ(take_wire().size(), 6u); // the first query only

	const host::Nanos unplugged = host::now();
	port().unplug();
	ASSERT_TRUE(finish(*first));
	ASSERT_TRUE(finish(*second));
	EXPECT_EQ(to_hex(take_wire()), "") << "a query went out through the port that is gone";
	EXPECT_EQ(first->text, text(w.first));
	EXPECT_EQ(second->text, text(w.next));
	EXPECT_EQ(host::task_finished_at(first->task), unplugged) << "the wait outlived the port";
	EXPECT_EQ(host::task_finished_at(second->task), unplugged);
}

class Writer : public test::Micom
{
};

// A writer whose copy of the text sleeps (a page fault on the board) while
// the port goes: its command has no port left to go to.
TEST_F(Writer, MeetingTheUnplugSendsNothing)
{
	const std::pair<const char *, const char *> writes[] = {
		{ "/proc/driver/beep", "1000,200" },
		{ "/proc/driver/restart", "300" },
		{ "/proc/driver/power", "9" },
	};
	for (const auto &[path, text] : writes) {
		bool unplugged = false;
		host::interleave::set_hook([&](const char *call, host::interleave::Phase phase) {
			if (!unplugged && phase == host::interleave::Phase::after &&
			    std::string_view(call) == "copy_from_user") {
				unplugged = true;
				port().unplug();
			}
		});
		EXPECT_EQ(write(path, text), long(std::string_view(text).size())) << path;
		host::interleave::set_hook({});
		EXPECT_TRUE(unplugged) << path;
		EXPECT_EQ(to_hex(take_wire()), "")
		        << path << ": a command went out through the port that is gone";
		port().plug();
		ASSERT_TRUE(port().bound());
	}
}

class Turn : public test::Micom
{
};

// The first reader's query is answered. Before the second reader, whose
// turn it then is, runs, a report comes and the port goes (a process that
// became runnable during the first read, on the one CPU). The second read
// sends nothing and ends as on an expiry: it shows the last answered
// status, not the report that nobody asked for.
TEST_F(Turn, ComingAfterTheUnplugTheReadShowsTheFallbackNotAReportMeanwhile)
{
	std::string first_text, second_text;
	const auto first =
	        host::spawn([&] { first_text = host::user::read_all("/proc/driver/charger").bytes; });
	host::run_pending();
	const auto second =
	        host::spawn([&] { second_text = host::user::read_all("/proc/driver/charger").bytes; });
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(first));
	ASSERT_TRUE(host::task_sleeping(second));

	bool spawned = false;
	host::interleave::set_hook([&](const char *call, host::interleave::Phase phase) {
		if (spawned || host::current_task() != first || phase != host::interleave::Phase::after ||
		    std::string_view(call) != "del_timer")
			return;
		spawned = true;
		host::spawn([this] {
			slave().send_now(frame(0xC0, 0, 3));
			port().unplug();
		});
	});
	slave().send_now(frame(0xC0, 0, 1));
	ASSERT_TRUE(host::run_task(second));
	host::interleave::set_hook({});
	ASSERT_TRUE(spawned);
	ASSERT_EQ(to_hex(take_wire()), "55 C0 00 00 C0 FE") << "the second read ran before the unplug";
	EXPECT_EQ(first_text, "1:DC charger is plugged in and battery is fully charged\n");
	EXPECT_EQ(second_text, "1:DC charger is plugged in and battery is fully charged\n");
}

// The slave's lock code is cut short by the unplug: the capture of its
// bytes is still running when the first reader's wait ends. The second
// reader's turn comes after the unplug; its read sends nothing, but its
// preparation still ends the capture, so that after the next bind the
// slave's frames are frames again and not lock code bytes.
TEST_F(Turn, ComingAfterTheUnplugTheReadStillEndsACaptureLeftRunning)
{
	std::string first_text, second_text;
	const auto first =
	        host::spawn([&] { first_text = host::user::read_all("/proc/driver/keeloq").bytes; });
	host::run_pending();
	const auto second =
	        host::spawn([&] { second_text = host::user::read_all("/proc/driver/keeloq").bytes; });
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(first));
	ASSERT_TRUE(host::task_sleeping(second));

	slave().send_now(frame(0xE5, 0, 0x00));  // nine code bytes follow ...
	slave().send_now(test::hex("01 02 03")); // ... and only three come
	port().unplug();
	ASSERT_TRUE(host::run_task(second));
	const std::string status_only(10, '\0'); // the status byte 0x00, and zeros for a record cut short
	EXPECT_EQ(first_text, status_only);
	EXPECT_EQ(second_text, status_only);
	EXPECT_EQ(to_hex(take_wire()), "55 E5 00 00 E5 FE"); // the first query only

	port().plug();
	slave().send_now(frame(0xD0, 0, 6));
	EXPECT_EQ(cat("/proc/driver/lbo"), "6");
}

INSTANTIATE_TEST_SUITE_P(EachFileThatWaits, Unbind, ::testing::ValuesIn(waiters),
                         [](const auto &info) { return std::string(info.param.path).substr(13); });

} // namespace
