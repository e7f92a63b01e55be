// The commands on the slave model: slave and remote.
#include <ostream>

#include "commands.h"
#include "wire/keys.h"

namespace shell
{

namespace
{

std::string on_off(bool on)
{
	return on ? "on" : "off";
}

// Two hex digits a byte. The status comes first only when it is not lockcode_follows, so a code of
// nine bytes shows as 18 digits, or as 20 with its status.
std::string lockcode_text(const std::optional<board::LockCode> &lock)
{
	if (!lock)
		return "none";
	std::string text;
	char digits[3];
	std::snprintf(digits, sizeof digits, "%02X", lock->status);
	if (lock->status != board::lockcode_follows)
		text += digits;
	for (auto b : lock->code) {
		std::snprintf(digits, sizeof digits, "%02X", b);
		text += digits;
	}
	return text;
}

bool slave_setting(Context &c, const std::string &what, Args args);
bool slave_send(Context &c, Args args);

bool cmd_slave(Context &c, Args args)
{
	if (args.empty())
		return c.usage("slave SETTING VALUE | send ... | raw HEX... | log | show | counts");
	const std::string &what = args[0];
	board::Slave &slave = *c.target.slave();
	// log, counts and show match only when they stand alone. With a word more, as in `slave log
	// x`, they fall through to slave_setting(), which fails with "log: no such setting".
	if (what == "log" && args.size() == 1) {
		for (const auto &entry : slave.take_log())
			c.out << entry << '\n';
		return true;
	}
	if (what == "counts" && args.size() == 1) {
		const auto &counts = slave.counts();
		c.out << "frames " << counts.frames << "\nbad sums " << counts.bad_sums << "\nstray bytes "
		      << counts.stray << '\n';
		return true;
	}
	if (what == "show" && args.size() == 1) {
		const auto &s = slave.settings();
		c.out << "charger " << int(s.charger) << "\nsource " << int(s.source) << "\nlbo "
		      << int(s.lbo) << "\nlockcode " << lockcode_text(s.lockcode) << "\nsilent "
		      << on_off(s.silent) << "\ndelay " << s.delay_ticks << "\ngarble " << on_off(s.garble)
		      << '\n';
		return true;
	}
	if (what == "send")
		return slave_send(c, args.subspan(1));
	if (what == "raw") {
		// args[0] is still `raw` here, so a size above 1 means that there is something to parse.
		// All of it is parsed before send_raw(), so one bad word keeps everything back.
		const auto bytes = args.size() > 1 ? board::parse_hex(args.subspan(1)) : std::nullopt;
		if (!bytes) {
			c.fail(args.size() > 1 ? "bad hex: " + join(args.subspan(1))
			                       : "usage: slave raw HEX...");
			return false;
		}
		slave.send_raw(*bytes);
		return true;
	}
	return slave_setting(c, what, args.subspan(1));
}

bool slave_setting(Context &c, const std::string &what, Args args)
{
	// A reference to the model's own settings, so an assignment below changes the model itself.
	// Each value is checked first: a command that fails leaves the setting as it was.
	auto &s = c.target.slave()->settings();
	if (what == "charger" || what == "source" || what == "lbo") {
		// parse_byte_value() folds negative numbers into a byte: -1 becomes 255, -128 becomes 128.
		const auto value = args.size() == 1 ? parse_byte_value(args[0]) : std::nullopt;
		if (!value) {
			if (args.size() == 1)
				c.fail("bad value: " + args[0] + " (a number from -128 to 255)");
			else
				c.usage("slave " + what + " N");
			return false;
		}
		(what == "charger" ? s.charger : what == "source" ? s.source : s.lbo) = *value;
		return true;
	}
	if (what == "silent" || what == "garble") {
		const auto on = parse_on_off(args);
		if (!on)
			return c.usage("slave " + what + " on|off");
		(what == "silent" ? s.silent : s.garble) = *on;
		return true;
	}
	if (what == "delay") {
		const auto ticks = args.size() == 1 ? parse_unsigned(args[0]) : std::nullopt;
		// The limit also keeps the conversion to unsigned below from cutting the number short.
		if (!ticks || *ticks > 1'000'000) {
			if (args.size() == 1)
				c.fail("bad number of ticks: " + args[0]);
			else
				c.usage("slave delay TICKS");
			return false;
		}
		s.delay_ticks = unsigned(*ticks);
		return true;
	}
	if (what == "lockcode") {
		if (args.size() == 1 && args[0] == "none") {
			s.lockcode.reset();
			return true;
		}
		const auto bytes = args.empty() ? std::nullopt : board::parse_hex(args);
		if (!bytes ||
		    (bytes->size() != board::lockcode_bytes && bytes->size() != board::lockcode_bytes + 1)) {
			c.fail(args.empty() ? "usage: slave lockcode none|HEX"
			                    : "bad lock code: " + join(args) +
			                              " (nine bytes in hex, or a status byte and nine)");
			return false;
		}
		board::LockCode lock;
		auto it = bytes->begin();
		// Of ten bytes the first is the status, and `it` moves past it, so nine are left to copy.
		// With nine, the status keeps what LockCode starts with. std::copy checks no bounds
		// itself: it relies on the size check above.
		if (bytes->size() > board::lockcode_bytes)
			lock.status = *it++;
		std::copy(it, bytes->end(), lock.code.begin());
		s.lockcode = lock;
		return true;
	}
	c.fail(what + ": no such setting");
	return false;
}

bool slave_send(Context &c, Args args)
{
	board::Slave &slave = *c.target.slave();
	// One word names a report, three are the bytes of a frame; any other count gets the usage.
	if (args.size() == 1) {
		const auto report = board::report_by_name(args[0]);
		if (!report) {
			c.fail("send: no such report: " + args[0] +
			       " (charger, source, lbo, lockcode, off, navi)");
			return false;
		}
		slave.report(*report);
		return true;
	}
	if (args.size() != 3)
		return c.usage("slave send CODE P1 P2 | slave send charger|source|lbo|lockcode|off|navi");
	board::Bytes bytes;
	for (const auto &word : args) {
		// A word that parses to two bytes is refused too, so three words give exactly the three
		// bytes that send_frame() takes.
		const auto b = board::parse_hex(word);
		if (!b || b->size() != 1) {
			c.fail("bad hex byte: " + word);
			return false;
		}
		bytes.push_back((*b)[0]);
	}
	slave.send_frame(bytes[0], bytes[1], bytes[2]);
	return true;
}

bool cmd_remote(Context &c, Args args)
{
	if (args.empty())
		return c.usage("remote KEY...");
	// Every word is resolved before the first key goes out, so a bad word late in the list means
	// that no key is sent. A name is tried before hex.
	std::vector<std::uint8_t> keys;
	for (const auto &word : args) {
		auto key = board::remote_key_by_name(word);
		if (!key) {
			const auto b = board::parse_hex(word);
			if (b && b->size() == 1)
				key = (*b)[0];
		}
		if (!key) {
			c.fail("bad key: " + word +
			       " (a key name of the remote's map, or a key byte in hex)");
			return false;
		}
		keys.push_back(*key);
	}
	for (auto key : keys)
		c.target.slave()->key(key);
	return true;
}

// clang-format off
const Command rows[] = {
	{ "slave",      "slave WHAT ...",              "the slave model: settings, send, raw, log, show, counts (below)", needs_slave, cmd_slave },
	{ "remote",     "remote KEY...",                "the slave sends remote-control keys (name or hex byte)", needs_slave,  cmd_remote },
};
// clang-format on

} // namespace

// constinit sets the span before any dynamic initialization, so the table in shell.cpp can copy it
// whatever order the files are initialized in.
constinit const std::span<const Command> slave_commands = rows;

} // namespace shell
