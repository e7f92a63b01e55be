// micom-sim and micom-slave as programs: what they print on each stream and
// the exit status, for scripts, commands and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <termios.h>
#include <unistd.h>

#include "process.h"

using namespace std::chrono_literals;

namespace
{

// The paths are macros fixed at compile time. Tests that need a program's printed name take the
// part after the last slash.
const std::string sim = MICOM_SIM;
const std::string slave = MICOM_SLAVE;
const std::string attach = MICOM_ATTACH;

// Reads the bytes as they are, for an exact comparison. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// A script file for the length of a test.
class ScriptFile
{
public:
	explicit ScriptFile(const std::string &text)
	{
		// mkstemp writes the final name over the X's, so this must be a writable array. The name
		// has no directory, so the file lands in the current one, and micom-sim is given the same
		// relative name that its messages then repeat.
		char name[] = "micom-script-XXXXXX";
		const int fd = mkstemp(name);
		path_ = name;
		if (fd >= 0) {
			// A short or failed write empties the path. The test asserts on that before it runs
			// anything, so a cut script is not mistaken for wrong behaviour of micom-sim.
			if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
				path_.clear();
			::close(fd);
		}
	}
	~ScriptFile()
	{
		std::remove(path_.c_str());
	}
	const std::string &path() const
	{
		return path_;
	}

private:
	std::string path_;
};

TEST(MicomSim, ScriptFileOutputOnlyAndErrorsByLine)
{
	const ScriptFile script("echo hi\nfoo\ncat /proc/driver/lbo /proc/driver/nope\n");
	ASSERT_FALSE(script.path().empty());
	const auto r = test::run({ sim, script.path() });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "hi\nunknown\n");
	// Messages from a script start with its path, where commands from -c or standard input have
	// "sh" in that place.
	EXPECT_EQ(r.err, script.path() + ": line 2: foo: not found\n" + script.path() +
	                         ": line 3: cat: /proc/driver/nope: No such file or directory\n");
}

// One run of micom-sim and all that can be seen of it from outside.
struct run_case {
	// Becomes the last part of the test's name, so it must be unique in the table and hold only
	// letters, digits and underscores.
	const char *name;
	std::vector<std::string> args;
	// An empty input still closes the pipe, so a program that reads its standard input meets the
	// end at once.
	std::string input;
	int status;
	// Both streams are compared whole. In SlowerLine the time is 6 * 1041666 = 6249996 ns, and the
	// expected 0.006249 shows that digits below a microsecond are cut, not rounded.
	std::string out, err;
};

// GoogleTest prints the parameter with this when a case fails; without it the report would show
// the raw bytes of the struct. It has to be in the same namespace as the type to be found.
std::ostream &operator<<(std::ostream &os, const run_case &c)
{
	return os << c.name;
}

