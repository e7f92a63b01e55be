// The names that the trace and the slave's log give to frames, and the
// slave's reading of what the module sends that the module never gets wrong.
#include <gtest/gtest.h>

#include "host/kernel.h"
#include "sim/slave.h"
#include "wire/frame.h"
#include "wire/protocol.h"

namespace
{

using board::Direction;

struct name_case {
	Direction direction;
	std::uint8_t code, p1, p2;
	const char *text;
};

// clang-format off
const name_case name_cases[] = {
	{ Direction::to_slave, 0xC0, 0x00, 0x00, "charger query" },
	{ Direction::to_slave, 0xC0, 0x01, 0x00, "charger query, 01 00" },
	{ Direction::to_slave, 0xE4, 0x3C, 0xFA, "beep 806 Hz 1000 ms" },           // index 5 is not 5000 / 6
	{ Direction::to_slave, 0xE4, 0x0A, 0x0A, "beep 5000 Hz 40 ms" },
	{ Direction::to_slave, 0xE4, 0x05, 0x00, "beep pitch code 05 duration code 00" },
	{ Direction::to_slave, 0xE4, 0xFF, 0xFB, "beep pitch code FF duration code FB" },
	{ Direction::to_slave, 0xB0, 0xFF, 0xFF, "restart 65535" },
	{ Direction::to_slave, 0xA3, board::confirm_byte, board::confirm_byte, "power command 1 (A3): confirmed" },
	{ Direction::to_slave, 0xA3, 0x00, 0x00, "power command 1 (A3): bad confirmation 00 00" },
	{ Direction::to_slave, 0xA3, board::confirm_byte, 0x00, "power command 1 (A3): bad confirmation" },
	{ Direction::to_slave, 0xD5, 0x33, 0x00, "power command 4 (D5)" },
	{ Direction::to_slave, 0xE0, 0x00, 0x00, "power process check (E0)" },
	{ Direction::to_slave, 0x12, 0x34, 0x56, "code 12, 34 56" },
	{ Direction::to_module, 0xC0, 0x00, 0xFF, "charger: -1" },
	{ Direction::to_module, 0xC2, 0x00, 0x80, "power source: -128" },
	{ Direction::to_module, 0x2A, 0x00, 0x1D, "remote key 1D: KEY_RESERVED" },
	{ Direction::to_module, 0x2B, 0x00, 0x2F, "remote key 2F: KEY_MUTE" },
	{ Direction::to_module, 0x2B, 0x02, 0x30, "power event: NAVI" },             // the power rules come first
	{ Direction::to_module, 0xE5, 0x00, 0x07, "lock code: status 07" },
	{ Direction::to_module, 0xE4, 0x00, 0x01, "beep status: 1" },
	{ Direction::to_module, 0xB0, 0x00, 0x02, "restart status: 2" },
};
// clang-format on

TEST(Names, OfEveryCode)
{
	for (const auto &c : name_cases) {
		const std::string text = board::describe(c.direction, board::make_frame(c.code, c.p1, c.p2));
		EXPECT_EQ(text.substr(0, std::string_view(c.text).size()), c.text)
		        << board::arrow(c.direction) << ' '
		        << board::to_hex(board::make_frame(c.code, c.p1, c.p2));
	}
}

// The slave on its own, fed the module's bytes: what it logs and what it
// puts on the line, and when.
class SlaveAlone : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::boot();
		slave = std::make_unique<board::Slave>(agenda, [this](std::span<const std::uint8_t> bytes) {
			sent.push_back({ host::now(), board::Bytes(bytes.begin(), bytes.end()) });
		});
	}
	void TearDown() override
	{
		slave.reset();
		host::shutdown();
	}
	void feed(const board::Bytes &bytes)
	{
		for (auto b : bytes)
			slave->receive(b);
	}
	void feed(const board::Frame &frame)
	{
		feed(board::Bytes(frame.begin(), frame.end()));
	}

	struct Sent {
		host::Nanos when;
		board::Bytes bytes;
	};
	board::Agenda agenda;
	std::unique_ptr<board::Slave> slave;
	std::vector<Sent> sent;
};

TEST_F(SlaveAlone, LogsBadFramesAndStrayBytesAsTheModuleWouldSeeThem)
{
	// A stray byte, a frame with a wrong sum, then a good one.
	feed(board::Bytes { 0x00, 0x55, 0xE4, 0x32, 0x32, 0x00, 0xFE });
	feed(board::make_frame(0xA3, 0x12, 0x12));
	EXPECT_EQ(slave->take_log(),
	          (std::vector<std::string> { "bad sum: 55 E4 32 32 00 FE",
	                                      "power command 1 (A3): bad confirmation 12 12" }));
	agenda.run_until_quiet();
	EXPECT_TRUE(sent.empty()); // commands are not answered
}

