/*
 * Converts between remote key bytes, Linux key codes and their names. Names and codes are matched
 * through libevdev's tables, key bytes and codes through default_keymap, indexed by distance from
 * the first key byte. Finding a remote key by name chains the two: name to code, then a search of
 * the map.
 */
#include "wire/keys.h"

#include <cctype>
#include <libevdev/libevdev.h>
#include <string>

namespace board
{

const std::array<std::uint8_t, remote_key_count> default_keymap = {
	KEY_RESERVED,  KEY_F9,      KEY_UP,       KEY_F10,  KEY_LEFT,     /* 0x1D */
	KEY_ENTER,     KEY_RIGHT,   KEY_F4,       KEY_DOWN, KEY_TAB,      /* 0x22 */
	KEY_F6,        KEY_F2,      KEY_LEFTMETA, KEY_F7,   KEY_ESC,      /* 0x27 */
	KEY_RIGHTMETA, KEY_COMPOSE, KEY_F5,       KEY_MUTE, KEY_RESERVED, /* 0x2C */
};

namespace
{

std::string upper(std::string_view text)
{
	std::string out(text);
	for (auto &c : out)
		c = char(std::toupper(static_cast<unsigned char>(c)));
	return out;
}

} // namespace

std::optional<int> remote_default_code(std::uint8_t key_byte)
{
	// The cast wraps bytes below the first key to high values, so one comparison rejects both
	// sides: 0x1C gives 255, while 0x30 gives 19, the last entry.
	const unsigned index = std::uint8_t(key_byte - remote_first_key);
	if (index >= remote_key_count)
		return std::nullopt;
	return default_keymap[index];
}

std::optional<std::uint8_t> remote_key_by_name(std::string_view name)
{
	const auto code = key_code_by_name(name);
	if (!code)
		return std::nullopt;
	// KEY_RESERVED fills entries 0 and 19, so "RESERVED" gives 0x1D.
	for (unsigned i = 0; i < remote_key_count; i++)
		if (default_keymap[i] == *code)
			return std::uint8_t(remote_first_key + i);
	return std::nullopt;
}

const char *event_type_name(unsigned type)
{
	return libevdev_event_type_get_name(type);
}

const char *event_code_name(unsigned type, unsigned code)
{
	return libevdev_event_code_get_name(type, code);
}

const char *key_name(int code)
{
	return code < 0 ? nullptr : event_code_name(EV_KEY, unsigned(code));
}

std::optional<int> key_code_by_name(std::string_view name)
{
	std::string wanted = upper(name);
	// libevdev matches full names only, so "enter" is looked up as "KEY_ENTER".
	if (wanted.rfind("KEY_", 0) != 0 && wanted.rfind("BTN_", 0) != 0)
		wanted = "KEY_" + wanted;
	const int code = libevdev_event_code_from_name(EV_KEY, wanted.c_str());
	if (code < 0)
		return std::nullopt;
	return code;
}

} // namespace board
