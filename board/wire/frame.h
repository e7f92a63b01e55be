// The six-byte frame of the slave link, as both ends put it on the line:
// head 0x55, code, two parameter bytes, their sum modulo 256, tail 0xFE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board
{

using Bytes = std::vector<std::uint8_t>;
using Frame = std::array<std::uint8_t, 6>;

constexpr std::uint8_t frame_head = 0x55;
constexpr std::uint8_t frame_tail = 0xFE;

constexpr std::uint8_t frame_sum(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	return std::uint8_t(code + p1 + p2);
}

constexpr Frame make_frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	return { frame_head, code, p1, p2, frame_sum(code, p1, p2), frame_tail };
}

// Head and tail in place; the sum is not looked at.
constexpr bool framed(std::span<const std::uint8_t, 6> b)
{
	return b[0] == frame_head && b[5] == frame_tail;
}

constexpr bool valid_frame(std::span<const std::uint8_t, 6> b)
{
	return framed(b) && b[4] == frame_sum(b[1], b[2], b[3]);
}

static_assert(make_frame(0xD5, 0x33, 0x00)[4] == 0x08); // 0x108 keeps its low byte
static_assert(valid_frame(make_frame(0xC2, 0x00, 0x01)));

// The value of a hex digit of either case, or -1 for any other character.
constexpr int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// "55 C0 00 00 C0 FE": upper-case hex bytes separated by single blanks.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Hex bytes from words: each word is one byte ("C0", "0xC0") or a run of
// digit pairs ("55C00000C0FE"). Nothing on a bad word.
std::optional<Bytes> parse_hex(std::span<const std::string> words);
std::optional<Bytes> parse_hex(std::string_view word);

// Finds frames in a byte stream the way the module's receiver does: a
// six-byte window that slides one byte at a time until head and tail line up,
// and that is emptied after every run with head and tail in place, whether
// its sum is right or not.
class Framer
{
public:
	enum class Kind {
		more,     // the byte was taken; nothing is complete
		frame,    // a valid frame ends with this byte
		bad_sum,  // six bytes with head and tail but a wrong sum, dropped together
		slid_out, // the oldest byte of the window was dropped
	};
	struct Result {
		Kind kind = Kind::more;
		Frame bytes {};           // frame and bad_sum
		std::uint8_t dropped = 0; // slid_out
	};

	Result push(std::uint8_t byte);
	// The bytes held in the window, oldest first, and forgets them.
	Bytes flush();
	std::size_t held() const
	{
		return count_;
	}

private:
	Frame window_ {};
	std::size_t count_ = 0;
};

} // namespace board
