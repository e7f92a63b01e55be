// The power file: the state and the source, and the four power commands.
#include "host/faults.h"
#include "micom.h"

namespace
{

using test::frame;
using test::to_hex;

class Power : public test::Micom
{
protected:
	std::string read()
	{
		return cat("/proc/driver/power");
	}
};

struct line_case {
	std::vector<test::Bytes> reports; // sent before the read
	const char *line;
};

const line_case line_cases[] = {
	{ { frame(0xC2, 0, 0) }, "0:ON  :0:POWER KEY\n" },
	{ { frame(0xC2, 0, 1) }, "0:ON  :1:REMOCON\n" },
	{ { frame(0xC2, 0, 2) }, "0:ON  :2:RESTART\n" },
	{ { frame(0xC2, 0, 3), frame(0xE0, 0, 1) }, "1:OFF :3:CRADDLE\n" },
	{ { frame(0xC2, 0, 3), frame(0x2B, 0, 0x30) }, "2:NAVI:3:CRADDLE\n" },
	{ { frame(0xC2, 0, 4) }, "0:ON  :X:UNKNOWN\n" }, // no text for it: shown as unknown
	{ { frame(0xC2, 0, 0x7F) }, "0:ON  :X:UNKNOWN\n" },
};

TEST_F(Power, LineForEveryStateAndSource)
{
	for (const auto &c : line_cases) {
		// The source a report leaves behind outlasts a read, so without a fresh bind one row's
		// report would answer for the next.
		rebind();
		for (const auto &r : c.reports)
			slave().send_now(r);
		EXPECT_EQ(read(), c.line);
		// Codes 4 and 0x7F count as known here although they print as X:UNKNOWN: a source that is
		// not negative is enough to stop the query.
		EXPECT_TRUE(take_wire().empty()) << c.line; // a known source: no query
	}
}

TEST_F(Power, AsksForTheSourceUntilOneIsKnown)
{
	// Nothing answers this first query, so the read gives up after two ticks. The source stays
	// unknown, which is why the next read asks again.
	EXPECT_EQ(ticks_of([&] { EXPECT_EQ(read(), "0:ON  :X:UNKNOWN\n"); }), 2u);
	EXPECT_EQ(to_hex(take_wire()), "55 C2 00 00 C2 FE");

	slave().answer(0xC2, frame(0xC2, 0, 1), host::tick_ns / 4);
	EXPECT_EQ(read(), "0:ON  :1:REMOCON\n");
	EXPECT_EQ(to_hex(take_wire()), "55 C2 00 00 C2 FE");
	EXPECT_EQ(read(), "0:ON  :1:REMOCON\n");
	EXPECT_TRUE(take_wire().empty());
}

TEST_F(Power, NegativeSourceReportDoesNotEndTheWait)
{
	// 0xF0 is -16 as a signed byte, so the source still counts as unknown and the read runs its
	// full two ticks.
	slave().answer(0xC2, frame(0xC2, 0, 0xF0), host::tick_ns / 4);
	EXPECT_EQ(ticks_of([&] { EXPECT_EQ(read(), "0:ON  :X:UNKNOWN\n"); }), 2u);
}

TEST_F(Power, PowerReportEndsTheWait)
{
	// The query for the source is answered with a power report instead. The wait ends within the
	// same tick, yet the source is still unknown when the line is printed.
	slave().answer(0xC2, frame(0xA2, 0, 5), host::tick_ns / 4);
	EXPECT_EQ(ticks_of([&] { EXPECT_EQ(read(), "0:ON  :X:UNKNOWN\n"); }), 0u);
}

TEST_F(Power, NaviIsShownOnce)
{
	slave().send_now(frame(0xC2, 0, 3));
	slave().send_now(frame(0x2B, 0, 0x30));
	EXPECT_EQ(read(), "2:NAVI:3:CRADDLE\n");
	// The first read used up NAVI, so the state falls back to ON while the source stays.
	EXPECT_EQ(read(), "0:ON  :3:CRADDLE\n");
	slave().send_now(frame(0xA2, 1, 0));
	EXPECT_EQ(read(), "1:OFF :3:CRADDLE\n");
	EXPECT_EQ(read(), "1:OFF :3:CRADDLE\n"); // OFF stays
}

struct command_case {
	std::string text;
	// What one write call returns. It is less than the length of the text only for the five-byte
	// row.
	long consumed;
	const char *wire; // "" for nothing sent
};

// A value is two characters after the '2', sent as a 16-bit number with the high byte first. "215"
// gives 1 * 10 + 5 = 15, or 00 0F. "21\n" gives 10 + (10 - 48) = -28, or FF E4. Bytes count as
// signed: two 0xFF give -49 * 10 - 49 = -539, or FD E5.
const command_case command_cases[] = {
	{ "9", 1, "55 E2 00 00 E2 FE" },
	{ "4", 1, "55 D5 33 00 08 FE" },
	{ "215\n", 4, "55 B0 00 0F BF FE" },
	{ "2150\n", 4, "55 B0 00 0F BF FE" }, // four bytes a call
	{ "\n", 1, "" },
	{ "200", 3, "55 B0 00 00 B0 FE" },  // the value 0 is sent too
	{ "21\n", 3, "55 B0 FF E4 93 FE" }, // no digit check: ('1' - '0') * 10 + ('\n' - '0')
	{ std::string("2\xFF\xFF", 3), 3, "55 B0 FD E5 92 FE" },
	{ "2", 1, "" }, // no value bytes
	{ "21", 2, "" },
	{ " 1", 2, "" },
	{ "x", 1, "" },
	{ "", 0, "" },
};

TEST_F(Power, CommandsByFirstByte)
{
	for (const auto &c : command_cases) {
		EXPECT_EQ(write("/proc/driver/power", c.text), c.consumed) << c.text;
		EXPECT_EQ(to_hex(take_wire()), c.wire) << c.text;
	}
}

TEST_F(Power, ConfirmedCommandCarriesTheConfirmationByte)
{
	const auto confirm = std::uint8_t(MICOM_CONFIRM_BYTE);
	EXPECT_EQ(write("/proc/driver/power", "1\n"), 2);
	// The byte comes from a macro, so the expected frame is built from it and not spelled out;
	// both data bytes carry it.
	EXPECT_EQ(take_wire(), frame(0xA3, confirm, confirm));
}

TEST_F(Power, UnreadableBufferSendsNothing)
{
	host::run_as({}, [] {
		namespace u = host::user;
		const int fd = u::open("/proc/driver/power", u::O_WRONLY);
		// The call reports all three bytes as taken even though none could be read.
		EXPECT_EQ(u::write(fd, u::kernel_address(), 3), 3);
		u::close(fd);
	});
	EXPECT_TRUE(take_wire().empty());

	host::faults::fail_user_copy_after(2); // '2' and one digit arrive, the other does not
	EXPECT_EQ(write("/proc/driver/power", "215"), 3);
	EXPECT_TRUE(take_wire().empty());
}

} // namespace
