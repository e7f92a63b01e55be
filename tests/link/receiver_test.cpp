// The receiver: frames found in any byte stream, checked, and dispatched.
#include "micom.h"

#include "host/input.h"

namespace
{

using test::frame;
using test::hex;

class Receiver : public test::Micom
{
protected:
	// The power line without a query: a known source first.
	std::string power_line()
	{
		return cat("/proc/driver/power");
	}
};

struct stream_case {
	const char *bytes;
	const char *lbo; // what driver/lbo reads afterwards
};

const stream_case stream_cases[] = {
	{ "55 D0 00 02 D2 FE", "2" },
	{ "00 55 D0 00 02 D2 FE", "2" },                // one stray byte first costs nothing
	{ "55 D0 00 02 D3 FE", "unknown\n" },           // wrong sum
	{ "55 D0 00 02 D3 FE 55 D0 00 07 D7 FE", "7" }, // the next six bytes form a fresh window
	{ "55 AA 55 D0 00 FE CE FE", "unknown\n" },     // a wrong-sum run swallows the frame inside it
	// Head and tail in place empty the window, sum wrong or right: the
	// bytes D0 00 26 F6 FE from its third byte on are no frame.
	{ "55 55 D0 00 26 FE F6 FE", "unknown\n" },
	{ "55 D0 00 80 50 FE", "-128" },      // p2 is sign-extended
	{ "55 D0 00 FF CF FE", "unknown\n" }, // 0xFF arrives as -1: no value
	{ "55 D0 00 FB CB FE", "-5" },
	{ "FE 55 55 D0 00 03 D3 FE", "3" },             // heads and tails out of place
	{ "55 D0 00 05 D5 FE 55 D0 00 06 D6 FE", "6" }, // back to back, the later one counts
};

TEST_F(Receiver, FindsAndChecksFrames)
{
	for (const auto &c : stream_cases) {
		rebind();
		slave().send_now(hex(c.bytes));
		EXPECT_EQ(cat("/proc/driver/lbo"), c.lbo) << c.bytes;
	}
}

TEST_F(Receiver, ByteErrorsAreTakenLikeAnyByte)
{
	for (auto b : frame(0xD0, 0, 4))
		port().receive(b, host::SERIO_FLAG_PARITY | host::SERIO_FLAG_FRAME);
	EXPECT_EQ(cat("/proc/driver/lbo"), "4");
}

struct power_case {
	const char *bytes;
	char state; // the first character of the power line
};

const power_case power_cases[] = {
	{ "55 E0 00 01 E1 FE", '1' }, { "55 A2 01 00 A3 FE", '1' }, { "55 2A 02 22 4E FE", '1' }, // not a key
	{ "55 2B 00 30 5B FE", '2' },                                                             // not a key
	{ "55 E0 00 00 E0 FE", '0' }, // to the status table, which drops it
	{ "55 A2 00 05 A7 FE", '0' }, // stored in the power entry instead
};

TEST_F(Receiver, PowerStateRules)
{
	for (const auto &c : power_cases) {
		rebind();
		slave().send_now(frame(0xC2, 0, 1));
		host::input::Reader events(host::input::find("Skelvane IrRemocon")->id);
		slave().send_now(hex(c.bytes));
		EXPECT_EQ(power_line()[0], c.state) << c.bytes;
		EXPECT_TRUE(events.read().empty()) << c.bytes;
	}
}

TEST_F(Receiver, PowerSourceIsSignExtended)
{
	slave().send_now(frame(0xC2, 0, 3));
	EXPECT_EQ(power_line(), "0:ON  :3:CRADDLE\n");
	EXPECT_TRUE(take_wire().empty());

	slave().send_now(frame(0xC2, 0, 0xFF));
	EXPECT_EQ(power_line(), "0:ON  :X:UNKNOWN\n");
	EXPECT_EQ(test::to_hex(take_wire()), "55 C2 00 00 C2 FE"); // unknown again: asks
}

TEST_F(Receiver, LockCodeBytesBypassFraming)
{
	// Nine raw bytes holding a whole charger frame, then an lbo frame.
	const auto code = hex("01 55 C0 00 01 C1 FE 02 03");
	slave().answer(0xE5, [&] {
		auto bytes = frame(0xE5, 0, 0);
		bytes.insert(bytes.end(), code.begin(), code.end());
		auto after = frame(0xD0, 0, 9);
		bytes.insert(bytes.end(), after.begin(), after.end());
		return bytes;
	}());

	const auto record = cat("/proc/driver/keeloq");
	ASSERT_EQ(record.size(), 10u);
	EXPECT_EQ(record[0], '\0');
	EXPECT_EQ(test::Bytes(record.begin() + 1, record.end()), code);
	EXPECT_EQ(cat("/proc/driver/lbo"), "9");                   // the tenth byte starts a new window
	EXPECT_EQ(cat("/proc/driver/charger").substr(0, 2), "-1"); // no 0xC0 frame was seen inside the code
}

TEST_F(Receiver, LockCodeStatusWithoutCode)
{
	slave().answer(0xE5, frame(0xE5, 0, 0xFF));
	const auto record = cat("/proc/driver/keeloq");
	EXPECT_EQ(record, std::string("\xFF") + std::string(9, '\0'));
}

TEST_F(Receiver, RemoteKeyIsOnePressAndRelease)
{
	host::input::Reader events(host::input::find("Skelvane IrRemocon")->id);
	slave().send_now(frame(0x2A, 0, 0x22));
	slave().send_now(frame(0x2B, 0x11, 0x22)); // the code and p1 make no difference
	slave().send_now(frame(0x2A, 0, 0x1C));    // outside the map
	slave().send_now(frame(0x2A, 0, 0x31));
	slave().send_now(frame(0x2A, 0, 0x30)); // entry of code 0: dropped by the input core

	const auto got = events.read();
	ASSERT_EQ(got.size(), 4u);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(got[i].type, 1);  // EV_KEY
		EXPECT_EQ(got[i].code, 28); // KEY_ENTER
		EXPECT_EQ(got[i].value, i % 2 == 0 ? 1 : 0);
	}
}

TEST_F(Receiver, KeyBytePastTheMapReadsNothingBeyondIt)
{
	// The byte behind the device's key map is the first of its name, 'S'
	// (83, KEY_KPDOT). Made a key of the device, it would reach the reader
	// if the key byte 0x31, one past the map, were looked up.
	const int id = host::input::find("Skelvane IrRemocon")->id;
	ASSERT_EQ(host::input::set_keycode(id, 0, 83), 0);
	host::input::Reader events(id);
	slave().send_now(frame(0x2A, 0, 0x31));
	EXPECT_TRUE(events.read().empty());
	slave().send_now(frame(0x2A, 0, 0x1D)); // entry 0: the code is a key now
	EXPECT_EQ(events.read().size(), 2u);
}

} // namespace
