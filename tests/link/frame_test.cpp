// Frames the driver sends: six bytes in wire order, one write call each.
#include "micom.h"

namespace
{

using test::hex;
using test::to_hex;

class Frames : public test::Micom
{
};

struct frame_case {
	const char *file;
	const char *text;
	const char *wire;
};

const frame_case frame_cases[] = {
	{ "/proc/driver/restart", "0x55FE", "55 B0 55 FE 03 FE" }, // head and tail values inside a frame
	{ "/proc/driver/restart", "0x1234", "55 B0 12 34 F6 FE" }, // high byte first
	{ "/proc/driver/power", "4", "55 D5 33 00 08 FE" },        // the sum keeps its low byte
	{ "/proc/driver/power", "9", "55 E2 00 00 E2 FE" },
};

TEST_F(Frames, SentInWireOrderOneWriteAByte)
{
	for (const auto &c : frame_cases) {
		const int calls = write_calls();
		EXPECT_EQ(write(c.file, c.text), long(std::string_view(c.text).size())) << c.text;
		EXPECT_EQ(to_hex(take_wire()), c.wire) << c.text;
		EXPECT_EQ(write_calls() - calls, 6) << c.text;
	}
}

TEST_F(Frames, PortWithoutWriteTakesNothingAndTheReaderTimesOut)
{
	port().set_write({});
	EXPECT_EQ(write("/proc/driver/restart", "300"), 3);
	EXPECT_EQ(ticks_of([] { EXPECT_EQ(cat("/proc/driver/charger"), "-1:Unknown\n"); }), 2u);
	EXPECT_TRUE(wire().empty());
}

TEST_F(Frames, RefusedBytesDoNotStopTheFrame)
{
	int written = 0;
	port().set_write([&](std::uint8_t) {
		++written;
		return -1;
	});
	write("/proc/driver/power", "9");
	EXPECT_EQ(written, 6);
}

} // namespace
