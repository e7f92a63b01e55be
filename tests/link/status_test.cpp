// The status table: reports stored and shown, the reply wait, the files.
#include "micom.h"

#include "host/faults.h"
#include "host/input.h"

namespace
{

using test::frame;
using test::to_hex;

class Status : public test::Micom
{
};

TEST_F(Status, LboShowsTheLastReport)
{
	// Before a report arrives the text is a word with a newline; a stored value is printed as bare
	// digits.
	EXPECT_EQ(cat("/proc/driver/lbo"), "unknown\n");
	slave().send_now(frame(0xD0, 0, 7));
	EXPECT_EQ(cat("/proc/driver/lbo"), "7");
	EXPECT_TRUE(wire().empty()); // it never asks
}

TEST_F(Status, LboFormatsAgainAtOffsetOneAndEndsAtTwo)
{
	// Three digits: the file ends at offset 2 even though "123" has a third.
	slave().send_now(frame(0xD0, 0, 123));
	host::run_as({}, [] {
		namespace u = host::user;
		const int fd = u::open("/proc/driver/lbo", u::O_RDONLY);
		ASSERT_GE(fd, 0);
		const auto buf = u::map(16);
		// One-byte reads step the file offset through 0, 1 and 2. Each one that returns data
		// formats "123" afresh and copies from the offset, giving "1" and then "2".
		EXPECT_EQ(u::read(fd, buf, 1), 1);
		EXPECT_EQ(u::peek(buf, 1), "1");
		EXPECT_EQ(u::read(fd, buf, 1), 1); // offset 1: formatted again
		EXPECT_EQ(u::peek(buf, 1), "2");
		EXPECT_EQ(u::read(fd, buf, 1), 0); // offset 2: end of file
		EXPECT_EQ(u::read(fd, buf, 16), 0);
		u::close(fd);
	});
}

TEST_F(Status, GenericWriterConsumesFourBytesAtMost)
{
	// Ten bytes are asked and four reported, so a caller has to go by the returned count; "abc" is
	// under the cap and is consumed whole.
	EXPECT_EQ(write("/proc/driver/lbo", "0123456789"), 4);
	EXPECT_EQ(write("/proc/driver/charger", "abc"), 3);
	EXPECT_EQ(write("/proc/driver/lbo", ""), 0);
	EXPECT_TRUE(wire().empty());
}

// Zero ticks mean the reader did not sleep, so a reply that beats the timer has to be remembered
// and found by the wait's end condition.
TEST_F(Status, AnswerDuringTheQueryEndsTheWaitAtOnce)
{
	// The reply arrives inside the write of the query's last byte, before the timer is armed.
	slave().answer_at_once(0xC0, frame(0xC0, 0, 1));
	EXPECT_EQ(ticks_of([] {
		          EXPECT_EQ(cat("/proc/driver/charger"),
		                    "1:DC charger is plugged in and battery is fully charged\n");
	          }),
	          0u);
	EXPECT_EQ(to_hex(take_wire()), "55 C0 00 00 C0 FE");
}

TEST_F(Status, SilentSlaveEndsTheWaitWhenTheTimerExpires)
{
	// The timeout belongs to the file: 2 ticks for charger, 100 for keeloq.
	EXPECT_EQ(ticks_of([] { cat("/proc/driver/charger"); }), 2u);
	EXPECT_EQ(ticks_of([] { cat("/proc/driver/keeloq"); }), 100u);
}

TEST_F(Status, ReportForAnotherFileDoesNotEndTheWait)
{
	// Half a tick falls well inside the charger's 2-tick wait. The 0xD0 frame is stored for lbo,
	// yet the charger reader sleeps on and falls back to -1.
	slave().answer(0xC0, frame(0xD0, 0, 3), host::tick_ns / 2);
	EXPECT_EQ(ticks_of([] { EXPECT_EQ(cat("/proc/driver/charger"), "-1:Unknown\n"); }), 2u);
	EXPECT_EQ(cat("/proc/driver/lbo"), "3");
}

TEST_F(Status, SignalEndsTheWaitAtOnce)
{
	// The interrupted read still returns a full record of ten bytes, all zero because no answer
	// came.
	const auto reader = host::spawn([] { EXPECT_EQ(cat("/proc/driver/keeloq"), std::string(10, '\0')); });
	host::advance(host::tick_ns * 10);
	// Ten ticks into a 100-tick wait the reader must still be asleep, or the signal would prove
	// nothing.
	ASSERT_TRUE(host::task_sleeping(reader));
	host::send_signal(reader);
	ASSERT_TRUE(host::run_task(reader));
	EXPECT_EQ(host::task_finished_at(reader), host::now()); // at once, not at the timeout
	EXPECT_LT(host::jiffies_now(), 100u);
}

TEST_F(Status, FileModesAfterBind)
{
	for (const auto *name : { "charger", "usbhost", "power", "lbo", "beep", "restart" })
		EXPECT_EQ(host::user::mode_of(std::string("/proc/driver/") + name), 0100644) << name;
	EXPECT_EQ(host::user::mode_of("/proc/driver/keeloq"), 0100400); // the lock code is its owner's alone
}

TEST_F(Status, FilesWithoutHandlers)
{
	EXPECT_EQ(cat("/proc/driver/beep"), "");
	EXPECT_EQ(cat("/proc/driver/restart"), "");
	EXPECT_LT(write("/proc/driver/keeloq", "x"), 0);
	EXPECT_TRUE(wire().empty());
}

TEST_F(Status, ReportsSurviveUnbindAndRebind)
{
	// Unbinding removes the files but not the stored reports, so state carries over from one bind
	// to the next.
	slave().send_now(frame(0xD0, 0, 5));
	port().unplug();
	EXPECT_FALSE(host::user::exists("/proc/driver/lbo"));
	port().plug();
	EXPECT_EQ(cat("/proc/driver/lbo"), "5");
}

class Creation : public test::Micom
{
protected:
	void bind_failing_at(int nth)
	{
		// The fault is set between unplug and plug, so the nth creation is counted from the new
		// bind's first file.
		port().unplug();
		host::faults::fail_create_proc_entry_at(nth);
		port().plug();
	}
};

TEST_F(Creation, FailingAtTheThirdFileRemovesTheFirstTwo)
{
	bind_failing_at(3);
	EXPECT_TRUE(port().bound());
	for (const auto *name : { "charger", "usbhost", "power", "lbo", "keeloq", "beep", "restart" })
		EXPECT_FALSE(host::user::exists(std::string("/proc/driver/") + name)) << name;
	EXPECT_TRUE(host::user::exists("/proc/driver/productname"));
	EXPECT_TRUE(host::input::find("Skelvane IrRemocon")) << "the remote's keys work without the files";

	// This unbind meets files that the failed bind has already removed, and the next bind must
	// create them all again.
	port().unplug(); // the later unbind runs in full
	EXPECT_FALSE(port().bound());
	port().plug();
	EXPECT_TRUE(host::user::exists("/proc/driver/restart"));
}

TEST_F(Creation, FailingAtTheFirstFileCreatesNothing)
{
	// With nth at 1 there is nothing to roll back, and the bind still succeeds.
	bind_failing_at(1);
	EXPECT_TRUE(port().bound());
	EXPECT_TRUE(host::user::list_dir("/proc/driver").size() == 1u); // the product name file alone
}

} // namespace
