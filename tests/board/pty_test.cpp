// micom-sim --serial against micom-slave over a pseudo-terminal pair, in
// real time: the exact driver logic on one side, the slave model on the
// other, and nothing between them but the terminal. The waits are bounded
// and generous; a reader that misses its 2-tick reply on a busy machine
// simply reads again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

#include "process.h"

namespace
{

using namespace std::chrono_literals;

const std::string sim = MICOM_SIM;
const std::string slave = MICOM_SLAVE;

class PtyPair : public ::testing::Test
{
protected:
	// The lock files of the tools go to a directory of the test's own.
	static void SetUpTestSuite()
	{
		char dir[] = "/tmp/micom-locks-XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		lock_dir = dir;
		setenv("MICOM_LOCK_DIR", dir, 1);
	}
	static void TearDownTestSuite()
	{
		std::filesystem::remove_all(lock_dir);
		unsetenv("MICOM_LOCK_DIR");
	}

	void SetUp() override
	{
		model = std::make_unique<test::Process>(std::vector<std::string> { slave, "--pty" });
		ASSERT_TRUE(model->started());
		const auto end = model->wait_for("\n", 20s);
		ASSERT_NE(end, std::string::npos) << model->err();
		const std::string first = model->out().substr(0, end - 1);
		ASSERT_EQ(first.rfind("pty: ", 0), 0u) << first;
		device = first.substr(5);
		seen = end;
	}
	void TearDown() override
	{
		end_model();
	}
	void end_model()
	{
		if (!model_ended)
			model->write("exit\n");
		model_ended = true;
		EXPECT_EQ(model->wait(20s), 0) << model->err();
	}
	std::string lock_file() const
	{
		return lock_dir + "/LCK..pts_" + device.substr(device.rfind('/') + 1);
	}

	// Tells the slave model something, and waits until it has taken it.
	void tell_slave(const std::string &command, const std::string &answer_line)
	{
		model->write(command + "\nslave show\n");
		const auto end = model->wait_for(answer_line + "\n", 20s, seen);
		ASSERT_NE(end, std::string::npos) << model->out();
		seen = end;
	}

	// Waits for a line of the slave's log.
	bool slave_logged(const std::string &line)
	{
		const auto end = model->wait_for(line + "\n", 20s, seen);
		if (end == std::string::npos)
			return false;
		seen = end;
		return true;
	}

