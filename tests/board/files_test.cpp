// Every device file through the board shell, with the slave model behind the
// line: a script in, the output compared whole.
#include "board_shell.h"
#include "wire/frame.h"
#include "wire/protocol.h"

namespace
{

// Checks what the files under /proc/driver give back and which frames the writes to them send. A
// read or write goes into the module, which may send a frame to the slave model; the answer, or
// its absence, shapes what is printed, and wire and slave log show the traffic. Within a row the
// module remembers: a second read of power sends no query once the source is known, and a charger
// read with a silent slave repeats the last answer. The order of a script's lines is therefore
// part of the test.
struct shell_case {
	const char *name;
	std::string script;
	// May hold NUL bytes, since cat passes on the raw lock code. Such a part has to be built with
	// its length, as std::string(..., 10) does: made from the bare literal, which starts with
	// \x00, it would come out empty.
	std::string out;
};

// Makes googletest name the row when it prints a parameter. It has to stay in the namespace of the
// type, where lookup by argument finds it.
std::ostream &operator<<(std::ostream &os, const shell_case &c)
{
	return os << c.name;
}

// The text for status 1, which the slave model holds on a fresh board, so rows expect it without
// setting the charger first. They add the number and colon themselves.
const std::string charged = "DC charger is plugged in and battery is fully charged\n";
// The power command 1 with the confirmation byte of this build.
const std::string confirm_frame =
        board::to_hex(board::make_frame(0xA3, board::confirm_byte, board::confirm_byte));

// clang-format off
const shell_case file_cases[] = {
	{ "ListsTheFilesWithTheirModes", "ls -l /proc/driver\n",
	  "-rw-r--r-- beep\n-rw-r--r-- charger\n-r-------- keeloq\n-rw-r--r-- lbo\n-rw-r--r-- power\n"
	  "-rw-r--r-- productname\n-rw-r--r-- restart\n-rw-r--r-- usbhost\n" },

	{ "ChargerAsTheSlaveHoldsIt", "cat /proc/driver/charger\nslave charger 3\ncat /proc/driver/charger\n"
	  "slave charger 0\ncat /proc/driver/charger\n",
	  "1:" + charged + "3:No DC charger, operating with battery\n0:DC charger is plugged in and battery is charging\n" },
	{ "ChargerOutsideTheTexts", "slave charger 7\ncat /proc/driver/charger\nslave charger 255\ncat /proc/driver/charger\n",
	  "7:Unknown\n-1:Unknown\n" }, // 0xFF arrives as -1
	{ "ChargerSilentSlaveFallsBack", "slave silent on\ncat /proc/driver/charger\ncat /proc/driver/charger\n",
	  "-1:Unknown\n2:Unknown\n" },
	{ "ChargerSilentAfterAnAnswer", "cat /proc/driver/charger\nslave silent on\ncat /proc/driver/charger\n",
	  "1:" + charged + "1:" + charged },
	{ "ChargerGarbledAnswerIsDropped", "slave garble on\ncat /proc/driver/charger\nslave garble off\ncat /proc/driver/charger\n",
	  "-1:Unknown\n1:" + charged },
	// The reader waits 2 ticks: an answer one tick late still comes in time,
	// one three ticks late does not.
	{ "ChargerAnswerOneTickLate", "slave delay 1\ncat /proc/driver/charger\n", "1:" + charged },
	{ "ChargerAnswerThreeTicksLate", "slave delay 3\nslave charger 3\ncat /proc/driver/charger\ncat /proc/driver/charger\n",
	  "-1:Unknown\n2:Unknown\n" },

	{ "PowerAsksForTheSourceOnce", "cat /proc/driver/power\nslave source 3\ncat /proc/driver/power\nwire\n",
	  "0:ON  :1:REMOCON\n0:ON  :1:REMOCON\n55 C2 00 00 C2 FE\n" },
	{ "PowerSourcePowerKey", "slave source 0\ncat /proc/driver/power\n", "0:ON  :0:POWER KEY\n" },
	{ "PowerSilentSlaveAskedAgain", "slave silent on\ncat /proc/driver/power\ncat /proc/driver/power\nwire\n",
	  "0:ON  :X:UNKNOWN\n0:ON  :X:UNKNOWN\n55 C2 00 00 C2 FE\n55 C2 00 00 C2 FE\n" },
	{ "PowerOffEvent", "slave send off\ncat /proc/driver/power\n", "1:OFF :1:REMOCON\n" },
	{ "PowerNaviShownOnce", "slave source 3\nslave send navi\ncat /proc/driver/power\ncat /proc/driver/power\n",
	  "2:NAVI:3:CRADDLE\n0:ON  :3:CRADDLE\n" },
	{ "PowerCommands", "echo 1 > /proc/driver/power\necho 9 > /proc/driver/power\necho 4 > /proc/driver/power\n"
	  "echo 215 > /proc/driver/power\necho x > /proc/driver/power\nwire\nslave log\n",
	  confirm_frame + "\n55 E2 00 00 E2 FE\n55 D5 33 00 08 FE\n55 B0 00 0F BF FE\n"
	  "power command 1 (A3): confirmed\npower command 9 (E2)\npower command 4 (D5)\nrestart 15\n" },

	{ "LboShowsTheLastReport", "cat /proc/driver/lbo\nslave lbo 7\ncat /proc/driver/lbo\nslave send lbo\ncat /proc/driver/lbo\n",
	  "unknown\nunknown\n7" }, // setting the value sends nothing; the report does
	{ "LboNegative", "slave lbo -5\nslave send lbo\ncat /proc/driver/lbo\n", "-5" },

	{ "KeeloqNineRawBytes", "slave lockcode 01020355FE06070809\nhexdump /proc/driver/keeloq\n",
	  "00000000  00 01 02 03 55 fe 06 07  08 09                    |....U.....|\n0000000a\n" },
	{ "KeeloqNone", "hexdump /proc/driver/keeloq\n",
	  "00000000  ff 00 00 00 00 00 00 00  00 00                    |..........|\n0000000a\n" },
	{ "KeeloqNoneKeepsTheLastCode", "slave lockcode 112233445566778899\ncat /proc/driver/keeloq\nslave lockcode none\n"
	  "hexdump /proc/driver/keeloq\n",
	  std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99", 10) +
	  "00000000  ff 11 22 33 44 55 66 77  88 99                    |..\"3DUfw..|\n0000000a\n" },
	{ "KeeloqOtherStatusHasNoCode", "slave lockcode 07112233445566778899\nhexdump /proc/driver/keeloq\n",
	  "00000000  07 00 00 00 00 00 00 00  00 00                    |..........|\n0000000a\n" },
	{ "KeeloqSilentSlave", "slave silent on\nhexdump /proc/driver/keeloq\n",
	  "00000000  00 00 00 00 00 00 00 00  00 00                    |..........|\n0000000a\n" },

	{ "BeepNearestTones", "echo 1000,200 > /proc/driver/beep\necho 440,100 > /proc/driver/beep\n"
	  "echo 6000,100 > /proc/driver/beep\nprintf 200,1000 > /proc/driver/beep\nwire\nslave log\n",
	  "55 E4 32 32 48 FE\n55 E4 6E 14 66 FE\n55 E4 00 14 F8 FE\n55 E4 FA FA D8 FE\n"
	  "beep 1000 Hz 200 ms\nbeep 454 Hz 80 ms\nbeep pitch code 00 80 ms\nbeep 200 Hz 1000 ms\n" },
	{ "BeepAndRestartReadEmpty", "cat /proc/driver/beep /proc/driver/restart\nwire\n", "" },
	{ "Restart", "echo 300 > /proc/driver/restart\necho 0x1234 > /proc/driver/restart\necho 65536 > /proc/driver/restart\n"
	  "wire\nslave log\n",
	  "55 B0 01 2C DD FE\n55 B0 12 34 F6 FE\nrestart 300\nrestart 4660\n" },

	{ "UsbHostLine", "cat /proc/driver/usbhost\necho 1 > /proc/driver/usbhost\ncat /proc/driver/usbhost\n"
	  "echo 0 > /proc/driver/usbhost\ncat /proc/driver/usbhost\nwire\n",
	  "0:OFF\n1:ON\n0:OFF\n" },
	{ "UsbHostRegisterAccesses", "echo 1 > /proc/driver/usbhost\niolog\ncat /proc/driver/usbhost\niolog\n",
	  "inl  B190002C 00000000\noutl B190002C 00000000\ninl  B1700000 00000000\noutl B1700000 00000000\n"
	  "inl  B1700010 00000000\noutl B1700010 00000000\ninl  B1700000 00000000\noutl B1700000 00000100\n"
	  "inl  B1700010 00000000\noutl B1700010 00000000\ninl  B1700014 00000000\noutl B1700014 00000000\n"
	  "outl B1700014 00000001\noutl B1700008 01000100\n"
	  "1:ON\ninl  B1700008 00000100\n" },

	{ "ProductName", "cat /proc/driver/productname\necho -n abc > /proc/driver/productname\ncat /proc/driver/productname\n"
	  "echo abc > /proc/driver/productname\ncat /proc/driver/productname\n"
	  "printf 'ab\\x00cd' > /proc/driver/productname\ncat /proc/driver/productname\n"
	  "echo -n 0123456789AB > /proc/driver/productname\ncat /proc/driver/productname\n",
	  "[]\n[abc]\n[abc\n]\n[ab]\n[012345678]\n" },
};
// clang-format on

class Files : public ::testing::TestWithParam<shell_case>
{
};

TEST_P(Files, OutputAsExpected)
{
	const auto &c = GetParam();
	const auto run = test::run_shell(c.script);
	EXPECT_EQ(run.out, c.out);
	// Rows have no field for errors, as no command here may complain. That covers values the
	// module does not act on: x written to power and 65536 written to restart send no frame, yet
	// the shell reports no write error.
	EXPECT_EQ(run.err, "");
	EXPECT_TRUE(run.ok);
}

// Tests carry the names of their rows, as in Shell/Files.OutputAsExpected/Restart, so a row put in
// the middle does not rename those behind it, as numbering would.
INSTANTIATE_TEST_SUITE_P(Shell, Files, ::testing::ValuesIn(file_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every status byte the slave may hold comes through the module as the
// signed number in the charger line.
TEST(Charger, EveryStatusTheSlaveHolds)
{
	// All 256 values run in one script on one board. Each read comes right after its own slave
	// charger line, so a read that fell back on the answer before it would show the wrong number.
	std::string script, expected;
	// Indexed by status. Entry 2 repeats the text for values outside the array because the text
	// for 3 has to land at index 3.
	const std::string texts[] = { "DC charger is plugged in and battery is charging",
		                      "DC charger is plugged in and battery is fully charged", "Unknown",
		                      "No DC charger, operating with battery" };
	for (int b = 0; b < 256; b++) {
		script += "slave charger " + std::to_string(b) + "\ncat /proc/driver/charger\n";
		// The byte is taken as signed: 127 stays 127, 128 becomes -128 and 255 becomes -1.
		const int value = std::int8_t(b);
		// The lower bound is needed as much as the upper one: byte 200 gives -56, which would
		// index in front of the array. Byte 3 still gets its own text, byte 4 gives "4:Unknown".
		expected += std::to_string(value) + ":" +
		            (value >= 0 && value <= 3 ? texts[value] : "Unknown") + "\n";
	}
	const auto run = test::run_shell(script);
	EXPECT_EQ(run.out, expected);
	// Catches a command that the shell refused: its message goes to the error stream, which is not
	// compared here.
	EXPECT_TRUE(run.ok);
}

} // namespace
