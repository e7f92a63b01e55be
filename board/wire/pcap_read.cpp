// Reading a capture of the line back: pcapng as the tools write it (see
// pcap.h), and as other writers may, in either byte order, with any
// resolution of the time stamps, and with blocks that carry nothing of the
// line (statistics, name resolution) passed over.
#include <cstring>

#include "wire/pcap.h"
#include "wire/pcapng.h"
#include "wire/whole_file.h"

namespace board
{

namespace
{

using namespace pcapng;

// A capture larger than this is no capture of a line that the tools wrote
// (a byte a record of 32 bytes: some 30 million bytes on the line).
constexpr std::size_t most = std::size_t(1) << 30;

// What a record needs from its interface; records name theirs by position in the list of those
// described.
struct Interface {
	std::uint16_t link_type = 0;
	std::uint64_t per_second = 1'000'000; // the default resolution: microseconds
};

// Reads integers at byte offsets of the file, swapping them when set to. It checks no bounds, so
// callers must test the length first, and it keeps a reference, so the string must outlive it.
class Blocks
{
public:
	explicit Blocks(const std::string &bytes) : bytes_(bytes)
	{
	}

	std::uint32_t u32(std::size_t at) const
	{
		std::uint32_t v;
		// Copied rather than read through a cast pointer, which would break the aliasing rules and
		// could be misaligned.
		std::memcpy(&v, bytes_.data() + at, sizeof v);
		return swapped_ ? __builtin_bswap32(v) : v;
	}
	std::uint16_t u16(std::size_t at) const
	{
		std::uint16_t v;
		std::memcpy(&v, bytes_.data() + at, sizeof v);
		return swapped_ ? __builtin_bswap16(v) : v;
	}
	void set_swapped(bool swapped)
	{
		swapped_ = swapped;
	}

private:
	const std::string &bytes_;
	bool swapped_ = false;
};

// The resolution that if_tsresol gives: 10 or 2 to the minus its value.
bool resolution(std::uint8_t value, std::uint64_t *per_second)
{
	const unsigned exponent = value & 0x7F;
	// The largest powers that fit 64 bits are 10 to the 19th and 2 to the 63rd. A value of 9 gives
	// a billion units a second, 0x8A gives 1024.
	if (exponent > ((value & 0x80) ? 63u : 19u))
		return false;
	*per_second = (value & 0x80) ? std::uint64_t(1) << exponent : 1;
	if (!(value & 0x80))
		for (unsigned i = 0; i < exponent; ++i)
			*per_second *= 10;
	return true;
}

// A stamp finer than nanoseconds is cut to them.
std::uint64_t nanoseconds(std::uint64_t stamp, std::uint64_t per_second)
{
	constexpr std::uint64_t billion = 1'000'000'000;
	if (per_second > billion)
		return stamp / (per_second / billion);
	// Whole seconds and the remainder are scaled apart, so the remainder's product stays below 10
	// to the 18th and fits. At microseconds, 1500000 becomes one billion plus 500000000.
	return stamp / per_second * billion + stamp % per_second * billion / per_second;
}

} // namespace

// Walks the file block by block. Interface descriptions append to a list, and each packet looks up
// its interface there for the time resolution before its bytes are added to the result. Any damage
// ends the read with nothing, even after good records.
std::optional<std::vector<CapturedByte>> read_capture(const std::string &path, std::string *error)
{
	std::string bytes;
	if (!read_whole_file(path, most, &bytes, error)) {
		*error = path + ": " + *error;
		return std::nullopt;
	}
	Blocks b(bytes);
	const auto bad = [&](std::size_t at, const std::string &what) {
		*error = path + ": block at byte " + std::to_string(at) + ": " + what;
		return std::nullopt;
	};
	// This type reads the same in either byte order, so it can be tested before the order is
	// known.
	if (bytes.size() < 12 || b.u32(0) != section_header) {
		*error = path + ": not a pcapng capture";
		return std::nullopt;
	}
	std::vector<CapturedByte> out;
	std::vector<Interface> interfaces;
	unsigned records = 0;
	for (std::size_t at = 0; at < bytes.size();) {
		if (bytes.size() - at < 12)
			return bad(at, "cut short");
		const std::uint32_t type = b.u32(at);
		if (type == section_header) {
			// The smallest section header: type and length (8), magic (4), version (4), section
			// length (8) and the closing length (4).
			if (bytes.size() - at < 28)
				return bad(at, "cut short");
			const std::uint32_t magic = b.u32(at + 8);
			if (magic != byte_order_magic && magic != __builtin_bswap32(byte_order_magic))
				return bad(at, "a section header without its byte-order magic");
			b.set_swapped(magic != byte_order_magic);
			if (b.u16(at + 12) != 1)
				return bad(at,
				           "pcapng version " + std::to_string(b.u16(at + 12)) + ", not 1");
			// Interface numbers start again from 0 in each section.
			interfaces.clear();
		}
		const std::uint32_t length = b.u32(at + 4);
		// Twelve bytes hold just the type and the two lengths. A length of 0 would also leave the
		// loop standing still.
		if (length < 12 || length % 4 != 0)
			return bad(at, "a length of " + std::to_string(length));
		if (length > bytes.size() - at)
			return bad(at, "cut short");
		if (b.u32(at + length - 4) != length)
			return bad(at, "its two lengths differ");
		const std::size_t body = at + 8, end = at + length - 4;

		// The options from `from` to the block's end: code, length, value.
		const auto options = [&](std::size_t from, auto on_option) -> bool {
			// Options that stop without an end marker are accepted; only a value running past the
			// block counts as damage.
			while (from + 4 <= end) {
				const std::uint16_t code = b.u16(from), size = b.u16(from + 2);
				if (code == opt_end)
					return true;
				if (from + 4 + size > end)
					return false;
				on_option(code, from + 4, size);
				// Values are padded to four bytes: one of size 1 moves on by 8, its header
				// included.
				from += 4 + (std::size_t(size) + 3) / 4 * 4;
			}
			return true;
		};

		if (type == interface_description) {
			if (end - body < 8)
				return bad(at, "an interface description cut short");
			Interface i;
			i.link_type = b.u16(body);
			bool resolved = true;
			if (!options(body + 8,
			             [&](std::uint16_t code, std::size_t value, std::uint16_t size) {
				             if (code == if_tsresol && size == 1)
					             resolved = resolution(std::uint8_t(bytes[value]),
					                                   &i.per_second);
			             }) ||
			    !resolved)
				return bad(at, "an interface description's options are damaged");
			// One foreign interface refuses the whole file, even if no record uses it.
			if (i.link_type != pcap_link_type)
				return bad(at, "link type " + std::to_string(i.link_type) +
				                       ", not the micom line's (147, USER0): no capture of "
				                       "this line");
			interfaces.push_back(i);
		} else if (type == simple_packet) {
			return bad(at, "a simple packet block, which does not say who sent its bytes");
		} else if (type == enhanced_packet) {
			++records;
			const std::string record = "record " + std::to_string(records);
			// Five 32-bit fields come before the data: interface, stamp high, stamp low, captured
			// length and original length.
			if (end - body < 20)
				return bad(at, record + " cut short");
			const std::uint32_t interface = b.u32(body);
			if (interface >= interfaces.size())
				return bad(at, record + ": interface " + std::to_string(interface) +
				                       " is not described");
			const std::uint64_t stamp = std::uint64_t(b.u32(body + 4)) << 32 | b.u32(body + 8);
			const std::uint32_t captured = b.u32(body + 12);
			// The check above keeps this subtraction from wrapping below zero.
			if (captured > end - body - 20)
				return bad(at, record + ": more bytes than the block holds");
			// Stays 0 when the record has no flags option, and 0 is neither direction, so such a
			// record is refused below.
			std::uint32_t flags = 0;
			if (!options(body + 20 + (std::size_t(captured) + 3) / 4 * 4,
			             [&](std::uint16_t code, std::size_t value, std::uint16_t size) {
				             if (code == epb_flags && size == 4)
					             flags = b.u32(value);
			             }))
				return bad(at, record + ": its options are damaged");
			const std::uint32_t direction = flags & 3;
			if (direction != inbound && direction != outbound)
				return bad(at, record + ": its flags say neither inbound nor outbound");
			const std::uint64_t nanos = nanoseconds(stamp, interfaces[interface].per_second);
			// A packet may hold several bytes; they all get its one stamp.
			for (std::uint32_t i = 0; i < captured; ++i)
				out.push_back(
				        { direction == outbound ? Direction::to_slave : Direction::to_module,
				          nanos, std::uint8_t(bytes[body + 20 + i]) });
		}
		// Block types not handled above arrive here directly and are skipped by their length.
		at += length;
	}
	return out;
}

} // namespace board
