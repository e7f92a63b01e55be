/*
 * Stands in for hardware registers: accesses that the host kernel routes here land in a map keyed
 * by full address and are logged in order, while peek and poke reach the same map unlogged.
 */
#include "sim/gpio.h"

#include <cstdio>

namespace board
{

GpioBlock::GpioBlock()
{
	host::io::install(base, 0x100, this);
	// Rounded down to its 256-byte block: 0xB190002C gives 0xB1900000.
	host::io::install(pin_function & ~0xFFu, 0x100, this);
}

GpioBlock::~GpioBlock()
{
	host::io::remove(this);
}

std::uint32_t GpioBlock::read(std::uint32_t address)
{
	const std::uint32_t value = peek(address);
	log_.push_back({ false, address, value });
	return value;
}

void GpioBlock::write(std::uint32_t address, std::uint32_t value)
{
	log_.push_back({ true, address, value });
	auto &r = registers_[address];
	// Only the output register is masked: 0x01000100 sets bit 8, 0x01000000 clears it, and both
	// leave the other low bits alone.
	r = address == output ? masked_write(r, value) : value;
}

std::uint32_t GpioBlock::peek(std::uint32_t address) const
{
	const auto it = registers_.find(address);
	return it == registers_.end() ? 0 : it->second;
}

void GpioBlock::poke(std::uint32_t address, std::uint32_t value)
{
	registers_[address] = value;
}

bool GpioBlock::usb_host_line() const
{
	return peek(output) & (1u << 8);
}

std::vector<GpioBlock::Access> GpioBlock::take_log()
{
	std::vector<Access> taken;
	taken.swap(log_);
	return taken;
}

std::string to_string(const GpioBlock::Access &access)
{
	char text[40];
	std::snprintf(text, sizeof text, "%s %08X %08X", access.write ? "outl" : "inl ", access.address,
	              access.value);
	return text;
}

} // namespace board
