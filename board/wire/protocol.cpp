/*
 * Turns frames into the one-line texts of the trace, and beep codes into hertz and milliseconds.
 * describe chooses by direction, since each direction has its own set of codes; byte 1 of the
 * frame is the code, bytes 2 and 3 its parameters. A code that neither set knows is shown as plain
 * hex. Remote keys go through describe_key, which can also be given a key code from a map other
 * than the default.
 */
#include "wire/protocol.h"

#include <cstdio>

#include "wire/keys.h"

namespace board
{

namespace
{

// Pitches in hertz; every entry is 5000 / (index + 1) but index 5.
constexpr int hz_table[25] = {
	5000, 2500, 1666, 1250, 1000, 806, 714, 625, 555, 500, 454, 416, 384,
	357,  333,  312,  294,  277,  263, 250, 238, 227, 217, 208, 200,
};

// Pitch and duration share this coding: multiples of ten from 10 to 250, giving 0 to 24. That
// range keeps the index inside the 25 entries of hz_table.
std::optional<unsigned> table_index(std::uint8_t code)
{
	if (code == 0 || code % 10 != 0 || code > 250)
		return std::nullopt;
	return code / 10 - 1;
}

std::string format(const char *fmt, auto... args)
{
	char text[96];
	// Longer text is cut to 95 characters and still terminated.
	std::snprintf(text, sizeof text, fmt, args...);
	return text;
}

std::string params(const Frame &f)
{
	return format("%02X %02X", f[2], f[3]);
}

std::string unknown(const Frame &f)
{
	return format("code %02X, %02X %02X", f[1], f[2], f[3]);
}

std::string describe_beep(const Frame &f)
{
	const auto hz = beep_hz(f[2]);
	const auto ms = beep_ms(f[3]);
	std::string text = "beep ";
	// Pitch and duration fall back to hex separately, so one unknown code does not hide the other
	// value.
	text += hz ? format("%d Hz", *hz) : format("pitch code %02X", f[2]);
	text += ' ';
	text += ms ? format("%d ms", *ms) : format("duration code %02X", f[3]);
	return text;
}

// With the two parameter bytes when they are not the ones the module sends.
std::string with_params(const char *name, const Frame &f, std::uint8_t p1, std::uint8_t p2)
{
	if (f[2] == p1 && f[3] == p2)
		return name;
	return std::string(name) + ", " + params(f);
}

std::string describe_to_slave(const Frame &f)
{
	switch (f[1]) {
	case to_slave::charger_query:
		return with_params("charger query", f, 0, 0);
	case to_slave::source_query:
		return with_params("power source query", f, 0, 0);
	case to_slave::lockcode_query:
		return with_params("lock code query", f, 0, 0);
	case to_slave::beep:
		return describe_beep(f);
	case to_slave::restart:
		// High byte first: 01 F4 is 500.
		return format("restart %u", unsigned(f[2]) << 8 | f[3]);
	case to_slave::power_confirmed:
		if (f[2] == confirm_byte && f[3] == confirm_byte)
			return "power command 1 (A3): confirmed";
		return "power command 1 (A3): bad confirmation " + params(f);
	case to_slave::power_e2:
		return with_params("power command 9 (E2)", f, 0, 0);
	case to_slave::power_d5:
		return with_params("power command 4 (D5)", f, 0x33, 0);
	case to_slave::process_check:
		return with_params("power process check (E0)", f, 0, 0);
	}
	return unknown(f);
}

std::string describe_lockcode(const Frame &f)
{
	switch (f[3]) {
	case lockcode_follows:
		return "lock code: status 00, nine bytes follow";
	case lockcode_none:
		return "lock code: none (status FF)";
	}
	return format("lock code: status %02X", f[3]);
}

// In the order in which the module's receiver tests them.
std::string describe_to_module(const Frame &f)
{
	const std::uint8_t code = f[1], p1 = f[2], p2 = f[3];
	if (code == to_module::power_event && p2 == 0x01)
		return "power event: OFF (E0)";
	if (code == to_module::power && p1 == 0x01)
		return "power event: OFF (A2)";
	if (code == to_module::key && p1 == 0x02)
		return "power event: OFF (2A)";
	if (code == to_module::key_alt && p2 == 0x30)
		return "power event: NAVI";
	if (code == to_module::lockcode)
		return describe_lockcode(f);
	// Statuses are shown signed, so FF prints as -1. The lock code is handled before this, because
	// its status is compared and printed as an unsigned byte.
	const int value = std::int8_t(p2);
	switch (code) {
	case to_module::source:
		return format("power source: %d", value);
	case to_module::key:
	case to_module::key_alt:
		// With no code given, the default map names the key. Monitor::meaning finds this text by
		// its "remote key " prefix and rewrites it from the current map, so the wording in
		// describe_key must keep that start.
		return describe_key(f, std::nullopt);
	case to_module::charger:
		return format("charger: %d", value);
	case to_module::lbo:
		return format("lbo: %d", value);
	case to_module::power:
		return format("power status: %d", value);
	case to_module::usbhost:
		return format("usbhost status: %d", value);
	case to_module::beep:
		return format("beep status: %d", value);
	case to_module::restart:
		return format("restart status: %d", value);
	// Reached only when the second parameter is not 01, which was reported as OFF above.
	case to_module::power_event:
		return format("power event (E0), %02X %02X", p1, p2);
	}
	return unknown(f);
}

} // namespace

std::string describe_key(const Frame &f, std::optional<int> code)
{
	// A code from the caller wins over the default map. Without one, byte 22 is entry 5 and prints
	// "remote key 22: KEY_ENTER".
	if (!code)
		code = remote_default_code(f[3]);
	if (!code)
		return format("remote key %02X: outside the key map", f[3]);
	const char *name = key_name(*code);
	return format("remote key %02X: %s", f[3], name ? name : "?");
}

const char *arrow(Direction direction)
{
	return direction == Direction::to_slave ? "->" : "<-";
}

std::optional<int> beep_hz(std::uint8_t pitch_code)
{
	const auto i = table_index(pitch_code);
	if (!i)
		return std::nullopt;
	// Code 10 gives 5000 Hz, code 60 gives 806.
	return hz_table[*i];
}

std::optional<int> beep_ms(std::uint8_t duration_code)
{
	const auto i = table_index(duration_code);
	if (!i)
		return std::nullopt;
	// Each step of ten adds 40 ms: 10 is 40 ms, 250 is a full second.
	return 40 * int(*i + 1);
}

std::string describe(Direction direction, const Frame &frame)
{
	return direction == Direction::to_slave ? describe_to_slave(frame) : describe_to_module(frame);
}

} // namespace board
