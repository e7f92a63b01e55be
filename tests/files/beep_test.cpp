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

TEST_F(Commands, BeepLooksAtTheFirstBytesOfALongWrite)
{
	// 31 bytes are looked at: the duration reads as octal 01, not as octal 01000 (512 ms).
	const std::string text = "1000," + std::string(24, '0') + "01" + "000";
	EXPECT_EQ(write("/proc/driver/beep", text), long(text.size()));
	EXPECT_EQ(to_hex(take_wire()), "55 E4 32 00 16 FE");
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
