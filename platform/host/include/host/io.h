// The I/O space: inl/outl at mips_io_port_base + port reach the register
// block installed at that (32-bit) address.
#pragma once

#include <cstdint>
#include <vector>

#include "host/kernel.h"

namespace host::io
{

class RegisterBlock
{
public:
	virtual ~RegisterBlock() = default;
	virtual std::uint32_t read(std::uint32_t address) = 0;
	virtual void write(std::uint32_t address, std::uint32_t value) = 0;
};

// Routes [base, base + size) to `block` (not owned). The block is given the
// whole 32-bit address of each access. An access that reaches no block reads
// 0xFFFFFFFF and writes nothing. Blocks are removed at shutdown.
void install(std::uint32_t base, std::uint32_t size, RegisterBlock *block);
void remove(RegisterBlock *block);

// mips_io_port_base (0 by default).
void set_port_base(unsigned long base);

// Every inl and outl since boot (or the last clear_log), in order.
struct Access {
	bool write = false;
	std::uint32_t address = 0;
	std::uint32_t value = 0; // read or written
	Nanos when = 0;
};
const std::vector<Access> &log();
void clear_log();

} // namespace host::io
