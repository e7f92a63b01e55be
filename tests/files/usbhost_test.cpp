// The USB host line file: the board's registers, reached directly.
#include "micom.h"
#include "sim/gpio.h"

namespace
{

using Access = board::GpioBlock::Access;

class UsbHost : public test::Micom
{
protected:
	// The board's registers, with no access logged yet.
	void SetUp() override
	{
		// The base class has to run first, since the rig asked for its registers on the next line
		// belongs to it.
		test::Micom::SetUp();
		gpio = rig->gpio();
		ASSERT_TRUE(gpio);
		// Throws away what was logged up to here, so a test's log starts with its own accesses.
		gpio->take_log();
	}
	board::GpioBlock *gpio = nullptr;
};

TEST_F(UsbHost, WritePreparesTheRegistersThenSetsTheLine)
{
	// The starting values have the bits set that the write must clear, so that each change shows
	// in the log. Pokes are not logged themselves.
	gpio->poke(0xB190002C, 0xFFFFFFFF);
	gpio->poke(0xB1700000, 0x00002000);
	gpio->poke(0xB1700010, 0x00002100);
	gpio->poke(0xB1700014, 0xFFFFFFFE); // bit 1 set
	EXPECT_EQ(write("/proc/driver/usbhost", "0\n"), 2);

	// The order matters as much as the values. Bit 8 is the line's own: it is cleared in B1700000
	// and set up again only after bit 13 has gone from both registers. In B1700014, FFFFFFFE
	// becomes 2 as bits 2 to 31 go, then 3 as bit 0 is set with no second read. The line itself is
	// written last.
	const std::vector<Access> expected = {
		{ false, 0xB190002C, 0xFFFFFFFF }, { true, 0xB190002C, 0xFFFF7FFF }, // bit 15 cleared
		{ false, 0xB1700000, 0x00002000 }, { true, 0xB1700000, 0x00000000 }, // bit 13 cleared
		{ false, 0xB1700010, 0x00002100 }, { true, 0xB1700010, 0x00000100 },
		{ false, 0xB1700000, 0x00000000 }, { true, 0xB1700000, 0x00000100 }, // bit 8 set
		{ false, 0xB1700010, 0x00000100 }, { true, 0xB1700010, 0x00000000 }, // bit 8 cleared
		{ false, 0xB1700014, 0xFFFFFFFE }, { true, 0xB1700014, 0x00000002 },
		{ true, 0xB1700014, 0x00000003 },  { true, 0xB1700008, 0x01000000 }, // the line off
	};
	EXPECT_EQ(gpio->take_log(), expected);
}

struct line_case {
	std::string text;
	std::uint32_t last_word;
};

// Only a first byte of '0' switches the line off; a blank, a letter or a zero byte switches it on.
// Bit 24 is in both words, and bit 8 is the level.
const line_case line_cases[] = {
	{ "0", 0x01000000 },   { "0\n", 0x01000000 },
	{ "0ff", 0x01000000 }, { "1\n", 0x01000100 },
	{ "on", 0x01000100 },  { "off", 0x01000100 }, // first byte 'o'
	{ " 0", 0x01000100 },  { std::string("\0", 1), 0x01000100 },
};

TEST_F(UsbHost, FirstByteDecidesTheLine)
{
	for (const auto &c : line_cases) {
		EXPECT_EQ(write("/proc/driver/usbhost", c.text), long(c.text.size())) << c.text;
		const auto log = gpio->take_log();
		// This has to stop the test on a mismatch, because back() on an empty log is undefined.
		ASSERT_EQ(log.size(), 14u) << c.text; // six reads and eight writes, every time
		EXPECT_EQ(log.back(), (Access { true, 0xB1700008, c.last_word })) << c.text;
	}
}

TEST_F(UsbHost, OutputRegisterChangesOnlyTheLine)
{
	// The upper half of the written word selects which lower bits change. 01000100 selects bit 8
	// and sets it, so A0FF becomes A1FF; 01000000 selects it and clears it again.
	gpio->poke(0xB1700008, 0x0000A0FF);
	write("/proc/driver/usbhost", "1");
	EXPECT_EQ(gpio->peek(0xB1700008), 0x0000A1FFu);
	write("/proc/driver/usbhost", "0");
	EXPECT_EQ(gpio->peek(0xB1700008), 0x0000A0FFu);
}

TEST_F(UsbHost, ReadShowsTheRegister)
{
	EXPECT_EQ(cat("/proc/driver/usbhost"), "0:OFF\n");
	gpio->poke(0xB1700008, 0x00000100);
	EXPECT_EQ(cat("/proc/driver/usbhost"), "1:ON\n");
	// A poke stores the word as it is, so bit 24 stays in the register, and the read shows ON
	// though bit 8 is clear.
	gpio->poke(0xB1700008, 0x01000000); // the mask bit counts too
	EXPECT_EQ(cat("/proc/driver/usbhost"), "1:ON\n");
	EXPECT_EQ(host::user::read_all("/proc/driver/usbhost", 1).bytes, "1"); // then end of file
	// The reads above may have logged accesses, so the log is emptied before another file is
	// written.
	gpio->take_log();
	EXPECT_EQ(write("/proc/driver/lbo", "1"), 1);
	EXPECT_TRUE(gpio->take_log().empty());
	EXPECT_TRUE(wire().empty()); // never talks to the slave
}

TEST_F(UsbHost, WriteWithoutAFirstByteTouchesNoRegister)
{
	EXPECT_EQ(write("/proc/driver/usbhost", ""), 0);
	host::run_as({}, [] {
		namespace u = host::user;
		const int fd = u::open("/proc/driver/usbhost", u::O_WRONLY);
		// The full count comes back here as well, so only the empty log shows that the write did
		// nothing.
		EXPECT_EQ(u::write(fd, u::kernel_address(), 2), 2);
		u::close(fd);
	});
	EXPECT_TRUE(gpio->take_log().empty());
}

} // namespace
