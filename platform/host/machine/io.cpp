// The I/O space: a port access (inl and outl, kernel/io.cpp) at
// mips_io_port_base + port reaches the register block installed at that
// 32-bit address; every access is logged in order.
#include <algorithm>
#include <vector>

#include "host/io.h"
#include "internal.h"
#include "scheduler.h"

// The platform declares it const, as the MIPS kernel does, which sets it
// once at start-up through a cast; here it is the host's to set.
extern "C" unsigned long mips_io_port_base;
unsigned long mips_io_port_base = 0;

namespace host::io
{
namespace
{

struct Window {
	std::uint32_t base, size;
	RegisterBlock *block;
};

struct Space {
	std::vector<Window> windows;
	std::vector<Access> log;
};

Space &space()
{
	static auto *s = new Space;
	return *s;
}

RegisterBlock *block_at(std::uint32_t address)
{
	for (auto &w : space().windows)
		if (address - w.base < w.size)
			return w.block;
	return nullptr;
}

} // namespace

void install(std::uint32_t base, std::uint32_t size, RegisterBlock *block)
{
	space().windows.push_back({ base, size, block });
}

void remove(RegisterBlock *block)
{
	auto &w = space().windows;
	w.erase(std::remove_if(w.begin(), w.end(), [block](const Window &x) { return x.block == block; }),
	        w.end());
}

void set_port_base(unsigned long base)
{
	mips_io_port_base = base;
}

const std::vector<Access> &log()
{
	return space().log;
}

void clear_log()
{
	space().log.clear();
}

} // namespace host::io

namespace host::detail
{

void io_reset()
{
	auto &s = io::space();
	s.windows.clear();
	s.log.clear();
	mips_io_port_base = 0;
}

unsigned io_read(unsigned long port)
{
	auto address = std::uint32_t(mips_io_port_base + port);
	io::RegisterBlock *block = io::block_at(address);
	std::uint32_t value = block ? block->read(address) : 0xFFFFFFFFu;
	io::space().log.push_back({ false, address, value, now() });
	return value;
}

void io_write(unsigned value, unsigned long port)
{
	auto address = std::uint32_t(mips_io_port_base + port);
	if (io::RegisterBlock *block = io::block_at(address))
		block->write(address, value);
	io::space().log.push_back({ true, address, value, now() });
}

} // namespace host::detail
