// The beep and restart files: nearest tone codes, and the restart value.
#include "micom.h"

namespace
{

using test::to_hex;

class Commands : public test::Micom
{
};

struct beep_case {
	const char *text;
	const char *wire; // "" for nothing sent
};

const beep_case beep_cases[] = {
	{ "1000,200", "55 E4 32 32 48 FE" },
	{ "1000,200\n", "55 E4 32 32 48 FE" },
	{ "440,100", "55 E4 6E 14 66 FE" }, // nearer to 454 Hz; 100 ms ties and takes 80
	{ "3750,60", "55 E4 0A 0A F8 FE" }, // both exactly halfway: higher pitch, shorter time
	{ "3749,61", "55 E4 14 14 0C FE" },
	{ "903,40", "55 E4 32 0A 20 FE" }, // 903 Hz is nearer to 1000 than to 806
	{ "902,40", "55 E4 3C 0A 2A FE" },
	{ "200,1000", "55 E4 FA FA D8 FE" },
	{ "5000,40", "55 E4 0A 0A F8 FE" },
	{ "6000,100", "55 E4 00 14 F8 FE" }, // above the highest pitch
	{ "199,39", "55 E4 00 00 E4 FE" },
	{ "4294967295,200", "55 E4 00 32 16 FE" }, // counts as -1
	{ "0x3e8,0310", "55 E4 32 32 48 FE" },     // hexadecimal and octal
	{ "1000, 200", "55 E4 32 00 16 FE" },      // a blank after the comma reads as 0
	{ "1000,200,300", "55 E4 32 32 48 FE" },   // later commas belong to the duration
	{ "-1000,200", "55 E4 00 32 16 FE" },      // no sign is taken
	{ "0x1388,0x3e8\n", "55 E4 0A FA E8 FE" },
	{ "1000", "" }, // no duration: nothing is sent
	{ "", "" },
};

TEST_F(Commands, BeepSendsTheNearestToneCodes)
{
	for (const auto &c : beep_cases) {
		EXPECT_EQ(write("/proc/driver/beep", c.text), long(std::string_view(c.text).size()))
		        << c.text;
		EXPECT_EQ(to_hex(take_wire()), c.wire) << c.text;
	}
}

// The last pitch and duration of each code and the first of the next, from
// above the highest pitch and below the shortest time to below the lowest
// pitch and above the longest time: a pitch halfway between two entries
// takes the higher, a duration halfway the shorter. The codes of the two
// tables change at the same steps of this list.
const beep_case tie_cases[] = {
	{ "5001,39", "55 E4 00 00 E4 FE" },  { "5000,40", "55 E4 0A 0A F8 FE" },
	{ "3750,60", "55 E4 0A 0A F8 FE" },  { "3749,61", "55 E4 14 14 0C FE" },
	{ "2083,100", "55 E4 14 14 0C FE" }, { "2082,101", "55 E4 1E 1E 20 FE" },
	{ "1458,140", "55 E4 1E 1E 20 FE" }, { "1457,141", "55 E4 28 28 34 FE" },
	{ "1125,180", "55 E4 28 28 34 FE" }, { "1124,181", "55 E4 32 32 48 FE" },
	{ "903,220", "55 E4 32 32 48 FE" },  { "902,221", "55 E4 3C 3C 5C FE" },
	{ "760,260", "55 E4 3C 3C 5C FE" },  { "759,261", "55 E4 46 46 70 FE" },
	{ "670,300", "55 E4 46 46 70 FE" },  { "669,301", "55 E4 50 50 84 FE" },
	{ "590,340", "55 E4 50 50 84 FE" },  { "589,341", "55 E4 5A 5A 98 FE" },
	{ "528,380", "55 E4 5A 5A 98 FE" },  { "527,381", "55 E4 64 64 AC FE" },
	{ "477,420", "55 E4 64 64 AC FE" },  { "476,421", "55 E4 6E 6E C0 FE" },
	{ "435,460", "55 E4 6E 6E C0 FE" },  { "434,461", "55 E4 78 78 D4 FE" },
	{ "400,500", "55 E4 78 78 D4 FE" },  { "399,501", "55 E4 82 82 E8 FE" },
	{ "371,540", "55 E4 82 82 E8 FE" },  { "370,541", "55 E4 8C 8C FC FE" },
	{ "345,580", "55 E4 8C 8C FC FE" },  { "344,581", "55 E4 96 96 10 FE" },
	{ "323,620", "55 E4 96 96 10 FE" },  { "322,621", "55 E4 A0 A0 24 FE" },
	{ "303,660", "55 E4 A0 A0 24 FE" },  { "302,661", "55 E4 AA AA 38 FE" },
	{ "286,700", "55 E4 AA AA 38 FE" },  { "285,701", "55 E4 B4 B4 4C FE" },
	{ "270,740", "55 E4 B4 B4 4C FE" },  { "269,741", "55 E4 BE BE 60 FE" },
	{ "257,780", "55 E4 BE BE 60 FE" },  { "256,781", "55 E4 C8 C8 74 FE" },
	{ "244,820", "55 E4 C8 C8 74 FE" },  { "243,821", "55 E4 D2 D2 88 FE" },
	{ "233,860", "55 E4 D2 D2 88 FE" },  { "232,861", "55 E4 DC DC 9C FE" },
	{ "222,900", "55 E4 DC DC 9C FE" },  { "221,901", "55 E4 E6 E6 B0 FE" },
	{ "213,940", "55 E4 E6 E6 B0 FE" },  { "212,941", "55 E4 F0 F0 C4 FE" },
	{ "204,980", "55 E4 F0 F0 C4 FE" },  { "203,981", "55 E4 FA FA D8 FE" },
	{ "200,1000", "55 E4 FA FA D8 FE" }, { "199,1001", "55 E4 00 00 E4 FE" },
	{ "1,2000", "55 E4 00 00 E4 FE" },   { "0,5000", "55 E4 00 00 E4 FE" },
};

TEST_F(Commands, BeepCodesChangeHalfwayBetweenTableEntries)
{
	for (const auto &c : tie_cases) {
		EXPECT_EQ(write("/proc/driver/beep", c.text), long(std::string_view(c.text).size()))
		        << c.text;
		EXPECT_EQ(to_hex(take_wire()), c.wire) << c.text;
	}
}

TEST_F(Commands, BeepLooksAtTheFirstBytesOfALongWrite)
{
	// 31 bytes are looked at: the duration reads as octal 01, not as octal 01000 (512 ms).
	const std::string text = "1000," + std::string(24, '0') + "01" + "000";
	EXPECT_EQ(write("/proc/driver/beep", text), long(text.size()));
	EXPECT_EQ(to_hex(take_wire()), "55 E4 32 00 16 FE");

	// The 31st byte is looked at, the 32nd is not: octal 0310 is 200 ms.
	const std::string exact = "1000," + std::string(23, '0') + "310" + "0";
	EXPECT_EQ(write("/proc/driver/beep", exact), long(exact.size()));
	EXPECT_EQ(to_hex(take_wire()), "55 E4 32 32 48 FE");
}

TEST_F(Commands, BeepAndRestartTexts32BytesAndLongerEndAfter31)
{
	// Only the 32nd byte would make a command of these: a comma, which
	// gives the beep its duration, and a digit 1 after 31 zeros.
	for (std::size_t size : { 32, 33, 64 }) {
		const std::string beep = std::string(31, '1') + ',' + std::string(size - 32, '2');
		EXPECT_EQ(write("/proc/driver/beep", beep), long(size));
		const std::string restart = std::string(31, '0') + std::string(size - 31, '1');
		EXPECT_EQ(write("/proc/driver/restart", restart), long(size));
		EXPECT_EQ(to_hex(take_wire()), "") << size << " bytes";
	}
}

struct restart_case {
	const char *text;
	const char *wire;
};

const restart_case restart_cases[] = {
	{ "300", "55 B0 01 2C DD FE" },
	{ "0x1234", "55 B0 12 34 F6 FE" },
	{ "65537", "55 B0 00 01 B1 FE" },
	{ "65535", "55 B0 FF FF AE FE" },
	{ "0x55FE\n", "55 B0 55 FE 03 FE" },
	{ "0", "" },
	{ "65536", "" },
	{ "-1", "" },
	{ "abc", "" },
	{ "", "" },
};

TEST_F(Commands, RestartSendsTheLow16Bits)
{
	for (const auto &c : restart_cases) {
		EXPECT_EQ(write("/proc/driver/restart", c.text), long(std::string_view(c.text).size()))
		        << c.text;
		EXPECT_EQ(to_hex(take_wire()), c.wire) << c.text;
	}
}

TEST_F(Commands, UnreadableBufferSendsNothing)
{
	host::run_as({}, [] {
		namespace u = host::user;
		for (const auto *path : { "/proc/driver/beep", "/proc/driver/restart" }) {
			const int fd = u::open(path, u::O_WRONLY);
			EXPECT_EQ(u::write(fd, u::kernel_address(), 9), 9) << path;
			u::close(fd);
		}
	});
	EXPECT_TRUE(take_wire().empty());
}

} // namespace
