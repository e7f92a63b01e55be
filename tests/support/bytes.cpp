/*
 * Wraps the board's frame and hex helpers in byte vectors for the tests, so both share one frame
 * layout.
 */
#include "bytes.h"

#include <sstream>

#include "wire/frame.h"

namespace test
{

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	const board::Frame f = board::make_frame(code, p1, p2);
	return Bytes(f.begin(), f.end());
}

Bytes hex(const std::string &text)
{
	std::vector<std::string> words;
	std::istringstream in(text);
	// Any run of whitespace, line breaks included, separates words; empty text gives none.
	for (std::string word; in >> word;)
		words.push_back(word);
	return board::parse_hex(std::span<const std::string>(words)).value();
}

std::string to_hex(const Bytes &bytes)
{
	return board::to_hex(bytes);
}

} // namespace test
