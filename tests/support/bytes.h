// Bytes of the line as the tests write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test
{

using Bytes = std::vector<std::uint8_t>;

// The six bytes of a valid frame.
Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
// "55 C0 00 00 C0 FE" -> bytes.
Bytes hex(const std::string &text);
std::string to_hex(const Bytes &bytes);

} // namespace test
