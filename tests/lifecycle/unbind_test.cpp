// The port goes while readers wait for the slave: every wait ends as on an
// expiry, nothing more goes to the line, and no timer of the module is left
// armed for a later bind or for an unloaded module to meet.
#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/task.h"
#include "micom.h"

namespace
{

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

INSTANTIATE_TEST_SUITE_P(EachFileThatWaits, Unbind, ::testing::ValuesIn(waiters),
                         [](const auto &info) { return std::string(info.param.path).substr(13); });

} // namespace