// clang-format off
const run_case run_cases[] = {
	{ "Commands", { "-c", "cat /proc/driver/charger; wire\necho done" }, "", 0,
	  "1:DC charger is plugged in and battery is fully charged\n55 C0 00 00 C0 FE\ndone\n", "" },
	{ "CommandsWithAnError", { "-c", "nope; echo after" }, "", 1, "after\n", "sh: nope: not found\n" },
	{ "StandardInput", {}, "echo a\nnope\necho b\n", 1, "a\nb\n", "sh: line 2: nope: not found\n" },
	{ "StandardInputNamedDash", { "-" }, "cat /proc/driver/power\n", 0, "0:ON  :1:REMOCON\n", "" },
	{ "ExitStatus", { "-c", "exit 3; echo not run" }, "", 3, "", "" },
	// Statuses as sh gives them: exit's modulo 256, 127 for a command that
	// is not there; a failure earlier on still shows as 1.
	{ "ExitAfterAFailure", { "-c", "nope; exit" }, "", 127, "", "sh: nope: not found\n" },
	{ "ExitModulo256", { "-c", "exit 300" }, "", 44, "", "" },
	{ "ExitNegative", { "-c", "exit -1" }, "", 255, "", "" },
	{ "ExitNotANumber", { "-c", "exit abc; echo not run" }, "", 2, "", "sh: exit: abc: numeric argument required\n" },
	{ "ExitTooManyGoesOn", { "-c", "exit 1 2; echo on" }, "", 1, "on\n", "sh: exit: usage: exit [STATUS]\n" },
	{ "UnknownCommandLast", {}, "echo a\nnope\n", 127, "a\n", "sh: line 2: nope: not found\n" },
	{ "SyntaxErrorLast", {}, "echo 'a\n", 2, "", "sh: line 1: syntax error: unterminated quoted string\n" },
	{ "FailureEarlier", {}, "nope\necho b\n", 1, "b\n", "sh: line 1: nope: not found\n" },
	{ "PipeRefused", { "-c", "echo a; ls | cat" }, "", 2, "",
	  "sh: syntax error: '|' is not supported here (there are no pipes)\n" },
	{ "PrintfReusesItsFormat", { "-c", "printf '%-3s|%3d\\n' a 1 b 22" }, "", 0, "a  |  1\nb  | 22\n", "" },
	{ "ScriptIsADirectory", { "/" }, "", 2, "", "micom-sim: /: Is a directory\n" },
	{ "BaudNone", { "--baud", "none", "-c", "remote ENTER; evtest" }, "", 0,
	  "Event: time 0.000000, type 1 (EV_KEY), code 28 (KEY_ENTER), value 1\n"
	  "Event: time 0.000000, type 1 (EV_KEY), code 28 (KEY_ENTER), value 0\n", "" },
	{ "SlowerLine", { "--baud", "9600", "-c", "remote ENTER; evtest" }, "", 0,
	  "Event: time 0.006249, type 1 (EV_KEY), code 28 (KEY_ENTER), value 1\n" // 6 bytes of 1041666 ns
	  "Event: time 0.006249, type 1 (EV_KEY), code 28 (KEY_ENTER), value 0\n", "" },
	// A bare number is a key code, a key goes by its name; numbers beyond
	// the kernel's 32 bits are refused rather than cut to an index.
	{ "KeyCodesAndIndices", { "-c", "setkeycode 5 1; getkeycode 5; setkeycode 5 KEY_1; getkeycode 5; "
	  "getkeycode 4294967296; setkeycode 4294967301 30; setkeycode 5 4294967298; getkeycode 5" }, "", 1,
	  "index 5: code 1 (KEY_ESC)\nindex 5: code 2 (KEY_1)\nindex 5: code 2 (KEY_1)\n",
	  "sh: getkeycode: bad index: 4294967296\nsh: setkeycode: bad index: 4294967301\n"
	  "sh: setkeycode: bad key code: 4294967298 (a number, or a key name such as KEY_1)\n" },
	{ "MissingScript", { "/nonexistent/tour.msh" }, "", 2, "",
	  "micom-sim: /nonexistent/tour.msh: No such file or directory\n" },
	{ "UnknownOption", { "--bogus" }, "", 2, "", "micom-sim: unknown option --bogus\nTry 'micom-sim --help'.\n" },
	{ "BadBaud", { "--baud", "fast" }, "", 2, "",
	  "micom-sim: --baud needs a rate in bits per second, or none\nTry 'micom-sim --help'.\n" },
	{ "TwoScripts", { "a.msh", "b.msh" }, "", 2, "", "micom-sim: one script at a time\nTry 'micom-sim --help'.\n" },
	// A device that cannot be used: 1, as micom-slave and micom-attach answer.
	{ "DeviceMissing", { "--serial", "/nonexistent/ttyS9", "-c", "ls" }, "", 1, "",
	  "micom-sim: /nonexistent/ttyS9: No such file or directory\n" },
	{ "DeviceNotATerminal", { "--serial", "/dev/null", "-c", "ls" }, "", 1, "",
	  "micom-sim: /dev/null: not a terminal: Inappropriate ioctl for device\n" },
};
// clang-format on

class MicomSimRuns : public ::testing::TestWithParam<run_case>
{
};

TEST_P(MicomSimRuns, StreamsAndStatus)
{
	const auto &c = GetParam();
	std::vector<std::string> argv { sim };
	argv.insert(argv.end(), c.args.begin(), c.args.end());
	const auto r = test::run(argv, c.input);
	EXPECT_EQ(r.status, c.status);
	// The text also shows what refused commands left alone. In KeyCodesAndIndices, 4294967301 is
	// 2^32 + 5: cut to 32 bits it would set index 5 to code 30, yet the last getkeycode still
	// prints code 2.
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
}