TEST_F(SlaveAlone, AnswersAfterItsDelay)
{
	slave->settings().delay_ticks = 7;
	slave->settings().lockcode = board::LockCode { 0x00, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } };
	feed(board::make_frame(0xE5, 0, 0));
	EXPECT_TRUE(sent.empty());
	agenda.run_until_quiet();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].when, 7 * host::tick_ns);
	EXPECT_EQ(board::to_hex(sent[0].bytes), "55 E5 00 00 E5 FE 01 02 03 04 05 06 07 08 09");
}

TEST_F(SlaveAlone, GarblesOnlyItsAnswers)
{
	slave->settings().garble = true;
	feed(board::make_frame(0xC0, 0, 0));
	slave->report(board::Report::charger);
	agenda.run_until_quiet();
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(board::to_hex(sent[0].bytes), "55 C0 00 01 C1 FE"); // the report, at once
	EXPECT_EQ(board::to_hex(sent[1].bytes), "55 C0 00 01 C2 FE"); // the answer, with a wrong sum
}

TEST_F(SlaveAlone, SilentStillLogs)
{
	slave->settings().silent = true;
	feed(board::make_frame(0xC2, 0, 0));
	agenda.run_until_quiet();
	EXPECT_TRUE(sent.empty());
	EXPECT_EQ(slave->take_log(), std::vector<std::string> { "power source query" });
}

TEST_F(SlaveAlone, ToldAnswersTakeThePlaceOfItsOwn)
{
	slave->settings().silent = true;
	const board::Frame charger = board::make_frame(0xC0, 0, 3), source = board::make_frame(0xC2, 0, 5);
	slave->answer(0xC0, board::Bytes(charger.begin(), charger.end()), 2 * host::tick_ns);
	slave->answer_at_once(0xC2, board::Bytes(source.begin(), source.end()));

	feed(board::make_frame(0xC2, 0, 0));
	ASSERT_EQ(sent.size(), 1u); // from inside the query's last byte, before the clock runs
	EXPECT_EQ(board::to_hex(sent[0].bytes), "55 C2 00 05 C7 FE");
	feed(board::make_frame(0xC0, 0, 0));
	EXPECT_EQ(sent.size(), 1u);
	agenda.run_until_quiet();
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[1].when, 2 * host::tick_ns);
	EXPECT_EQ(board::to_hex(sent[1].bytes), "55 C0 00 03 C3 FE");

	slave->stop_answering(0xC0); // silent again for the charger
	feed(board::make_frame(0xC0, 0, 0));
	agenda.run_until_quiet();
	EXPECT_EQ(sent.size(), 2u);
}

TEST_F(SlaveAlone, AnswersTheNextFrameOnceInPlaceOfItsOwn)
{
	slave->answer_next_frame(board::Bytes { 1, 2, 3 });
	feed(board::Bytes { 0x55, 0xC0, 0x00, 0x00, 0xC0 });
	EXPECT_TRUE(sent.empty());
	feed(board::Bytes { 0xFE });
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(board::to_hex(sent[0].bytes), "01 02 03");
	agenda.run_until_quiet();
	EXPECT_EQ(sent.size(), 1u); // no answer of its own besides

	feed(board::make_frame(0xC0, 0, 0)); // the next query has the slave's own answer
	agenda.run_until_quiet();
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(board::to_hex(sent[1].bytes), "55 C0 00 01 C1 FE");

	// An answer that no frame took goes when asked for, once.
	slave->answer_next_frame(board::Bytes { 4 });
	slave->send_next_frame_answer();
	slave->send_next_frame_answer();
	ASSERT_EQ(sent.size(), 3u);
	EXPECT_EQ(board::to_hex(sent[2].bytes), "04");
}

TEST_F(SlaveAlone, KeepsNoLogWhenToldNot)
{
	slave->settings().log = false;
	std::vector<std::string> handed;
	feed(board::make_frame(0xC2, 0, 0));
	EXPECT_TRUE(slave->take_log().empty());
	slave->on_log([&](const std::string &entry) { handed.push_back(entry); });
	feed(board::make_frame(0xC2, 0, 0));
	EXPECT_EQ(handed, std::vector<std::string> { "power source query" });
	EXPECT_TRUE(slave->take_log().empty());
}

} // namespace
