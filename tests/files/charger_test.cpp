// The charger file: a query on every read, and the fallback status.
#include "micom.h"

namespace
{

using test::frame;
using test::to_hex;

const std::string text1 = "1:DC charger is plugged in and battery is fully charged\n";
const std::string text3 = "3:No DC charger, operating with battery\n";

class Charger : public test::Micom
{
protected:
	// One read with the slave answering `status`, or silent for a negative one.
	std::string read_with(int status)
	{
		if (status >= 0)
			slave().answer(0xC0, frame(0xC0, 0, std::uint8_t(status)), host::tick_ns / 4);
		else
			slave().stop_answering(0xC0);
		return cat("/proc/driver/charger");
	}
};

// Each row is a sequence of reads on a fresh bind: what the slave answers and what the read shows.
struct charger_step {
	int answer; // -1: silent
	const char *shows;
};

struct charger_case {
	const char *name;
	std::vector<charger_step> steps;
};

const charger_case charger_cases[] = {
	{ "answered", { { 1, "1:DC charger is plugged in and battery is fully charged\n" } } },
	{ "status 3", { { 3, "3:No DC charger, operating with battery\n" } } },
	{ "never known", { { -1, "-1:Unknown\n" }, { -1, "2:Unknown\n" } } },
	{ "falls back to the last answer",
	  { { 0, "0:DC charger is plugged in and battery is charging\n" },
	    { -1, "0:DC charger is plugged in and battery is charging\n" } } },
	{ "outside 0 to 3", { { 7, "7:Unknown\n" }, { -1, "7:Unknown\n" } } },
	{ "0xFF is -1 again", { { 0xFF, "-1:Unknown\n" }, { -1, "2:Unknown\n" } } },
	{ "negative",
	  { { 0x80, "-128:Unknown\n" },
	    { 1, "1:DC charger is plugged in and battery is fully charged\n" } } },
};

TEST_F(Charger, ShowsTheAnswerOrTheFallback)
{
	for (const auto &c : charger_cases) {
		rebind();
		for (const auto &step : c.steps)
			EXPECT_EQ(read_with(step.answer), step.shows) << c.name;
	}
}

TEST_F(Charger, EveryReadAtOffsetZeroSendsOneQuery)
{
	slave().answer(0xC0, frame(0xC0, 0, 3));
	const auto r = host::user::read_all("/proc/driver/charger", 4);
	EXPECT_EQ(r.bytes, "3:No"); // the next read is at offset 4: end of file, no query
	EXPECT_EQ(to_hex(take_wire()), "55 C0 00 00 C0 FE");
	EXPECT_EQ(cat("/proc/driver/charger"), text3);
	EXPECT_EQ(to_hex(take_wire()), "55 C0 00 00 C0 FE");
}

TEST_F(Charger, ReportWhileNobodyReadsThenNoAnswer)
{
	slave().send_now(frame(0xC0, 0, 3));
	EXPECT_EQ(read_with(-1), text3);
	EXPECT_EQ(read_with(-1), "2:Unknown\n");
}

TEST_F(Charger, SignalDuringTheWaitFallsBackAtOnce)
{
	EXPECT_EQ(read_with(1), text1);
	slave().stop_answering(0xC0);
	std::string shown;
	const auto reader = host::spawn([&] { shown = cat("/proc/driver/charger"); });
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(reader));
	const auto asked = host::now();
	host::send_signal(reader);
	ASSERT_TRUE(host::run_task(reader));
	EXPECT_EQ(host::task_finished_at(reader), asked);
	EXPECT_EQ(shown, text1);
}

// A report that came before the read is no answer to it: a signal during
// the wait shows the last answered status, not the report.
TEST_F(Charger, SignalDuringTheWaitShowsTheFallbackNotAReportBefore)
{
	EXPECT_EQ(read_with(1), text1);
	slave().stop_answering(0xC0);
	slave().send_now(frame(0xC0, 0, 3));
	std::string shown;
	const auto reader = host::spawn([&] { shown = cat("/proc/driver/charger"); });
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(reader));
	host::send_signal(reader);
	ASSERT_TRUE(host::run_task(reader));
	EXPECT_EQ(shown, text1);
	EXPECT_EQ(cat("/proc/driver/charger"), text1) << "the report became the fallback";
}

TEST_F(Charger, ReadAtAnotherOffsetSendsNothing)
{
	host::run_as({}, [] {
		namespace u = host::user;
		const int fd = u::open("/proc/driver/charger", u::O_RDONLY);
		u::lseek(fd, 3);
		EXPECT_EQ(u::read(fd, u::map(64), 64), 0);
		u::close(fd);
	});
	EXPECT_TRUE(wire().empty());
}

} // namespace
