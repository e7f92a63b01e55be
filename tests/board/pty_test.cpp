// micom-sim --serial against micom-slave over a pseudo-terminal pair, in
// real time: the exact driver logic on one side, the slave model on the
// other, and nothing between them but the terminal. The waits are bounded
// and generous; a reader that misses its 2-tick reply on a busy machine
// simply reads again.
#include <gtest/gtest.h>

#include "process.h"

namespace
{

using namespace std::chrono_literals;

const std::string sim = MICOM_SIM;
const std::string slave = MICOM_SLAVE;

class PtyPair : public ::testing::Test
{
protected:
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
		model->write("exit\n");
		EXPECT_EQ(model->wait(20s), 0) << model->err();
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

	std::unique_ptr<test::Process> model;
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

// Alone, the slave model offers the commands of the line and the slave, and
// none of the kernel's.
TEST_F(PtyPair, HelpOffersTheSlaveSideOnly)
{
	model->write("help\n");
	ASSERT_TRUE(slave_logged("slave log; slave show")) << model->out(); // the last line
	const std::string help = model->out();
	EXPECT_NE(help.find("\n  remote KEY...   "), std::string::npos) << help;
	EXPECT_NE(help.find("\n  trace on|off   "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  cat "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  evtest "), std::string::npos) << help;
	EXPECT_EQ(help.find("\n  iolog "), std::string::npos) << help;
}

} // namespace
