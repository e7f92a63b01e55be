// The board's general-purpose I/O registers as the USB host line uses them:
// a block of 32-bit registers that logs every access in order. The output
// register takes bits 31..16 of a written word as the write mask of bits
// 15..0: only the low bits whose mask bit is set change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/io.h"
#include "io_output.h"

namespace board
{

// What the output register holds after `value` is written over `old`: bits
// 31..16 of the written word are the mask of the bits 15..0 that change.
inline std::uint32_t masked_write(std::uint32_t old, std::uint32_t value)
{
	return io_output_write(old, value);
}

class GpioBlock : public host::io::RegisterBlock
{
public:
	static constexpr std::uint32_t base = 0xB1700000;
	static constexpr std::uint32_t output = 0xB1700008;
	static constexpr std::uint32_t pin_function = 0xB190002C;

	struct Access {
		bool write;
		std::uint32_t address, value;
		bool operator==(const Access &) const = default;
	};

	GpioBlock();
	~GpioBlock() override;
	GpioBlock(const GpioBlock &) = delete;
	GpioBlock &operator=(const GpioBlock &) = delete;

	std::uint32_t read(std::uint32_t address) override;
	void write(std::uint32_t address, std::uint32_t value) override;

	// The register's contents, set without an access being logged.
	std::uint32_t peek(std::uint32_t address) const;
	void poke(std::uint32_t address, std::uint32_t value);

	// Whether the USB host line (bit 8 of the output register) is on.
	bool usb_host_line() const;

	std::vector<Access> take_log();

private:
	std::map<std::uint32_t, std::uint32_t> registers_;
	std::vector<Access> log_;
};

std::string to_string(const GpioBlock::Access &access);

} // namespace board
