// The board shell's own commands: the line, the slave model, input events,
// modules and the port, the shell's words; each output compared whole.
#include "board_shell.h"
#include "host/modules.h"

namespace
{

// Runs short board shell scripts and compares all they print, both for commands that work and for
// commands that must be refused. Each row of the two tables goes through one test body: run_shell
// boots a board, runs the script and hands back both streams and a success flag. No state passes
// from row to row, so simulated time starts again at zero and a row must set up what it reads.
// Within a row the commands share the board, so their order matters: trace on must come before the
// read it is to show.
struct shell_case {
	const char *name;
	// Error messages count these lines from 1, so a line put in front of a failing one changes the
	// expected err as well.
	std::string script;
	// Standard output to the last byte: lbo prints its number without a line end, so a row that
	// ends with it has none here either.
	std::string out;
	// A row without a fourth value gets the empty string, which asks for two things: nothing on
	// the error stream, and a script that counts as successful.
	std::string err = "";
};

// googletest finds this through the namespace of the type and prints the parameter of a failing
// test with it. Without it the message would hold a dump of the struct's bytes.
std::ostream &operator<<(std::ostream &os, const shell_case &c)
{
	return os << c.name;
}

// Builds what evtest prints for one remote key: a press (value 1) and a release (value 0) with the
// same time, both out of a single frame. The time is text because it is compared as text, and it
// is cut off, not rounded: a first frame ends at 520830 ns and shows as 0.000520, a second one
// sent right behind it ends at 1041660 ns and shows as 0.001041.
std::string key_events(const char *time, int code, const char *name)
{
	const std::string head = std::string("Event: time ") + time + ", type 1 (EV_KEY), code " +
	                         std::to_string(code) + " (" + name + "), value ";
	return head + "1\n" + head + "0\n";
}

// What ls prints with the module loaded and the port plugged in. productname stays as long as the
// module does, the others only as long as the port: unplug leaves productname alone, rmmod leaves
// nothing. The string must stand before command_cases, because objects of one source file are
// initialised in the order of their definition and the table's rows are built from this one.
const std::string driver_files = "beep\ncharger\nkeeloq\nlbo\npower\nproductname\nrestart\nusbhost\n";

// At 115200 baud a byte takes 86805 ns, a frame 520830 ns.
// clang-format off
const shell_case command_cases[] = {
	{ "WireOneFrameALine", "cat /proc/driver/charger\necho 300 > /proc/driver/restart\nwire\nwire\n",
	  "1:DC charger is plugged in and battery is fully charged\n55 C0 00 00 C0 FE\n55 B0 01 2C DD FE\n" },

	{ "TraceAChargerRead", "trace on\ncat /proc/driver/charger\ntrace off\ncat /proc/driver/charger\n",
	  "-> 55 C0 00 00 C0 FE  charger query\n<- 55 C0 00 01 C1 FE  charger: 1\n"
	  "1:DC charger is plugged in and battery is fully charged\n"
	  "1:DC charger is plugged in and battery is fully charged\n" },
	{ "TraceCommands", "trace on\necho 1000,200 > /proc/driver/beep\necho 300 > /proc/driver/restart\n"
	  "echo 9 > /proc/driver/power\n",
	  "-> 55 E4 32 32 48 FE  beep 1000 Hz 200 ms\n-> 55 B0 01 2C DD FE  restart 300\n"
	  "-> 55 E2 00 00 E2 FE  power command 9 (E2)\n" },
	{ "TraceTheLockCodeBytes", "slave lockcode 112233445566778899\ntrace on\nhexdump /proc/driver/keeloq\n",
	  "-> 55 E5 00 00 E5 FE  lock code query\n<- 55 E5 00 00 E5 FE  lock code: status 00, nine bytes follow\n"
	  "<- 11 22 33 44 55 66 77 88 99  lock code bytes\n"
	  "00000000  00 11 22 33 44 55 66 77  88 99                    |..\"3DUfw..|\n0000000a\n" },
	{ "TraceBytesThatMakeNoFrame", "trace on\nslave raw 00 55 C0 00 07 C8 FE AA\n",
	  "<- 00  no frame\n<- 55 C0 00 07 C8 FE  bad sum\n<- AA  no frame\n" },
	{ "TraceReports", "trace on\nslave send off\nslave send navi\nslave send A2 01 00\nslave send 2A 02 00\n"
	  "slave send A2 00 05\nslave send E0 00 00\nslave send C1 00 01\nslave send 7F 01 02\nslave send lbo\n",
	  "<- 55 E0 00 01 E1 FE  power event: OFF (E0)\n<- 55 2B 00 30 5B FE  power event: NAVI\n"
	  "<- 55 A2 01 00 A3 FE  power event: OFF (A2)\n<- 55 2A 02 00 2C FE  power event: OFF (2A)\n"
	  "<- 55 A2 00 05 A7 FE  power status: 5\n<- 55 E0 00 00 E0 FE  power event (E0), 00 00\n"
	  "<- 55 C1 00 01 C2 FE  usbhost status: 1\n<- 55 7F 01 02 82 FE  code 7F, 01 02\n"
	  "<- 55 D0 00 00 D0 FE  lbo: 0\n" },
	{ "TraceKeys", "trace on\nremote ENTER 31\n",
	  "<- 55 2A 00 22 4C FE  remote key 22: KEY_ENTER\n<- 55 2A 00 31 5B FE  remote key 31: outside the key map\n" },

	{ "SlaveShow", "slave show\nslave charger -1\nslave lockcode 07112233445566778899\nslave silent on\n"
	  "slave delay 4\nslave garble on\nslave lbo 0x10\nslave show\n",
	  "charger 1\nsource 1\nlbo 0\nlockcode none\nsilent off\ndelay 0\ngarble off\n"
	  "charger 255\nsource 1\nlbo 16\nlockcode 07112233445566778899\nsilent on\ndelay 4\ngarble on\n" },
	{ "SlaveCountsWhatCameFromTheModule", "slave counts\ncat /proc/driver/charger\necho 1000,200 > /proc/driver/beep\nslave counts\n",
	  "frames 0\nbad sums 0\nstray bytes 0\n1:DC charger is plugged in and battery is fully charged\n"
	  "frames 2\nbad sums 0\nstray bytes 0\n" },
	{ "SlaveSendAFrame", "slave send D0 00 05\ncat /proc/driver/lbo\n", "5" },
	{ "SlaveRawBytes", "slave raw 00 55D0000ADAFE\ncat /proc/driver/lbo\n", "10" }, // a stray byte first
	{ "SlaveLogSinceTheLast", "cat /proc/driver/charger\nslave log\nslave log\necho 1000,200 > /proc/driver/beep\nslave log\n",
	  "1:DC charger is plugged in and battery is fully charged\ncharger query\nbeep 1000 Hz 200 ms\n" },

	{ "RemoteKeysInOrder", "remote UP ENTER\nevtest\nevtest\n",
	  key_events("0.000520", 103, "KEY_UP") + key_events("0.001041", 28, "KEY_ENTER") },
	{ "RemoteKeyByte", "remote 0x2F 2b\nevtest\n",
	  key_events("0.000520", 113, "KEY_MUTE") + key_events("0.001041", 1, "KEY_ESC") },
	{ "RemoteKeysWithoutACode", "remote 1D 30 31 1C\nevtest\n", "" },
	{ "RemoteKeyAfterASleep", "sleep 1.5\nremote ENTER\nevtest\n", key_events("1.500520", 28, "KEY_ENTER") },

	{ "GetKeycode", "getkeycode 0\ngetkeycode 5\ngetkeycode 0x12\n",
	  "index 0: code 0 (KEY_RESERVED)\nindex 5: code 28 (KEY_ENTER)\nindex 18: code 113 (KEY_MUTE)\n" },
	{ "SetKeycode", "setkeycode 6 KEY_UP\ngetkeycode 6\nremote 23\nevtest\nsetkeycode 6 15\nremote 23\nevtest\n",
	  "index 6: code 103 (KEY_UP)\n" + key_events("0.000520", 103, "KEY_UP") +
	  key_events("0.001041", 15, "KEY_TAB") },
	{ "KeyMapBackToDefaultsAfterAPlug", "setkeycode 6 KEY_UP\nunplug\nplug\ngetkeycode 6\n",
	  "index 6: code 106 (KEY_RIGHT)\n" },

	{ "UnplugRemovesTheFiles", "unplug\nls /proc/driver\nremote ENTER\nplug\nls /proc/driver\nevtest\nremote ENTER\nevtest\n",
	  "productname\n" + driver_files + key_events("0.001041", 28, "KEY_ENTER") },
	{ "Modules", "lsmod\nrmmod micom\nlsmod\nls /proc/driver\ninsmod micom\nlsmod\nls /proc/driver\n",
	  "Module                  Used by\nmicom                   0\nModule                  Used by\n"
	  "Module                  Used by\nmicom                   0\n" + driver_files },

	{ "LsOneFile", "ls -l /proc/driver/charger /proc/driver/keeloq\nls /proc/driver/lbo\n",
	  "-rw-r--r-- /proc/driver/charger\n-r-------- /proc/driver/keeloq\n/proc/driver/lbo\n" },
	{ "LsTheEventNode", "ls -l /dev/input\nunplug\nls /dev/input\n", "crw-r--r-- event0\n" },
	{ "AsAnotherUser", "user 1000\ncat /proc/driver/lbo\ncat /proc/driver/keeloq\necho 1 > /proc/driver/power\n"
	  "user 0\nhexdump /proc/driver/keeloq\nwire\n",
	  "unknown\n00000000  ff 00 00 00 00 00 00 00  00 00                    |..........|\n0000000a\n"
	  "55 E5 00 00 E5 FE\n",
	  "test.msh: line 3: cat: /proc/driver/keeloq: Permission denied\n"
	  "test.msh: line 4: can't create /proc/driver/power: Permission denied\n" },

	{ "EchoAndPrintf", "echo a   b\necho -n x\necho\nprintf 'x\\ty\\n'\nprintf '%s-%d%%\\n' ab 7\n"
	  "printf '\\x41\\101\\\\\\n'\n",
	  "a b\nx\nx\ty\nab-7%\nAA\\\n" },
	{ "Words", "echo 'a;b' \"c  d\" e\\ f \"\\\"q\\\"\" # a comment\n# a line of its own\necho one; echo two;;\n"
	  "echo '>' \">\"\n",
	  "a;b c  d e f \"q\"\none\ntwo\n> >\n" },
	{ "OutputOfAnyCommandToAFile", "cat /proc/driver/lbo > /proc/driver/productname\ncat /proc/driver/productname\n",
	  "[unknown\n]\n" },
	{ "SleepTakesFractions", "sleep 0.25\nsleep 0\nremote ESC\nevtest\n", key_events("0.250520", 1, "KEY_ESC") },
};

// In each of these rows at least one command fails. A failure does not end the script: echo still
// runs after the unknown foo, and cat goes on to its second file when the first is missing. A bad
// argument refuses its command as a whole, so remote ENTER NOPE gives no event even for ENTER. The
// wire that ends ShOperatorsRefused prints nothing, which shows that the refused lines sent no
// frame, not even the one that names the beep file.
const shell_case error_cases[] = {
	{ "UnknownCommand", "foo\necho after\n", "after\n", "test.msh: line 1: foo: not found\n" },
	{ "UnterminatedQuote", "echo 'open\n", "", "test.msh: line 1: syntax error: unterminated quoted string\n" },
	{ "NoFileAfterRedirection", "echo x >\n", "", "test.msh: line 1: syntax error: no file after '>'\n" },
	{ "NoCommandBeforeRedirection", "> /proc/driver/beep\n", "", "test.msh: line 1: syntax error: no command before '>'\n" },
	{ "MissingFile", "cat /proc/driver/nope /proc/driver/lbo\n", "unknown\n",
	  "test.msh: line 1: cat: /proc/driver/nope: No such file or directory\n" },
	{ "MissingFileForOutput", "echo x > /proc/driver/nope\n", "",
	  "test.msh: line 1: can't create /proc/driver/nope: No such file or directory\n" },
	{ "WriteToAFileWithoutWriter", "echo x > /proc/driver/keeloq\n", "", "test.msh: line 1: write error: Input/output error\n" },
	{ "EventNodeIsNoFileToRead", "ls -l /dev/input\ncat /dev/input/event0\nhexdump /dev/input/event0\n",
	  "crw-r--r-- event0\n",
	  "test.msh: line 2: cat: /dev/input/event0: a character device, whose reads wait for events; evtest shows them\n"
	  "test.msh: line 3: hexdump: /dev/input/event0: a character device, whose reads wait for events; evtest "
	  "shows them\n" },
	{ "LsMissing", "ls /proc/driver/nope\n", "", "test.msh: line 1: ls: /proc/driver/nope: No such file or directory\n" },
	{ "SlaveValueOutOfRange", "slave charger 300\nslave lbo -129\nslave source x\n", "",
	  "test.msh: line 1: slave: bad value: 300 (a number from -128 to 255)\n"
	  "test.msh: line 2: slave: bad value: -129 (a number from -128 to 255)\n"
	  "test.msh: line 3: slave: bad value: x (a number from -128 to 255)\n" },
	{ "SlaveBadHex", "slave send C0 00 G1\nslave raw 55X\nslave send C0 00\n", "",
	  "test.msh: line 1: slave: bad hex byte: G1\ntest.msh: line 2: slave: bad hex: 55X\n"
	  "test.msh: line 3: slave: usage: slave send CODE P1 P2 | slave send charger|source|lbo|lockcode|off|navi\n" },
	{ "SlaveBadLockCode", "slave lockcode 1122\n", "",
	  "test.msh: line 1: slave: bad lock code: 1122 (nine bytes in hex, or a status byte and nine)\n" },
	{ "SlaveNoSuchSetting", "slave bogus 1\nslave send bogus\n", "",
	  "test.msh: line 1: slave: bogus: no such setting\n"
	  "test.msh: line 2: slave: send: no such report: bogus (charger, source, lbo, lockcode, off, navi)\n" },
	{ "SlaveOnOff", "slave silent maybe\n", "", "test.msh: line 1: slave: usage: slave silent on|off\n" },
	{ "RemoteBadKey", "remote ENTER NOPE\nevtest\n", "",
	  "test.msh: line 1: remote: bad key: NOPE (a key name of the remote's map, or a key byte in hex)\n" },
	{ "TraceUsage", "trace\n", "", "test.msh: line 1: trace: usage: trace on|off\n" },
	{ "SleepBadNumber", "sleep x\nsleep -1\n", "",
	  "test.msh: line 1: sleep: bad number of seconds: x\ntest.msh: line 2: sleep: bad number of seconds: -1\n" },
	{ "KeyMapOutOfRange", "getkeycode 20\nsetkeycode 20 KEY_UP\nsetkeycode 0 KEY_NOPE\nsetkeycode 0 256\n", "",
	  "test.msh: line 1: getkeycode: 20: Invalid argument\n"
	  "test.msh: line 2: setkeycode: 20 KEY_UP: Invalid argument\n"
	  "test.msh: line 3: setkeycode: bad key code: KEY_NOPE (a number, or a key name such as KEY_1)\n"
	  "test.msh: line 4: setkeycode: 0 256: Invalid argument\n" },
	{ "KeyMapWithoutTheDevice", "unplug\ngetkeycode 0\n", "",
	  "test.msh: line 2: getkeycode: no input device \"Skelvane IrRemocon\"\n" },
	{ "ModuleErrors", "insmod nope\ninsmod micom\nrmmod nope\nmodinfo nope\n", "",
	  "test.msh: line 1: insmod: can't insert 'nope': No such file or directory\n"
	  "test.msh: line 2: insmod: can't insert 'micom': File exists\n"
	  "test.msh: line 3: rmmod: can't unload 'nope': No such file or directory\n"
	  "test.msh: line 4: modinfo: nope: module not found\n" },
	{ "PortErrors", "plug\nunplug\nunplug\n", "",
	  "test.msh: line 1: plug: the port is plugged in already\ntest.msh: line 3: unplug: the port is not plugged in\n" },
	{ "PrintfBadConversion", "printf '%q'\nprintf '%5'\nprintf '%d' 1x\nprintf '%99999999d' 1\n", "",
	  "test.msh: line 1: printf: %q: invalid conversion\ntest.msh: line 2: printf: %5: missing conversion\n"
	  "test.msh: line 3: printf: invalid number: 1x\ntest.msh: line 4: printf: %99999999d: field too wide\n" },
	// What sh would read as operators or expansions refuses the whole line:
	// no command of it runs, no word becomes a file.
	{ "ShOperatorsRefused", "echo a; ls | cat\necho 1000,200 && wire\ncat < /proc/driver/lbo\n"
	  "echo 1000,200 2> /proc/driver/beep\necho $HOME \"${x}\" `ls`\n(wire)\necho '|' \"&&\" \\< $\nwire\n",
	  "| && < $\n",
	  "test.msh: line 1: syntax error: '|' is not supported here (there are no pipes)\n"
	  "test.msh: line 2: syntax error: '&&' is not supported here (separate commands with ';')\n"
	  "test.msh: line 3: syntax error: '<' is not supported here (commands read no input)\n"
	  "test.msh: line 4: syntax error: only standard output is redirected here ('>' or '>>')\n"
	  "test.msh: line 5: syntax error: '$' and '`' are not supported here (there are no variables or "
	  "substitutions); quote them with '...'\n"
	  "test.msh: line 6: syntax error: '(' and ')' are not supported here\n" },
};
// clang-format on

class Commands : public ::testing::TestWithParam<shell_case>
{
};

TEST_P(Commands, OutputAsExpected)
{
	const auto &c = GetParam();
	// The board lives only inside this call; the result holds copies of the output. If the board
	// does not start, run_shell has already reported why and returns an empty result, so the
	// mismatches that follow are only a consequence.
	const auto run = test::run_shell(c.script);
	// Frames in the output can be worked out by hand: 55, a code, two parameters, the low byte of
	// the sum of those three, then FE. Restart 300 is 0x012C, so the sum is B0 + 01 + 2C = DD; for
	// the beep, E4 + 32 + 32 is 0x148, of which 48 is sent.
	EXPECT_EQ(run.out, c.out);
	EXPECT_EQ(run.err, c.err);
	// One complaint makes the whole script count as failed: in UnknownCommand the last command
	// succeeds, yet ok must be false.
	EXPECT_EQ(run.ok, c.err.empty());
}

// The rows become tests such as Shell/Commands.OutputAsExpected/GetKeycode. googletest takes only
// letters, digits and underscores in the last part and wants it unique within the instantiation,
// so a new row needs a new name of that kind.
INSTANTIATE_TEST_SUITE_P(Shell, Commands, ::testing::ValuesIn(command_cases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Errors, Commands, ::testing::ValuesIn(error_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Modinfo, NamesTheModuleFile)
{
	const auto run = test::run_shell("modinfo micom\n");
	// The expected path is put together from the directory that host::modules reports, so the test
	// does not depend on where the modules lie.
	EXPECT_EQ(run.out, "filename:       " + host::modules::module_dir() + "/micom.so\n" +
	                           "license:        GPL\n"
	                           "description:    To communicate with slave processor in Skelvane\n");
}

// Without transfer time the keys arrive when they are sent.
TEST(NoBaudRate, KeysArriveAtOnce)
{
	shell::BoardOptions options;
	// Zero takes the transfer time away, it does not stop the line: frames still pass both ways.
	options.baud = 0;
	const auto run = test::run_shell("remote ENTER\nevtest\ncat /proc/driver/charger\n", options);
	// With the default options the same key carries 0.000520. The charger read behind it shows
	// that a query and its answer also meet when neither takes time on the line.
	EXPECT_EQ(run.out, key_events("0.000000", 28, "KEY_ENTER") +
	                           "1:DC charger is plugged in and battery is fully charged\n");
}

} // namespace
