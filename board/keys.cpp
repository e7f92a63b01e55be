/*
 * Two constant tables answer four lookups: default_map turns a remote key byte into a Linux key
 * code, and names turns a code into its name. The forward lookups index a table after a range
 * check; the reverse ones scan it and take the first match. remote_key_by_name joins both tables,
 * going from name to code through key_code_by_name and then from code to key byte. For example,
 * byte 0x22 is entry 5, code 28, KEY_ENTER, and the name "enter" leads back to 0x22.
 */
#include "keys.h"

#include <cctype>
#include <string>

namespace board
{

namespace
{

// Entry i serves the remote key byte 0x1D + i.
constexpr std::uint8_t default_map[remote_key_count] = {
	0,   /* 0x1D KEY_RESERVED */
	67,  /* 0x1E KEY_F9 */
	103, /* 0x1F KEY_UP */
	68,  /* 0x20 KEY_F10 */
	105, /* 0x21 KEY_LEFT */
	28,  /* 0x22 KEY_ENTER */
	106, /* 0x23 KEY_RIGHT */
	62,  /* 0x24 KEY_F4 */
	108, /* 0x25 KEY_DOWN */
	15,  /* 0x26 KEY_TAB */
	64,  /* 0x27 KEY_F6 */
	60,  /* 0x28 KEY_F2 */
	125, /* 0x29 KEY_LEFTMETA */
	65,  /* 0x2A KEY_F7 */
	1,   /* 0x2B KEY_ESC */
	126, /* 0x2C KEY_RIGHTMETA */
	127, /* 0x2D KEY_COMPOSE */
	63,  /* 0x2E KEY_F5 */
	113, /* 0x2F KEY_MUTE */
	0,   /* 0x30 KEY_RESERVED */
};

// The Linux key codes 0 to 255 by name, four a line.
// clang-format off
const char *const names[256] = {
	"KEY_RESERVED",        "KEY_ESC",             "KEY_1",               "KEY_2", // 0
	"KEY_3",               "KEY_4",               "KEY_5",               "KEY_6", // 4
	"KEY_7",               "KEY_8",               "KEY_9",               "KEY_0", // 8
	"KEY_MINUS",           "KEY_EQUAL",           "KEY_BACKSPACE",       "KEY_TAB", // 12
	"KEY_Q",               "KEY_W",               "KEY_E",               "KEY_R", // 16
	"KEY_T",               "KEY_Y",               "KEY_U",               "KEY_I", // 20
	"KEY_O",               "KEY_P",               "KEY_LEFTBRACE",       "KEY_RIGHTBRACE", // 24
	"KEY_ENTER",           "KEY_LEFTCTRL",        "KEY_A",               "KEY_S", // 28
	"KEY_D",               "KEY_F",               "KEY_G",               "KEY_H", // 32
	"KEY_J",               "KEY_K",               "KEY_L",               "KEY_SEMICOLON", // 36
	"KEY_APOSTROPHE",      "KEY_GRAVE",           "KEY_LEFTSHIFT",       "KEY_BACKSLASH", // 40
	"KEY_Z",               "KEY_X",               "KEY_C",               "KEY_V", // 44
	"KEY_B",               "KEY_N",               "KEY_M",               "KEY_COMMA", // 48
	"KEY_DOT",             "KEY_SLASH",           "KEY_RIGHTSHIFT",      "KEY_KPASTERISK", // 52
	"KEY_LEFTALT",         "KEY_SPACE",           "KEY_CAPSLOCK",        "KEY_F1", // 56
	"KEY_F2",              "KEY_F3",              "KEY_F4",              "KEY_F5", // 60
	"KEY_F6",              "KEY_F7",              "KEY_F8",              "KEY_F9", // 64
	"KEY_F10",             "KEY_NUMLOCK",         "KEY_SCROLLLOCK",      "KEY_KP7", // 68
	"KEY_KP8",             "KEY_KP9",             "KEY_KPMINUS",         "KEY_KP4", // 72
	"KEY_KP5",             "KEY_KP6",             "KEY_KPPLUS",          "KEY_KP1", // 76
	"KEY_KP2",             "KEY_KP3",             "KEY_KP0",             "KEY_KPDOT", // 80
	nullptr,               "KEY_ZENKAKUHANKAKU",  "KEY_102ND",           "KEY_F11", // 84
	"KEY_F12",             "KEY_RO",              "KEY_KATAKANA",        "KEY_HIRAGANA", // 88
	"KEY_HENKAN",          "KEY_KATAKANAHIRAGANA", "KEY_MUHENKAN",        "KEY_KPJPCOMMA", // 92
	"KEY_KPENTER",         "KEY_RIGHTCTRL",       "KEY_KPSLASH",         "KEY_SYSRQ", // 96
	"KEY_RIGHTALT",        "KEY_LINEFEED",        "KEY_HOME",            "KEY_UP", // 100
	"KEY_PAGEUP",          "KEY_LEFT",            "KEY_RIGHT",           "KEY_END", // 104
	"KEY_DOWN",            "KEY_PAGEDOWN",        "KEY_INSERT",          "KEY_DELETE", // 108
	"KEY_MACRO",           "KEY_MUTE",            "KEY_VOLUMEDOWN",      "KEY_VOLUMEUP", // 112
	"KEY_POWER",           "KEY_KPEQUAL",         "KEY_KPPLUSMINUS",     "KEY_PAUSE", // 116
	"KEY_SCALE",           "KEY_KPCOMMA",         "KEY_HANGEUL",         "KEY_HANJA", // 120
	"KEY_YEN",             "KEY_LEFTMETA",        "KEY_RIGHTMETA",       "KEY_COMPOSE", // 124
	"KEY_STOP",            "KEY_AGAIN",           "KEY_PROPS",           "KEY_UNDO", // 128
	"KEY_FRONT",           "KEY_COPY",            "KEY_OPEN",            "KEY_PASTE", // 132
	"KEY_FIND",            "KEY_CUT",             "KEY_HELP",            "KEY_MENU", // 136
	"KEY_CALC",            "KEY_SETUP",           "KEY_SLEEP",           "KEY_WAKEUP", // 140
	"KEY_FILE",            "KEY_SENDFILE",        "KEY_DELETEFILE",      "KEY_XFER", // 144
	"KEY_PROG1",           "KEY_PROG2",           "KEY_WWW",             "KEY_MSDOS", // 148
	"KEY_COFFEE",          "KEY_ROTATE_DISPLAY",  "KEY_CYCLEWINDOWS",    "KEY_MAIL", // 152
	"KEY_BOOKMARKS",       "KEY_COMPUTER",        "KEY_BACK",            "KEY_FORWARD", // 156
	"KEY_CLOSECD",         "KEY_EJECTCD",         "KEY_EJECTCLOSECD",    "KEY_NEXTSONG", // 160
	"KEY_PLAYPAUSE",       "KEY_PREVIOUSSONG",    "KEY_STOPCD",          "KEY_RECORD", // 164
	"KEY_REWIND",          "KEY_PHONE",           "KEY_ISO",             "KEY_CONFIG", // 168
	"KEY_HOMEPAGE",        "KEY_REFRESH",         "KEY_EXIT",            "KEY_MOVE", // 172
	"KEY_EDIT",            "KEY_SCROLLUP",        "KEY_SCROLLDOWN",      "KEY_KPLEFTPAREN", // 176
	"KEY_KPRIGHTPAREN",    "KEY_NEW",             "KEY_REDO",            "KEY_F13", // 180
	"KEY_F14",             "KEY_F15",             "KEY_F16",             "KEY_F17", // 184
	"KEY_F18",             "KEY_F19",             "KEY_F20",             "KEY_F21", // 188
	"KEY_F22",             "KEY_F23",             "KEY_F24",             nullptr, // 192
	nullptr,               nullptr,               nullptr,               nullptr, // 196
	"KEY_PLAYCD",          "KEY_PAUSECD",         "KEY_PROG3",           "KEY_PROG4", // 200
	"KEY_ALL_APPLICATIONS", "KEY_SUSPEND",         "KEY_CLOSE",           "KEY_PLAY", // 204
	"KEY_FASTFORWARD",     "KEY_BASSBOOST",       "KEY_PRINT",           "KEY_HP", // 208
	"KEY_CAMERA",          "KEY_SOUND",           "KEY_QUESTION",        "KEY_EMAIL", // 212
	"KEY_CHAT",            "KEY_SEARCH",          "KEY_CONNECT",         "KEY_FINANCE", // 216
	"KEY_SPORT",           "KEY_SHOP",            "KEY_ALTERASE",        "KEY_CANCEL", // 220
	"KEY_BRIGHTNESSDOWN",  "KEY_BRIGHTNESSUP",    "KEY_MEDIA",           "KEY_SWITCHVIDEOMODE", // 224
	"KEY_KBDILLUMTOGGLE",  "KEY_KBDILLUMDOWN",    "KEY_KBDILLUMUP",      "KEY_SEND", // 228
	"KEY_REPLY",           "KEY_FORWARDMAIL",     "KEY_SAVE",            "KEY_DOCUMENTS", // 232
	"KEY_BATTERY",         "KEY_BLUETOOTH",       "KEY_WLAN",            "KEY_UWB", // 236
	"KEY_UNKNOWN",         "KEY_VIDEO_NEXT",      "KEY_VIDEO_PREV",      "KEY_BRIGHTNESS_CYCLE", // 240
	"KEY_BRIGHTNESS_AUTO", "KEY_DISPLAY_OFF",     "KEY_WWAN",            "KEY_RFKILL", // 244
	"KEY_MICMUTE",         nullptr,               nullptr,               nullptr, // 248
	nullptr,               nullptr,               nullptr,               nullptr, // 252
};
// clang-format on

std::string upper(std::string_view text)
{
	std::string out(text);
	// The cast matters: std::toupper is undefined for negative values, which a plain char above
	// 0x7F can be.
	for (auto &c : out)
		c = char(std::toupper(static_cast<unsigned char>(c)));
	return out;
}

} // namespace

// A byte outside the table gives nullopt, but a byte inside it that is mapped to KEY_RESERVED,
// such as 0x1D or 0x30, gives a present 0. A caller that tests only for a value still gets 0 for
// these.
std::optional<int> remote_default_code(std::uint8_t key_byte)
{
	// Cutting the difference to eight bits makes a byte below the first key wrap to a large index:
	// 0x1C gives -1, then 255, and the one upper bound check rejects it just like a byte past the
	// end.
	const unsigned index = std::uint8_t(key_byte - remote_first_key);
	if (index >= remote_key_count)
		return std::nullopt;
	return default_map[index];
}

// Takes any spelling that key_code_by_name takes. The result is nullopt both for an unknown name
// and for a real key that the default map lacks, such as KEY_A (30); the caller cannot tell which.
std::optional<std::uint8_t> remote_key_by_name(std::string_view name)
{
	// The test that follows is for presence, not for a nonzero code: "reserved" gives 0, which the
	// scan then looks for.
	const auto code = key_code_by_name(name);
	if (!code)
		return std::nullopt;
	// The lowest key byte wins where a code occurs twice: code 0 is in the entries for 0x1D and
	// 0x30, so "reserved" gives 0x1D.
	for (unsigned i = 0; i < remote_key_count; i++)
		if (default_map[i] == *code)
			return std::uint8_t(remote_first_key + i);
	return std::nullopt;
}

// Null means either a code outside 0 to 255 or a gap in the table (84, 195 to 199, 249 to 255), so
// check the result before printing it. Otherwise it points to a string literal, which must not be
// freed.
const char *key_name(int code)
{
	if (code < 0 || code >= 256)
		return nullptr;
	return names[code];
}

// Ignores case and lets the KEY_ prefix be left out: "f4" and "key_f4" both give 62. The text is a
// name, not a number: "1" becomes KEY_1, which is code 2.
std::optional<int> key_code_by_name(std::string_view name)
{
	std::string wanted = upper(name);
	// Searching from position 0 makes rfind a prefix test. It comes after the upper-casing so that
	// "key_esc" is not prefixed twice. An empty name becomes "KEY_" and matches nothing.
	if (wanted.rfind("KEY_", 0) != 0)
		wanted = "KEY_" + wanted;
	// Gaps are skipped before the comparison, because comparing a std::string with a null pointer
	// is undefined.
	for (int code = 0; code < 256; code++)
		if (names[code] && wanted == names[code])
			return code;
	return std::nullopt;
}

} // namespace board
