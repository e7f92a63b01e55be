// The module's life on the serio bus: load, bind, unbind, unload.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/faults.h"
#include "host/input.h"
#include "host/kernel.h"
#include "host/modules.h"
#include "host/trace.h"
#include "host/user.h"
#include "micom.h"

namespace
{

using test::frame;
using test::hex;

const char *const status_files[] = { "charger", "usbhost", "power", "lbo", "keeloq", "beep", "restart" };

bool exists(const std::string &name)
{
	return host::user::exists("/proc/driver/" + name);
}

class Loaded : public test::ModuleLoaded
{
protected:
	void TearDown() override
	{
		ports.clear();
		test::ModuleLoaded::TearDown();
	}
	// A port of its own with a board behind it, plugged in by the test.
	board::Board &port(std::uint32_t type = board::micom_port_type, std::string phys = "serio0")
	{
		board::BoardOptions options;
		options.baud = 0;
		options.registers = false;
		options.port_type = type;
		options.port_name = options.port_phys = phys;
		ports.push_back(std::make_unique<board::Board>(options));
		test::answer_only_as_told(*ports.back());
		return *ports.back();
	}
	std::vector<std::unique_ptr<board::Board>> ports;
};

TEST_F(Loaded, WithoutAPortOnlyTheProductNameExists)
{
	EXPECT_TRUE(exists("productname"));
	for (const auto *name : status_files)
		EXPECT_FALSE(exists(name)) << name;
	EXPECT_TRUE(host::input::devices().empty());

	const auto info = host::modules::modinfo("micom");
	ASSERT_TRUE(info);
	EXPECT_EQ(info->license, "GPL");
	EXPECT_EQ(info->description, "To communicate with slave processor in Skelvane");
}

TEST_F(Loaded, BindCreatesTheFilesAndTheInputDevice)
{
	auto &p = port();
	p.port().plug();
	ASSERT_TRUE(p.port().bound());
	EXPECT_EQ(p.port().driver_name(), "ircon");
	for (const auto *name : status_files)
		EXPECT_TRUE(exists(name)) << name;

	const auto dev = host::input::find("Skelvane IrRemocon");
	ASSERT_TRUE(dev);
	EXPECT_EQ(dev->phys, "serio0/input0");
	EXPECT_EQ(dev->bustype, 0x13);
	EXPECT_EQ(dev->vendor, 0);
	EXPECT_EQ(dev->product, 0);
	EXPECT_EQ(dev->version, 0);
	// EV_KEY, and EV_SYN that the input core adds to every device: no EV_REP, so no repeats.
	EXPECT_EQ(dev->event_types, (std::vector<int> { 0, 1 }));
	EXPECT_EQ(dev->key_codes, (std::vector<int> { 1, 15, 28, 60, 62, 63, 64, 65, 67, 68, 103, 105, 106,
	                                              108, 113, 125, 126, 127 }));
	EXPECT_EQ(dev->keycodemax, 20u);
	EXPECT_EQ(dev->keycodesize, 1u);
	EXPECT_TRUE(p.line().written().empty()); // nothing is sent at bind
}

struct type_case {
	std::uint32_t type;
	bool bound;
};

const type_case type_cases[] = {
	{ host::serio_type(0x02, 0x00, 0x00, 0x30), true },
	{ host::serio_type(0x02, 0x5A, 0xA5, 0x30), true }, // any id and extra
	{ host::serio_type(0x02, 0x00, 0x00, 0x31), false },
	{ host::serio_type(0x01, 0x00, 0x00, 0x30), false }, // another class
	{ host::serio_type(0x02, 0x00, 0x00, 0x00), false },
};

TEST_F(Loaded, BindsOnlyRs232PortsOfProtocol30)
{
	for (const auto &c : type_cases) {
		auto &p = port(c.type);
		p.port().plug();
		EXPECT_EQ(p.port().bound(), c.bound) << std::hex << c.type;
		p.port().unplug();
	}
}

struct phys_case {
	std::string port, input; // the port's path, the input device's
};

// The device's path keeps 31 characters: as much of "/input0" as fits
// behind the port's, none behind a port's path of 31 or more.
const phys_case phys_cases[] = {
	{ std::string(24, 'p'), std::string(24, 'p') + "/input0" },
	{ std::string(25, 'p'), std::string(25, 'p') + "/input" },
	{ std::string(30, 'p'), std::string(30, 'p') + "/" },
	{ std::string(31, 'p'), std::string(31, 'p') },
	{ std::string(40, 'p'), std::string(31, 'p') },
};

TEST_F(Loaded, InputDevicePathIsThePortsWithInput0AsFarAsItFits)
{
	for (const auto &c : phys_cases) {
		auto &p = port(board::micom_port_type, c.port);
		p.port().plug();
		ASSERT_TRUE(p.port().bound()) << c.port;
		const auto dev = host::input::find("Skelvane IrRemocon");
		ASSERT_TRUE(dev) << c.port;
		EXPECT_EQ(dev->phys, c.input) << c.port.size() << " characters";
		p.port().unplug();
	}
}

TEST_F(Loaded, ASecondMatchingPortIsLeftAlone)
{
	auto &first = port(board::micom_port_type, "serio0");
	auto &second = port(board::micom_port_type, "serio1");
	first.port().plug();
	first.slave().send_now(hex("55 D0 00")); // half a frame in the bound port's window
	second.port().plug();
	EXPECT_TRUE(first.port().bound());
	EXPECT_FALSE(second.port().bound());
	EXPECT_EQ(host::input::find("Skelvane IrRemocon")->phys, "serio0/input0");

	first.slave().send_now(hex("06 D6 FE")); // completes the frame begun before the second port came
	EXPECT_EQ(test::cat("/proc/driver/lbo"), "6");

	first.port().unplug(); // the driver is free again for a port that is offered to it
	second.port().unplug();
	second.port().plug();
	EXPECT_TRUE(second.port().bound());
}

TEST_F(Loaded, FailedOpenLeavesThePortUnbound)
{
	auto &p = port();
	host::faults::fail_serio_open(true);
	p.port().plug();
	EXPECT_FALSE(p.port().bound());
	EXPECT_TRUE(host::input::devices().empty());
	EXPECT_FALSE(exists("charger"));

	host::faults::fail_serio_open(false);
	p.port().unplug();
	p.port().plug();
	EXPECT_TRUE(p.port().bound());
}

TEST_F(Loaded, ReconnectChangesNothing)
{
	auto &p = port();
	p.port().plug();
	const auto before = host::input::find("Skelvane IrRemocon");
	p.port().reconnect();
	EXPECT_TRUE(p.port().bound());
	const auto after = host::input::find("Skelvane IrRemocon");
	ASSERT_TRUE(after);
	EXPECT_EQ(after->id, before->id); // the same registration
	for (const auto *name : status_files)
		EXPECT_TRUE(exists(name)) << name;
}

TEST_F(Loaded, RebindStartsFromAClearedRecord)
{
	auto &p = port();
	p.port().plug();
	p.slave().send_now(frame(0xC2, 0, 1));
	EXPECT_EQ(test::cat("/proc/driver/power"), "0:ON  :1:REMOCON\n");
	p.slave().send_now(hex("55 D0 00")); // half a frame in the window
	p.port().unplug();
	p.port().plug();

	p.slave().send_now(hex("07 D7 FE"));
	EXPECT_EQ(test::cat("/proc/driver/lbo"), "unknown\n");            // the window started empty
	EXPECT_EQ(test::cat("/proc/driver/power"), "0:ON  :X:UNKNOWN\n"); // source -1 again
	EXPECT_EQ(test::to_hex(p.line().take_written_bytes()), "55 C2 00 00 C2 FE");
}

TEST_F(Loaded, UnloadWhileBoundTakesThingsDownInOrder)
{
	auto &p = port();
	p.port().plug();
	host::trace::take();
	ASSERT_EQ(host::modules::rmmod("micom"), 0);
	EXPECT_FALSE(p.port().bound());

	std::vector<std::string> order;
	for (const auto &event : host::trace::take()) {
		if (event.rfind("proc remove", 0) == 0 || event.rfind("input unregister", 0) == 0 ||
		    event.rfind("serio close", 0) == 0)
			order.push_back(event);
	}
	EXPECT_EQ(order, (std::vector<std::string> {
	                         "proc remove driver/productname",
	                         "proc remove driver/charger",
	                         "proc remove driver/usbhost",
	                         "proc remove driver/power",
	                         "proc remove driver/lbo",
	                         "proc remove driver/keeloq",
	                         "proc remove driver/beep",
	                         "proc remove driver/restart",
	                         "input unregister Skelvane IrRemocon",
	                         "serio close serio0",
	                 }));
	EXPECT_TRUE(host::user::list_dir("/proc/driver").empty());
}

TEST_F(Loaded, OpenFileKeepsTheModuleLoaded)
{
	auto &p = port();
	p.port().plug();
	// The reader holds the file open while it waits for a lock code that does not come.
	const auto holder = host::spawn([] {
		const int fd = host::user::open("/proc/driver/keeloq", host::user::O_RDONLY);
		ASSERT_GE(fd, 0);
		EXPECT_EQ(host::user::read(fd, host::user::map(16), 16), 10);
		host::user::close(fd);
	});
	host::advance(host::tick_ns * 10);
	ASSERT_TRUE(host::task_sleeping(holder));
	EXPECT_EQ(host::modules::rmmod("micom"), -EBUSY);
	ASSERT_TRUE(host::run_task(holder));
	EXPECT_EQ(host::modules::rmmod("micom"), 0);
}

// The product name's file, which exists without a port, likewise.
TEST_F(Loaded, OpenProductNameKeepsTheModuleLoaded)
{
	const int fd = host::user::open("/proc/driver/productname", host::user::O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(host::modules::rmmod("micom"), -EBUSY);
	host::user::close(fd);
	EXPECT_EQ(host::modules::rmmod("micom"), 0);
}

} // namespace
