/*
 * Converts bytes to hex text and back, and cuts a byte stream into six-byte frames. Both parse_hex
 * forms build on append_hex and drop everything already read when a word is bad. Framer holds at
 * most five bytes between pushes, so a frame may arrive in pieces.
 */
#include "wire/frame.h"

#include <cstdio>

namespace board
{

std::string to_hex(std::span<const std::uint8_t> bytes)
{
	std::string text;
	char digits[4];
	for (auto b : bytes) {
		std::snprintf(digits, sizeof digits, "%02X", b);
		if (!text.empty())
			text += ' ';
		text += digits;
	}
	return text;
}

namespace
{

bool append_hex(std::string_view word, Bytes &out)
{
	if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
		word.remove_prefix(2);
		if (word.size() > 2)
			return false; // 0x takes one byte
	}
	if (word.empty())
		return false;
	// A lone digit is a whole byte: "5" gives 0x05, while "123" is refused below as an odd run.
	if (word.size() == 1) {
		const int d = hex_digit(word[0]);
		if (d < 0)
			return false;
		out.push_back(std::uint8_t(d));
		return true;
	}
	if (word.size() % 2 != 0)
		return false;
	for (std::size_t i = 0; i < word.size(); i += 2) {
		const int hi = hex_digit(word[i]), lo = hex_digit(word[i + 1]);
		if (hi < 0 || lo < 0)
			return false;
		out.push_back(std::uint8_t(hi << 4 | lo));
	}
	return true;
}

} // namespace

std::optional<Bytes> parse_hex(std::string_view word)
{
	Bytes bytes;
	if (!append_hex(word, bytes))
		return std::nullopt;
	return bytes;
}

std::optional<Bytes> parse_hex(std::span<const std::string> words)
{
	Bytes bytes;
	for (const auto &w : words)
		if (!append_hex(w, bytes))
			return std::nullopt;
	return bytes;
}

Framer::Result Framer::push(std::uint8_t byte)
{
	window_[count_] = byte;
	if (++count_ < window_.size())
		return {};
	if (framed(window_)) {
		count_ = 0;
		return { valid_frame(window_) ? Kind::frame : Kind::bad_sum, window_, 0 };
	}
	// Only the oldest byte goes, since a head may sit further in: after 00 55 C0 00 00 C0 drops
	// 00, FE completes the frame.
	const std::uint8_t dropped = window_[0];
	for (std::size_t i = 1; i < window_.size(); i++)
		window_[i - 1] = window_[i];
	count_ = window_.size() - 1;
	return { Kind::slid_out, {}, dropped };
}

Bytes Framer::flush()
{
	Bytes held(window_.begin(), window_.begin() + long(count_));
	count_ = 0;
	return held;
}

} // namespace board
