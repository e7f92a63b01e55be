// The message codes of the slave link, by name: what a frame means in the
// direction it travels, for the protocol trace and the slave's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wire/frame.h"

namespace board
{

// The direction of a byte on the line, seen from the module: "->" goes to the
// slave, "<-" comes from it.
enum class Direction { to_slave, to_module };

const char *arrow(Direction direction);

// Codes sent to the slave.
namespace to_slave
{
constexpr std::uint8_t charger_query = 0xC0;
constexpr std::uint8_t source_query = 0xC2;
constexpr std::uint8_t lockcode_query = 0xE5;
constexpr std::uint8_t beep = 0xE4;
constexpr std::uint8_t restart = 0xB0;
constexpr std::uint8_t power_confirmed = 0xA3; // power command 1
constexpr std::uint8_t power_e2 = 0xE2;        // power command 9
constexpr std::uint8_t power_d5 = 0xD5;        // power command 4
constexpr std::uint8_t process_check = 0xE0;
} // namespace to_slave

// Codes the slave sends.
namespace to_module
{
constexpr std::uint8_t charger = 0xC0;
constexpr std::uint8_t usbhost = 0xC1;
constexpr std::uint8_t source = 0xC2;
constexpr std::uint8_t power = 0xA2;
constexpr std::uint8_t lbo = 0xD0;
constexpr std::uint8_t lockcode = 0xE5;
constexpr std::uint8_t power_event = 0xE0;
constexpr std::uint8_t key = 0x2A;
constexpr std::uint8_t key_alt = 0x2B;
constexpr std::uint8_t beep = 0xE4;
constexpr std::uint8_t restart = 0xB0;
} // namespace to_module

// The confirmation byte that code 0xA3 carries in both parameter bytes.
constexpr std::uint8_t confirm_byte = MICOM_CONFIRM_BYTE;

// Lock code status bytes.
constexpr std::uint8_t lockcode_follows = 0x00; // nine raw bytes follow the frame
constexpr std::uint8_t lockcode_none = 0xFF;
constexpr std::size_t lockcode_bytes = 9;

// The tone tables of the beep command: the code of index i is 10 * (i + 1).
std::optional<int> beep_hz(std::uint8_t pitch_code);
std::optional<int> beep_ms(std::uint8_t duration_code);

// "charger query", "beep 1000 Hz 200 ms", "charger: 1", "remote key 22: KEY_ENTER".
std::string describe(Direction direction, const Frame &frame);
// A key frame (code 0x2A) with the key code that the driver's key map has
// for its byte now; without one, as the default map names it.
std::string describe_key(const Frame &frame, std::optional<int> code);

} // namespace board
