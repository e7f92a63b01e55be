// The I/O space: port accesses at mips_io_port_base + port reach the block
// installed at that 32-bit address, and are logged in order.
#include <gtest/gtest.h>

#include <map>

#include "host/io.h"
#include "host/kernel.h"

extern "C" {
unsigned int inl(unsigned long port);
void outl(unsigned int value, unsigned long port);
}

namespace
{

class Registers : public host::io::RegisterBlock
{
public:
	std::uint32_t read(std::uint32_t address) override
	{
		return values[address];
	}
	void write(std::uint32_t address, std::uint32_t value) override
	{
		values[address] = value;
	}
	std::map<std::uint32_t, std::uint32_t> values;
};

TEST(IoSpace, AccessesReachTheBlockAtBasePlusPort)
{
	host::boot();
	Registers gpio;
	host::io::install(0x1000, 0x100, &gpio);
	host::io::set_port_base(0xFFFFF800); // the sum wraps to 32 bits
	outl(0x12345678, 0x1810);
	EXPECT_EQ(gpio.values[0x1010], 0x12345678u);
	EXPECT_EQ(inl(0x1810), 0x12345678u);
	EXPECT_EQ(inl(0x1900), 0xFFFFFFFFu); // past the block: nothing there
	outl(1, 0x1900);
	const auto &log = host::io::log();
	ASSERT_EQ(log.size(), 4u);
	EXPECT_TRUE(log[0].write);
	EXPECT_EQ(log[0].address, 0x1010u);
	EXPECT_FALSE(log[2].write);
	EXPECT_EQ(log[2].address, 0x1100u);
	EXPECT_EQ(log[2].value, 0xFFFFFFFFu);
	host::io::remove(&gpio);
	EXPECT_EQ(inl(0x1810), 0xFFFFFFFFu);
	host::shutdown();
}

} // namespace