// The lambda replaces the default numbering, so a case can be picked by name, as in
// Tools/MicomSimRuns.StreamsAndStatus/BadBaud.
INSTANTIATE_TEST_SUITE_P(Tools, MicomSimRuns, ::testing::ValuesIn(run_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MicomSim, HelpOnStandardOutput)
{
	const auto r = test::run({ sim, "--help" });
	EXPECT_EQ(r.status, 0);
	// rfind with position 0 can match only at the very start, so this fixes the usage line and
	// leaves the rest of the help free to change.
	EXPECT_EQ(r.out.rfind("usage: micom-sim [OPTION...] [SCRIPT | -]\n", 0), 0u) << r.out;
	EXPECT_EQ(r.err, "");
}

// The demo prints what the repository says it prints.
TEST(MicomSim, Demo)
{
	const auto r = test::run({ sim, DEMO_DIR "/tour.msh" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// The whole output counts: a change to the script or to anything it prints needs tour.out
	// changed with it.
	EXPECT_EQ(r.out, read_file(DEMO_DIR "/tour.out"));
}

// Two kinds of failure are kept apart: 2 for a command line that makes no sense, 1 for a device or
// file that cannot be opened.
TEST(MicomSlave, BadInput)
{
	auto r = test::run({ slave });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "micom-slave: give a DEVICE or --pty\nTry 'micom-slave --help'.\n");

	r = test::run({ slave, "/nonexistent/ttyS9" });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "micom-slave: /nonexistent/ttyS9: No such file or directory\n");

	r = test::run({ slave, "--pty", "--baud" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "micom-slave: --baud needs a rate in bits per second\nTry 'micom-slave --help'.\n");

	// Two things are wrong here, as /dev/null is no terminal either. The rate is the one reported,
	// with the status of a bad command line.
	r = test::run({ slave, "/dev/null", "--baud", "12345" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "micom-slave: unsupported baud rate 12345\nTry 'micom-slave --help'.\n");

	// With --pty the program could otherwise go on running. After 10 s it would be killed, and the
	// status would be -1 instead of 1.
	r = test::run({ slave, "--pty", "--pcap", "/nonexistent/line.pcapng" }, "", 10s);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "micom-slave: /nonexistent/line.pcapng: No such file or directory\n");
}

TEST(Tools, Version)
{
	for (const auto &tool : { sim, slave, attach }) {
		const auto r = test::run({ tool, "--version" });
		EXPECT_EQ(r.status, 0);
		// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the
		// name.
		const std::string name = tool.substr(tool.rfind('/') + 1);
		EXPECT_EQ(r.out, name + " (micom) " MICOM_VERSION "\n");
		EXPECT_EQ(r.err, "");
	}
}

TEST(MicomSim, CaptureFileThatCannotBeMade)
{
	// As an option the bad file ends the run with 2 before any command; micom-slave answers 1 to
	// the same option.
	auto r = test::run({ sim, "--pcap", "/nonexistent/line.pcapng", "-c", "ls" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "micom-sim: /nonexistent/line.pcapng: No such file or directory\n");

	// As a command it is only a failed command: the shell goes on to the pcap without an argument
	// and then to echo. The last command succeeds, but the earlier failures still make the status
	// 1.
	r = test::run({ sim, "-c", "pcap /nonexistent/line.pcapng; pcap; echo after" });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "after\n");
	EXPECT_EQ(r.err, "sh: pcap: /nonexistent/line.pcapng: No such file or directory\n"
	                 "sh: pcap: usage: pcap FILE|off\n");
}

// Has no input and no expected output: each case gets an empty standard input and must print
// nothing on standard output.
struct attach_case {
	const char *name;
	std::vector<std::string> args;
	int status;
	// In ProtoTooBig, 0x130 is 304, above 255, and has to be refused rather than cut to the byte
	// 0x30.
	std::string err;
};

std::ostream &operator<<(std::ostream &os, const attach_case &c)
{
	return os << c.name;
}

// clang-format off
const attach_case attach_cases[] = {
	{ "NoDevice", {}, 2, "micom-attach: give a DEVICE\nTry 'micom-attach --help'.\n" },
	{ "TwoDevices", { "/dev/ttyS0", "/dev/ttyS1" }, 2, "micom-attach: one device at a time\nTry 'micom-attach --help'.\n" },
	{ "UnknownOption", { "/dev/ttyS1", "--fast" }, 2, "micom-attach: unknown option --fast\nTry 'micom-attach --help'.\n" },
	{ "BaudMissing", { "/dev/ttyS1", "--baud" }, 2,
	  "micom-attach: --baud needs a rate in bits per second\nTry 'micom-attach --help'.\n" },
	{ "BaudUnsupported", { "/dev/ttyS1", "--baud", "12345" }, 2,
	  "micom-attach: unsupported baud rate 12345\nTry 'micom-attach --help'.\n" },
	{ "ProtoTooBig", { "/dev/ttyS1", "--proto", "0x130" }, 2,
	  "micom-attach: --proto needs a byte, 0 to 0xFF\nTry 'micom-attach --help'.\n" },
	{ "DeviceMissing", { "/nonexistent/ttyS9" }, 1, "micom-attach: /nonexistent/ttyS9: No such file or directory\n" },
	{ "NotATerminal", { "/dev/null" }, 1, "micom-attach: /dev/null: not a terminal\n" },
};
// clang-format on

class MicomAttachRuns : public ::testing::TestWithParam<attach_case>
{
};

TEST_P(MicomAttachRuns, ErrorsAndStatus)
{
	const auto &c = GetParam();
	std::vector<std::string> argv { attach };
	argv.insert(argv.end(), c.args.begin(), c.args.end());
	// The limit is short because each case should be refused at once; a run that hangs gives -1
	// and fails the comparison.
	const auto r = test::run(argv, "", 10s);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, c.err);
}

// The prefix may repeat the one used above, since the suite's name follows it in the full test
// name.
INSTANTIATE_TEST_SUITE_P(Tools, MicomAttachRuns, ::testing::ValuesIn(attach_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A kernel without serport (most build machines' have none): the line is
// refused with its own status, and the terminal keeps the settings it had.
// Inside kernels that have serport the kernel tests attach real lines.
TEST(MicomAttach, KernelWithoutSerportLeavesTheLineAsItWas)
{
	// A pseudo-terminal stands in for a serial line, so no hardware is needed. The other side can
	// be opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming the test's
	// controlling terminal.
	const int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	// ptsname returns a buffer that a later call may overwrite, hence the copy.
	const std::string terminal = ptsname(master);
	// Stays open across the run, so that both readings of the settings go through the same
	// descriptor.
	const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
	ASSERT_GE(fd, 0);
	termios before {};
	ASSERT_EQ(tcgetattr(fd, &before), 0);

	// Asking for a rate gives the program a setting to change, and so one to put back.
	const auto r = test::run({ attach, terminal, "--baud", "9600" }, "", 10s);
	termios after {};
	ASSERT_EQ(tcgetattr(fd, &after), 0);
	::close(fd);
	::close(master);
	// Only status 4 means the missing line discipline; any other result skips the test. GTEST_SKIP
	// returns from the function, which is why both descriptors are closed before it.
	if (r.status != 4)
		GTEST_SKIP() << "serport is there, or the line discipline calls answer otherwise here: "
		             << r.status << " " << r.err;
	EXPECT_EQ(r.err,
	          "micom-attach: " + terminal +
	                  ": the kernel has no serport line discipline (CONFIG_SERIO_SERPORT); load it with "
	                  "'modprobe serport'\n");
	// Compared one by one, so a failure shows which group of settings was changed.
	EXPECT_EQ(after.c_iflag, before.c_iflag);
	EXPECT_EQ(after.c_oflag, before.c_oflag);
	EXPECT_EQ(after.c_cflag, before.c_cflag);
	EXPECT_EQ(after.c_lflag, before.c_lflag);
	// The speed is read through its function because POSIX leaves open where termios stores it.
	EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

} // namespace
