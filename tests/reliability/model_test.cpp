// The reference model against the protocol's own examples, written out by
// hand: the model is only worth comparing with if it is right by itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model.h"

namespace
{

using rel::Bytes;
using rel::File;
using rel::tick;

// Each byte takes two digits and blanks stand only between pairs; the step of 2 would pass the end
// of a text with a lone digit.
Bytes hex(const char *text)
{
	Bytes b;
	for (const char *p = text; *p;) {
		if (*p == ' ') {
			++p;
			continue;
		}
		b.push_back(std::uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
		p += 2;
	}
	return b;
}

struct stream_case {
	const char *bytes;
	int lbo; // the 0xD0 value afterwards
};

TEST(Model, FindsFramesAsTheProtocolSays)
{
	// A value of -1 means that no 0xD0 frame was taken. The sum is that of the three bytes after
	// the head, modulo 256: D0 + 00 + 80 = 150, so 50, and the value 0x80 is kept signed as -128.
	const stream_case cases[] = {
		{ "55 D0 00 02 D2 FE", 2 },
		{ "00 55 D0 00 02 D2 FE", 2 },
		{ "55 D0 00 02 D3 FE", -1 },
		{ "55 D0 00 02 D3 FE 55 D0 00 07 D7 FE", 7 },
		{ "55 AA 55 D0 00 FE CE FE", -1 }, // a wrong-sum run swallows the frame inside it
		{ "55 D0 00 80 50 FE", -128 },
		{ "FE 55 55 D0 00 03 D3 FE", 3 },
		{ "55 E5 00 00 E5 FE 55 D0 00 05 D5 FE 00 00 00 55 D0 00 06 D6 FE",
		  6 }, // the capture swallows nine bytes
	};
	for (const auto &c : cases) {
		// A new model for each row, so that no bytes or values carry over.
		rel::Model m;
		m.receive(hex(c.bytes));
		EXPECT_EQ(m.value_of(0xD0), c.lbo) << c.bytes;
	}
}

TEST(Model, DispatchRules)
{
	rel::Model m;
	m.receive(rel::frame(0x2B, 0, 0x30));
	EXPECT_EQ(m.power_state(), 2);
	EXPECT_TRUE(m.take_events().empty());
	m.receive(rel::frame(0xE0, 0, 0x01));
	EXPECT_EQ(m.power_state(), 1);
	m.receive(rel::frame(0xC2, 0, 0xFF));
	EXPECT_EQ(m.power_source(), -1);
	m.receive(rel::frame(0xA2, 0, 0x05));
	EXPECT_EQ(m.value_of(0xA2), 5);
	m.receive(rel::frame(0x2A, 0x11, 0x22)); // KEY_ENTER, 28
	// One key frame yields both the press and the release. take_events() empties the list, so each
	// later check sees only what came since.
	EXPECT_EQ(m.take_events(), (std::vector<rel::KeyEvent> { { 28, 1 }, { 28, 0 } }));
	m.receive(rel::frame(0x2A, 0, 0x30)); // code 0 has no bit
	m.receive(rel::frame(0x2A, 0, 0x31));
	EXPECT_TRUE(m.take_events().empty());
	// Index 5 is the slot of key byte 0x22, which gave 28 above. 200 - 256 = -56, so the same key
	// now reports nothing.
	EXPECT_EQ(m.set_keycode(5, 200), 0); // sign-extended: -56, which the input core drops
	m.receive(rel::frame(0x2A, 0, 0x22));
	EXPECT_TRUE(m.take_events().empty());
}

TEST(Model, LockCodeCapture)
{
	rel::Model m;
	// The status 0 opens the capture and becomes record()[0]; the next nine bytes are stored as
	// they come, even 55 and FE, which would otherwise be taken for the ends of a frame.
	m.receive(hex("55 E5 00 00 E5 FE 11 55 FE 00 FF 22 33 44 99"));
	EXPECT_FALSE(m.capturing());
	EXPECT_EQ(Bytes(m.record().begin(), m.record().end()), hex("00 11 55 FE 00 FF 22 33 44 99"));
	// Another status replaces only the first byte, and the code captured before stays.
	m.receive(rel::frame(0xE5, 0, 0x07));
	EXPECT_EQ(m.record()[0], 0x07);
	EXPECT_EQ(m.record()[1], 0x11);
}

struct write_case {
	File file;
	const char *text;
	const char *wire;
};

TEST(Model, CommandFrames)
{
	// Numbers may be hexadecimal or octal: 0x3e8 is 1000 and 0310 is 200, hence the frame of the
	// first row. Restart sends the low 16 bits, so 65537 becomes 00 01 and 65536 becomes 0, for
	// which no frame goes out. After the 2, power takes two characters as digits: "15" gives 10 +
	// 5 = 0F, while "1\n" gives 10 + (10 - 48) = -28, sent as FF E4.
	const write_case cases[] = {
		{ File::beep, "1000,200", "55 E4 32 32 48 FE" },
		{ File::beep, "440,100", "55 E4 6E 14 66 FE" },
		{ File::beep, "3750,60", "55 E4 0A 0A F8 FE" },
		{ File::beep, "3749,61", "55 E4 14 14 0C FE" },
		{ File::beep, "902,40", "55 E4 3C 0A 2A FE" },
		{ File::beep, "0x3e8,0310", "55 E4 32 32 48 FE" },
		{ File::beep, "4294967295,200", "55 E4 00 32 16 FE" },
		{ File::restart, "65537", "55 B0 00 01 B1 FE" },
		{ File::restart, "0x55FE", "55 B0 55 FE 03 FE" },
		{ File::restart, "65536", "" },
		{ File::power, "215\n", "55 B0 00 0F BF FE" },
		{ File::power, "21\n", "55 B0 FF E4 93 FE" },
		{ File::power, "4", "55 D5 33 00 08 FE" },
		{ File::power, " 1", "" },
	};
	for (const auto &c : cases) {
		rel::Model m;
		const Bytes data(c.text, c.text + std::strlen(c.text));
		EXPECT_EQ(rel::hex(m.write(c.file, data, data.size(), data.size()).wire), c.wire) << c.text;
	}
}

TEST(Model, ReplyWaitsInTime)
{
	struct read_case {
		const char *name;
		File file;
		rel::Timeline timeline;
		std::uint64_t phase;
		const char *text;
		std::uint64_t ends;
	};
	// The timeout runs to a tick and not for a full span: started a quarter into a tick, two ticks
	// end at 2 - 1/4 = 7/4. An answer at 9/4 comes after the end at 2 and cannot change the text.
	const read_case cases[] = {
		{ "answered at once",
		  File::charger,
		  { rel::frame(0xC0, 0, 1), {}, -1 },
		  0,
		  "1:DC charger is plugged in and battery is fully charged\n",
		  0 },
		{ "answered late",
		  File::charger,
		  { {}, { { 3 * tick / 4, rel::frame(0xC0, 0, 3) } }, -1 },
		  0,
		  "3:No DC charger, operating with battery\n",
		  3 * tick / 4 },
		{ "too late",
		  File::charger,
		  { {}, { { 9 * tick / 4, rel::frame(0xC0, 0, 3) } }, -1 },
		  0,
		  "-1:Unknown\n",
		  2 * tick },
		{ "timer on the next tick but one",
		  File::charger,
		  {},
		  tick / 4,
		  "-1:Unknown\n",
		  7 * tick / 4 },
		{ "signal",
		  File::keeloq,
		  { {}, {}, std::int64_t(5 * tick / 2) },
		  0,
		  "\0\0\0\0\0\0\0\0\0\0",
		  5 * tick / 2 },
		{ "negative source goes on waiting",
		  File::power,
		  { {}, { { tick / 4, rel::frame(0xC2, 0, 0xF0) } }, -1 },
		  0,
		  "0:ON  :X:UNKNOWN\n",
		  2 * tick },
	};
	for (const auto &c : cases) {
		rel::Model m;
		const auto p = rel::predict_read(m, c.file, c.timeline, c.phase);
		// The lock code text is ten zero bytes here, which strlen() would count as none, so its
		// length is given.
		EXPECT_EQ(p.text, std::string(c.text, c.file == File::keeloq ? 10 : std::strlen(c.text)))
		        << c.name;
		EXPECT_EQ(p.ends, c.ends) << c.name;
	}
}

} // namespace
