// The serio core: which ports a driver is offered and binds, and what
// unbinding, reconnecting and a failed open do.
#include <cerrno>

#include "host/faults.h"
#include "host/serio.h"
#include "host/stats.h"
#include "host/trace.h"
#include "probes.h"

namespace
{

// The driver goes by the last value, 0x99. The two before it do not matter to it: the timer tests
// bind a port with 0 in both places.
constexpr std::uint32_t line_type = host::serio_type(host::SERIO_CLASS_RS232, 0x12, 0x34, 0x99);

class Serio : public probe::Kernel
{
protected:
	// Called by each test and not by SetUp, because some need ports or faults in place before the
	// driver loads. It returns a value, so it cannot use ASSERT_EQ.
	probe::LineControl *load_line()
	{
		EXPECT_EQ(host::modules::insmod("probe_line"), 0);
		return probe::symbol<probe::LineControl>("probe_line");
	}
};

TEST_F(Serio, DriverBindsOnlyThePortsItOpens)
{
	host::SerioPort before(line_type, "before", "probe/before");
	host::SerioPort other(host::serio_type(host::SERIO_CLASS_RS232, 0, 0, 0x98), "other", "probe/other");
	before.plug();
	other.plug();
	auto *line = load_line(); // offered both ports that are already there
	// Counts offers, not bindings: the driver was called for both ports and kept one.
	EXPECT_EQ(line->connects, 2);
	EXPECT_TRUE(before.bound());
	EXPECT_EQ(before.driver_name(), "probe_line");
	EXPECT_FALSE(other.bound());
	EXPECT_TRUE(host::user::exists("/proc/driver/line"));

	host::SerioPort after(line_type, "after", "probe/after");
	after.plug(); // a new port is offered to the registered driver
	EXPECT_EQ(line->connects, 3);
	EXPECT_TRUE(after.bound());
}

TEST_F(Serio, BytesReachTheBoundDriverWithTheirFlags)
{
	host::SerioPort port(line_type, "line0", "probe/line0");
	port.receive('x'); // not registered: lost
	auto *line = load_line();
	port.plug();
	port.receive('a');
	port.receive('b', host::SERIO_FLAG_PARITY);
	// The byte sent before the port was plugged in is in neither this count nor the interrupts
	// below.
	EXPECT_EQ(line->bytes, 2);
	EXPECT_EQ(line->last, 'b');
	EXPECT_EQ(line->last_flags, host::SERIO_FLAG_PARITY);
	EXPECT_EQ(host::stats::counters().interrupts, 2u);
}

TEST_F(Serio, FailedOpenLeavesThePortUnbound)
{
	host::faults::fail_serio_open(true);
	auto *line = load_line();
	host::SerioPort port(line_type, "line0", "probe/line0");
	port.plug();
	EXPECT_EQ(line->open_result, -ENODEV);
	EXPECT_FALSE(port.bound());
	port.receive('a');
	EXPECT_EQ(line->bytes, 0);
	host::faults::fail_serio_open(false);
	// Plugging in again makes a new offer, this time with opens that succeed.
	port.unplug();
	port.plug();
	EXPECT_TRUE(port.bound());
}

TEST_F(Serio, UnplugAndUnloadDisconnectTheBoundPort)
{
	auto *line = load_line();
	host::SerioPort port(line_type, "line0", "probe/line0");
	port.plug();
	port.unplug();
	EXPECT_EQ(line->disconnects, 1);
	EXPECT_FALSE(port.bound());
	EXPECT_FALSE(host::user::exists("/proc/driver/line"));

	// Empties the log, so that the checks below see only what follows.
	host::trace::take();
	host::trace::keep(false); // the log is not kept meanwhile
	port.plug();
	EXPECT_TRUE(host::trace::take().empty());
	host::trace::keep(true);
	ASSERT_EQ(host::modules::rmmod("probe_line"), 0);
	EXPECT_FALSE(port.bound());
	// The order matters: the file goes before the port is closed, so no new reader can reach a
	// closed port through it.
	EXPECT_EQ(host::trace::take(),
	          (std::vector<std::string> { "serio driver unregister probe_line", "proc remove driver/line",
	                                      "serio close line0" }));
	// Unloading the driver takes away the binding, not the device.
	EXPECT_TRUE(port.plugged());
}

TEST_F(Serio, ReconnectKeepsTheBindingOrRebinds)
{
	auto *line = load_line();
	host::SerioPort port(line_type, "line0", "probe/line0");
	port.plug();
	port.reconnect();
	EXPECT_EQ(line->reconnects, 1);
	EXPECT_EQ(line->disconnects, 0);
	EXPECT_TRUE(port.bound());

	line->reconnect_result = -1; // the driver cannot take the port back
	port.reconnect();
	EXPECT_EQ(line->reconnects, 2);
	EXPECT_EQ(line->disconnects, 1);
	// One connect came from plug() and one from the new binding after the failed reconnect.
	EXPECT_EQ(line->connects, 2);
	EXPECT_TRUE(port.bound());
}

TEST_F(Serio, WriteOperationCanComeAndGo)
{
	auto *line = load_line();
	std::string wire;
	host::SerioPort port(line_type, "line0", "probe/line0");
	port.plug();
	line->mode = 1; // the reader writes 'W' and waits for the echo
	// The echo arrives inside the driver's own write, before its reader sleeps, so the wait ends
	// after 0 ticks.
	port.set_write([&](std::uint8_t b) {
		wire += char(b);
		port.receive(b);
		return 0;
	});
	EXPECT_EQ(host::user::read_all("/proc/driver/line").bytes, "woke 0\n");
	EXPECT_EQ(wire, "W");
	port.set_write({});
	// Runs as a task of its own, because this read never gets its echo and would leave the test
	// itself waiting.
	const auto task = host::spawn([] { host::user::read_all("/proc/driver/line"); });
	EXPECT_FALSE(host::run_task(task)); // nothing written, nothing echoed
	EXPECT_EQ(wire, "W");
}

} // namespace
