// Key names: the Linux input event types and codes by name (libevdev's
// table, the kernel's own), and the remote control's key bytes as the
// default key map of the board's driver translates them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace board
{

// The remote sends key bytes 0x1D to 0x30; the default key map gives each a
// Linux key code.
constexpr std::uint8_t remote_first_key = 0x1D;
constexpr std::uint8_t remote_key_count = 20;

// The default key map: entry i is the key code of the remote key byte
// 0x1D + i (0, KEY_RESERVED, where the byte has no key).
extern const std::array<std::uint8_t, remote_key_count> default_keymap;

// The key code that the default map gives a remote key byte, or nothing for a
// byte outside the map.
std::optional<int> remote_default_code(std::uint8_t key_byte);

// The remote key byte whose default key code has this name ("ENTER",
// "KEY_ENTER", "enter"), the first in the map when two share a code.
std::optional<std::uint8_t> remote_key_by_name(std::string_view name);

// "EV_KEY" for 1; null for a type without a name.
const char *event_type_name(unsigned type);
// "KEY_ENTER" for EV_KEY, 28; null for a code without a name.
const char *event_code_name(unsigned type, unsigned code);

// "KEY_ENTER" for 28; null for a code without a name.
const char *key_name(int code);

// 28 for "KEY_ENTER", "ENTER" or "enter"; the buttons by their own names
// ("BTN_LEFT").
std::optional<int> key_code_by_name(std::string_view name);

} // namespace board