	static inline std::string lock_dir;
	std::unique_ptr<test::Process> model;
	bool model_ended = false;
	std::string device;
	std::size_t seen = 0;
};

TEST_F(PtyPair, ChargerRead)
{
	tell_slave("slave charger 3", "charger 3");
	const std::string expected = "3:No DC charger, operating with battery\n";
	test::Ran r {};
	for (int attempt = 0; attempt < 20 && r.out != expected; attempt++) {
		r = test::run({ sim, "--serial", device, "-c", "cat /proc/driver/charger" });
		ASSERT_EQ(r.status, 0) << r.err;
	}
	EXPECT_EQ(r.out, expected);
	EXPECT_TRUE(slave_logged("charger query")) << model->out();
}

TEST_F(PtyPair, Beep)
{
	const auto r =
	        test::run({ sim, "--serial", device, "-c", "echo 1000,200 > /proc/driver/beep; wire" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "55 E4 32 32 48 FE\n");
	EXPECT_TRUE(slave_logged("beep 1000 Hz 200 ms")) << model->out();
}

TEST_F(PtyPair, RemoteKey)
{
	test::Process board({ sim, "--serial", device, "-" });
	board.write("echo ready\n");
	ASSERT_NE(board.wait_for("ready\n", 20s), std::string::npos) << board.err();

	model->write("remote ENTER\n");
	const std::string release = "type 1 (EV_KEY), code 28 (KEY_ENTER), value 0\n";
	std::size_t found = std::string::npos;
	for (int attempt = 0; attempt < 100 && found == std::string::npos; attempt++) {
		board.write("evtest\n");
		found = board.wait_for(release, 200ms);
	}
	ASSERT_NE(found, std::string::npos) << board.out() << board.err();
	const std::string &out = board.out();
	const auto press = out.find("type 1 (EV_KEY), code 28 (KEY_ENTER), value 1\n");
	EXPECT_NE(press, std::string::npos) << out;
	EXPECT_LT(press, out.find(release)) << out;
	EXPECT_EQ(out.rfind("Event: time ", press), out.find("Event: time "))
	        << out; // nothing before the press

	board.write("exit\n");
	EXPECT_EQ(board.wait(20s), 0) << board.err();
}

// When micom-slave goes, the line hangs up: micom-sim says so once, and the
// commands that would use the line fail (they printed the driver's fallbacks
// before, and the status was 0).
TEST_F(PtyPair, HangUpIsNoticedAndFailsTheCommandsThatUseTheLine)
{
	test::Process board({ sim, "--serial", device, "-" });
	board.write("cat /proc/driver/charger; echo ready\n");
	ASSERT_NE(board.wait_for("ready\n", 20s), std::string::npos) << board.err();
	end_model();

	board.write("sleep 0.2; cat /proc/driver/charger; echo after; echo 1000,200 > /proc/driver/beep\n");
	board.write("exit\n");
	EXPECT_EQ(board.wait(20s), 1);
	const std::string down = device + ": the line hung up";
	EXPECT_EQ(board.err(), "sh: " + down + "; the commands that use it fail from now on\n" +
	                               "sh: line 2: cat: the line is down (" + down + ")\n" +
	                               "sh: line 2: echo: the line is down (" + down + ")\n")
	        << board.err();
	EXPECT_NE(board.out().find("after\n"), std::string::npos) << board.out();
}

// micom-slave on a device whose other side closes: the same notice, and the
// commands that send fail.
TEST(MicomSlave, HangUpIsNoticedAndFailsTheCommandsThatSend)
{
	const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC); // micom-slave must not hold it too
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	const std::string terminal = ptsname(master);
	test::Process model({ slave, terminal });
	model.write("slave show\n");
	ASSERT_NE(model.wait_for("garble off\n", 20s), std::string::npos) << model.err();
	::close(master);

	model.write("sleep 0.2\nremote ENTER\nslave show\nexit\n");
	EXPECT_EQ(model.wait(20s), 1);
	const std::string down = terminal + ": the line hung up";
	EXPECT_EQ(model.err(), "sh: " + down + "; the commands that use it fail from now on\n" +
	                               "sh: remote: the line is down (" + down + ")\n");
}

// The device is held as serial tools hold one: a second micom-sim, or a
// micom-slave, is told who has it, by any name of the device; the lock goes
// with its holder, and one whose holder is dead is taken over.
TEST_F(PtyPair, OneUserOfTheDeviceAtATime)
{
	{
		test::Process board({ sim, "--serial", device, "-" });
		board.write("echo ready\n");
		ASSERT_NE(board.wait_for("ready\n", 20s), std::string::npos) << board.err();
		ASSERT_TRUE(std::filesystem::exists(lock_file()));
		std::ifstream lock(lock_file());
		long owner = 0;
		lock >> owner;
		EXPECT_GT(owner, 0);
		const std::string in_use = device + ": in use by process " + std::to_string(owner) +
		                           " (lock file " + lock_file() + ")\n";
		for (const auto &tool : { sim, slave }) {
			const auto r = tool == sim ? test::run({ sim, "--serial", device, "-c", "ls" })
			                           : test::run({ slave, device }, "", 10s);
			EXPECT_EQ(r.status, 1) << tool;
			EXPECT_EQ(r.err, tool.substr(tool.rfind('/') + 1) + ": " + in_use);
		}
		// Another name of the device, a link to it, takes the same lock.
		const std::string link = lock_dir + ".line";
		std::filesystem::create_symlink(device, link);
		const auto r = test::run({ slave, link }, "", 10s);
		std::filesystem::remove(link);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "micom-slave: " + link + in_use.substr(device.size()));
		board.write("exit\n");
		EXPECT_EQ(board.wait(20s), 0) << board.err();
	}
	EXPECT_FALSE(std::filesystem::exists(lock_file()));

	{
		std::ofstream stale(lock_file());
		stale << "  99999999\n"; // no such process
	}
	const auto r = test::run({ sim, "--serial", device, "-c", "cat /proc/driver/lbo" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "unknown\n");
	EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// Alone, the slave model offers the commands of the line and the slave, and
// none of the kernel's.
TEST_F(PtyPair, HelpOffersTheSlaveSideOnly)
{
	model->write("help\n");
	ASSERT_TRUE(slave_logged("slave show; slave counts")) << model->out(); // the last line
	const std::string help = model->out();
	EXPECT_NE(help.find("\n  remote KEY...   "), std::string::npos) << help;
	EXPECT_NE(help.find("\n  trace on|off   "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  cat "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  evtest "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  iolog "), std::string::npos) << help;
}

} // namespace
