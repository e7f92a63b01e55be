/*
 * Predicts what a group of driver files under /proc/driver does: the text a read gives, the frames
 * sent on the wire, the key events and the register accesses. Incoming bytes go through receive to
 * the framer or, during a lock code capture, straight into the record; frame_found then updates
 * status entries, power state, power source or keys. A read that sends a query runs begin_wait,
 * receive, wait_done or expire, then finish_read, and predict_read drives these steps along a
 * timeline. Writes become a frame, a stored name or register steps. The Model keeps its state
 * between calls, so earlier traffic shapes later reads.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>

#include "sim/gpio.h"
#include "wire/keys.h"
#include "wire/protocol.h"

namespace rel
{

namespace
{

namespace to_module = board::to_module;
namespace to_slave = board::to_slave;

constexpr int key_max = 0x1FF;
constexpr int einval = 22, eio = 5;

const char *const charger_texts[] = {
	"DC charger is plugged in and battery is charging",
	"DC charger is plugged in and battery is fully charged",
	"Unknown",
	"No DC charger, operating with battery",
};
const char *const power_names[] = { "ON", "OFF", "NAVI" };
const char *const source_names[] = { "POWER KEY", "REMOCON", "RESTART", "CRADDLE" };

// The tone tables: 25 pitches falling from 5000 Hz and 25 durations rising
// from 40 ms; the code of entry i is 10 (i + 1), 0 for none.
std::int32_t pitch_hz(int i)
{
	// Entry 5 breaks the formula: 5000 / 6 would give 833, but the table holds 806.
	return i == 5 ? 806 : 5000 / (i + 1);
}

std::int32_t duration_ms(int i)
{
	return 40 * (i + 1);
}

// The nearer of two neighbouring entries that enclose the number; a tie
// takes the first of the two. -1 when no pair encloses it.
int nearest_pitch(std::int32_t hz)
{
	// 25 entries make 24 neighbouring pairs. 900 Hz lies between 1000 (entry 4) and 806 (entry 5);
	// it is 94 from the lower and 100 from the higher, so the result is 5. The tie at 3750 Hz
	// gives entry 0.
	for (int i = 0; i < 24; ++i) {
		const std::int32_t high = pitch_hz(i), low = pitch_hz(i + 1);
		if (hz > high || hz < low)
			continue;
		return hz - low < high - hz ? i + 1 : i;
	}
	return -1;
}

int nearest_duration(std::int32_t ms)
{
	for (int i = 0; i < 24; ++i) {
		const std::int32_t low = duration_ms(i), high = duration_ms(i + 1);
		if (ms < low || ms > high)
			continue;
		// Strictly greater, so that a tie stays with the shorter duration: 60 ms, midway between
		// 40 and 80, gives entry 0.
		return ms - low > high - ms ? i + 1 : i;
	}
	return -1;
}

std::uint8_t tone_code(int index)
{
	// The -1 of the two searches becomes code 0 here, so callers need no separate case for a
	// number outside the table.
	return std::uint8_t(10 * (index + 1));
}

// The kernel's simple_strtoul with base 0: a base from the prefix ("0x" and
// a hex digit, "0", or decimal), digits while they are below the base, no
// sign, no blanks, the value modulo 2^64.
std::uint64_t kernel_strtoul(std::string_view s)
{
	std::size_t i = 0;
	unsigned base = 10;
	if (i < s.size() && s[i] == '0') {
		// A leading zero alone selects octal, so "010" gives 8, and "08" gives 0 because 8 is no
		// octal digit.
		base = 8;
		++i;
		if (i + 1 < s.size() && s[i] == 'x' && board::hex_digit(s[i + 1]) >= 0) {
			base = 16;
			++i;
		}
	}
	std::uint64_t v = 0;
	// A character that is no hex digit has a negative value, which the unsigned cast makes far
	// larger than the base, so one comparison ends the loop for both kinds of stop.
	for (; i < s.size() && unsigned(board::hex_digit(s[i])) < base; ++i)
		v = v * base + unsigned(board::hex_digit(s[i]));
	return v;
}

// Bytes up to the first zero byte.
std::string_view text_before_zero(std::span<const std::uint8_t> bytes)
{
	std::size_t n = 0;
	while (n < bytes.size() && bytes[n] != 0)
		++n;
	// The view points into the caller's bytes, which must outlive it.
	return { reinterpret_cast<const char *>(bytes.data()), n };
}

std::span<const std::uint8_t> prefix(std::span<const std::uint8_t> data, std::size_t n)
{
	// span::first requires a count within the span, hence the clamp.
	return data.first(n < data.size() ? n : data.size());
}

void set_frame(Bytes *wire, std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	// Unlike append_frame, this replaces what the buffer held, keeping one frame per write.
	wire->clear();
	append_frame(wire, code, p1, p2);
}

} // namespace

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	Bytes f;
	append_frame(&f, code, p1, p2);
	return f;
}

void append_frame(Bytes *bytes, std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	const board::Frame f = board::make_frame(code, p1, p2);
	bytes->insert(bytes->end(), f.begin(), f.end());
}

std::string hex(const Bytes &bytes)
{
	return board::to_hex(bytes);
}

std::string printable(const std::string &text)
{
	std::string s = "\"";
	char buf[8];
	for (unsigned char c : text) {
		if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
			s += char(c);
		} else {
			// A quote, a backslash and bytes outside printable ASCII are written as four
			// characters, a newline as \x0A for example, so the result stays on one line.
			std::snprintf(buf, sizeof buf, "\\x%02X", c);
			s += buf;
		}
	}
	return s + "\"";
}

const char *path_of(File file)
{
	switch (file) {
	case File::charger:
		return "/proc/driver/charger";
	case File::usbhost:
		return "/proc/driver/usbhost";
	case File::power:
		return "/proc/driver/power";
	case File::lbo:
		return "/proc/driver/lbo";
	case File::keeloq:
		return "/proc/driver/keeloq";
	case File::beep:
		return "/proc/driver/beep";
	case File::restart:
		return "/proc/driver/restart";
	case File::productname:
		return "/proc/driver/productname";
	}
	return "";
}

const char *name_of(File file)
{
	// Skips the 13 characters of "/proc/driver/", so each path above must keep that prefix.
	return path_of(file) + 13;
}

namespace
{

// The word that holds `address`, or null where nothing answers.
template <typename Words> auto *word_at(Words &word, std::uint32_t address)
{
	// The pinfunc register lies apart from the others and is kept in the last word; the rest are
	// contiguous from `set`.
	if (address == Registers::pinfunc)
		return &word[Registers::words - 1];
	const std::uint32_t offset = address - Registers::set;
	// An address below `set` wraps to a huge unsigned offset and fails the range test, so no lower
	// bound is needed. Unaligned addresses are refused too.
	return offset < 4 * (Registers::words - 1) && offset % 4 == 0 ? &word[offset / 4] : nullptr;
}

} // namespace

std::uint32_t Registers::read(std::uint32_t address) const
{
	const std::uint32_t *w = word_at(word, address);
	const std::uint32_t v = w ? *w : 0;
	// The output register reads back its low 16 bits only; an address without a word reads as 0.
	return address == output ? v & 0xFFFF : v;
}

void Registers::write(std::uint32_t address, std::uint32_t value)
{
	std::uint32_t *w = word_at(word, address);
	if (!w)
		return;
	if (address != output) {
		*w = value;
		return;
	}
	*w = board::masked_write(read(address), value);
}

Model::Model()
{
	const std::uint8_t codes[] = { to_module::charger, to_module::usbhost,  to_module::power,
		                       to_module::lbo,     to_module::lockcode, to_module::beep,
		                       to_module::restart };
	// The code list must have as many elements as entries_. Its order does not matter, since find
	// searches by code.
	for (std::size_t i = 0; i < entries_.size(); ++i)
		entries_[i].code = codes[i];
	bind();
}

void Model::reset()
{
	// The two lists are moved out and back around the assignment so that their allocated storage
	// survives; their contents are dropped. All else returns to the state of a new Model.
	std::vector<KeyEvent> events = std::move(events_);
	std::vector<Access> accesses = std::move(accesses_);
	*this = Model();
	events.clear();
	accesses.clear();
	events_ = std::move(events);
	accesses_ = std::move(accesses);
}

const Model::Entry *Model::find(std::uint8_t code) const
{
	for (const Entry &e : entries_)
		if (e.code == code)
			return &e;
	return nullptr;
}

Model::Entry &Model::entry(std::uint8_t code)
{
	// Dereferences without a check, so the code must belong to an entry; put_status tests this
	// with find first.
	return *const_cast<Entry *>(find(code));
}

void Model::bind()
{
	// Resets the link, the waits, the power state and the keys, but leaves the entry values,
	// old_status_, the lock code record and the product name as they were.
	framer_.flush();
	for (auto &e : entries_)
		e.state = idle;
	power_source_ = -1;
	power_state_ = 0;
	keymap_ = board::default_keymap;
	keybit_.reset();
	pressed_.reset();
	// Codes outside 1 to 249 get no bit, and key_event drops events for codes without one.
	for (auto k : keymap_)
		if (k >= 1 && k <= 249)
			keybit_.set(k);
}

bool Model::receive(const Bytes &bytes)
{
	bool woke = false;
	// The call stands left of the || so that it runs for every byte; the other way round, bytes
	// after the first wake-up would be skipped.
	for (auto b : bytes)
		woke = receive(b) || woke;
	return woke;
}

bool Model::receive(std::uint8_t byte)
{
	woken_ = false;
	// While a capture runs, bytes bypass the framer, so record bytes that resemble a frame are not
	// interpreted. The byte that fills the record ends the capture and wakes the reader.
	if (capturing_) {
		if (pos_ >= record_.size()) {
			broken_ = "a capture stores past the record";
			return false;
		}
		record_[pos_++] = byte;
		if (pos_ == record_.size()) {
			capturing_ = false;
			woken_ = true;
		}
		return woken_;
	}

	const board::Framer::Result r = framer_.push(byte);
	if (r.kind == board::Framer::Kind::frame)
		frame_found(r.bytes[1], r.bytes[2], r.bytes[3]);
	return woken_;
}

void Model::frame_found(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	// These cases come before the general ones and consume the frame: a power frame with p1 of 1
	// sets the state without answering the power entry, and a key frame with p1 of 2 reports no
	// key.
	if ((code == to_module::power_event && p2 == 0x01) || (code == to_module::power && p1 == 0x01) ||
	    (code == to_module::key && p1 == 0x02)) {
		power_state_ = 1;
	} else if (code == to_module::key_alt && p2 == 0x30) {
		power_state_ = 2;
	} else if (code == to_module::lockcode) {
		record_[0] = p2;
		if (p2 == board::lockcode_none) {
			// Sets the position to the end of a 10-byte record, so wait_done sees it as complete
			// without any capture. The bytes after the first keep their previous contents.
			pos_ = 10;
			capturing_ = false;
			woken_ = true;
		} else if (p2 == board::lockcode_follows) {
			// Byte 0 is already stored from the frame, so the capture starts at byte 1.
			pos_ = 1;
			capturing_ = true;
		}
	} else if (code == to_module::source) {
		// The signed conversion makes 0x80 and above negative, which the rest of the class treats
		// as no known source. The power entry stays unanswered; wait_done looks at power_source_
		// itself.
		power_source_ = std::int8_t(p2);
		woken_ = true;
	} else if (code == to_module::key || code == to_module::key_alt) {
		report_key(p2);
	} else {
		put_status(code, std::int8_t(p2));
	}
}

void Model::put_status(std::uint8_t code, int value)
{
	// Frames whose code has no entry are ignored and wake nobody.
	if (!find(code))
		return;
	Entry &e = entry(code);
	e.value = value;
	e.state = answered;
	woken_ = true;
}

void Model::report_key(std::uint8_t key)
{
	if (key < board::remote_first_key || key >= board::remote_first_key + board::remote_key_count)
		return;
	// Map values of 0x80 and above turn negative here: 200 becomes -56, which key_event sees as a
	// huge unsigned number and drops.
	const int code = std::int8_t(keymap_[key - board::remote_first_key]);
	key_event(code, 1);
	key_event(code, 0);
}

// The input core passes on a key event only for a code with its bit, and
// only when it changes the key's state.
void Model::key_event(int code, int value)
{
	const unsigned c = unsigned(code);
	if (c > unsigned(key_max) || !keybit_.test(c) || pressed_.test(c) == bool(value))
		return;
	pressed_.flip(c);
	events_.push_back({ int(c), value });
}

int Model::set_keycode(unsigned index, int code)
{
	if (index >= keymap_.size() || code < 0 || code > key_max || code > 0xFF)
		return -einval;
	const std::uint8_t old = keymap_[index];
	keymap_[index] = std::uint8_t(code);
	// The old bit is cleared first and restored below if another key still maps to it. With two
	// keys on 30 and one changed to 48, the loop finds the other 30 and sets its bit again.
	keybit_.reset(old);
	keybit_.set(unsigned(code));
	for (auto k : keymap_)
		if (k == old)
			keybit_.set(old);
	return 0;
}

std::vector<KeyEvent> Model::take_events()
{
	std::vector<KeyEvent> taken = events_;
	events_.clear();
	return taken;
}

std::vector<Access> Model::take_accesses()
{
	std::vector<Access> taken = accesses_;
	accesses_.clear();
	return taken;
}

int Model::value_of(std::uint8_t code) const
{
	const Entry *e = find(code);
	// -1 also stands for a code without an entry, so it cannot be told from a stored -1.
	return e ? e->value : -1;
}

std::uint8_t Model::code_of(File file) const
{
	switch (file) {
	case File::charger:
		return to_module::charger;
	case File::usbhost:
		return to_module::usbhost;
	case File::power:
		return to_module::power;
	case File::lbo:
		return to_module::lbo;
	case File::keeloq:
		return to_module::lockcode;
	case File::beep:
		return to_module::beep;
	case File::restart:
		return to_module::restart;
	case File::productname:
		return 0;
	}
	return 0;
}

const Bytes &Model::query(File file) const
{
	// Built once and shared, so the returned reference stays valid when the power source becomes
	// known during a read.
	static const Bytes charger = frame(to_slave::charger_query, 0, 0),
	                   power = frame(to_slave::source_query, 0, 0),
	                   keeloq = frame(to_slave::lockcode_query, 0, 0), none;
	switch (file) {
	case File::charger:
		return charger;
	case File::power:
		return power_source_ >= 0 ? none : power;
	case File::keeloq:
		return keeloq;
	default:
		return none;
	}
}

Bytes Model::query_frame(File file) const
{
	// Gives the power query even when the source is known and query would return an empty one.
	return file == File::power ? frame(to_slave::source_query, 0, 0) : query(file);
}

// The power reader asks only while no power source is known.
Bytes Model::query_of(File file) const
{
	return query(file);
}

unsigned Model::timeout_of(File file) const
{
	// Counted in ticks; predict_read multiplies by the tick length.
	return file == File::keeloq ? 100 : 2;
}

void Model::begin_wait(File file)
{
	// Without this, a record completed earlier would satisfy wait_done at once, and a
	// half-finished capture would swallow the frames of the new answer.
	if (file == File::keeloq) {
		capturing_ = false;
		pos_ = 0;
	}
	entry(code_of(file)).state = waiting;
}

bool Model::wait_done(File file) const
{
	const Reply state = find(code_of(file))->state;
	switch (file) {
	case File::power:
		// A power frame that answers the entry also ends the wait, even though the source may
		// still be unknown.
		return power_source_ >= 0 || state != waiting;
	case File::keeloq:
		return pos_ == record_.size() || state != waiting;
	default:
		return state != waiting;
	}
}

void Model::expire(File file)
{
	entry(code_of(file)).state = expired;
}

std::string Model::finish_read(File file, Ending how)
{
	std::string text;
	finish_read(file, how, &text);
	return text;
}

void Model::finish_read(File file, Ending how, std::string *text)
{
	switch (file) {
	case File::charger:
		return charger_text(how, text);
	case File::power:
		return power_text(text);
	case File::keeloq:
		return keeloq_text(how, text);
	default:
		return text_of(file, text);
	}
}

std::string Model::text_of(File file)
{
	std::string text;
	text_of(file, &text);
	return text;
}

void Model::text_of(File file, std::string *text)
{
	switch (file) {
	case File::lbo: {
		const int v = entry(to_module::lbo).value;
		char number[16];
		std::snprintf(number, sizeof number, "%d", v);
		text->assign(v == -1 ? "unknown\n" : number);
		return;
	}
	case File::usbhost: {
		const std::uint32_t v = registers.read(Registers::output);
		accesses_.push_back({ false, Registers::output, v });
		// read clears the upper half of the output register, so bit 8 alone decides the result.
		text->assign(v & 0x01000100 ? "1:ON\n" : "0:OFF\n");
		return;
	}
	case File::productname:
		text->assign("[").append(productname_).append("]\n");
		return;
	case File::power:
		return power_text(text);
	default:
		text->clear();
		return;
	}
}

// The status shown falls back to the last answered one when no answer came.
void Model::charger_text(Ending how, std::string *text)
{
	Entry &e = entry(to_module::charger);
	// A timed-out wait also arrives with `ended`, so the entry's state must be tested to tell it
	// from a real answer.
	if (how == Ending::ended && e.state != expired)
		old_status_ = e.value;
	else if (old_status_ == -1)
		old_status_ = 2;
	else
		e.value = old_status_;

	// The number is taken before the clamp. An answer of 7 prints "7:Unknown" and leaves 2 in the
	// entry, but old_status_ keeps 7, so a later read without an answer prints 7 again.
	const int shown = e.value;
	if (e.value < 0 || e.value > 3)
		e.value = 2;
	char line[80];
	std::snprintf(line, sizeof line, "%d:%s\n", shown, charger_texts[e.value]);
	text->assign(line);
}

void Model::power_text(std::string *text)
{
	if (power_state_ < 0 || power_state_ > 2) {
		broken_ = "power state outside 0 to 2";
		text->clear();
		return;
	}
	char line[40];
	// A source from 4 to 127 prints as X:UNKNOWN, yet counts as known, so no further query is
	// sent. State 1 with source 0 gives "1:OFF :0:POWER KEY".
	if (power_source_ >= 0 && power_source_ <= 3)
		std::snprintf(line, sizeof line, "%d:%-4.4s:%d:%s\n", power_state_, power_names[power_state_],
		              power_source_, source_names[power_source_]);
	else
		std::snprintf(line, sizeof line, "%d:%-4.4s:X:UNKNOWN\n", power_state_,
		              power_names[power_state_]);
	text->assign(line);
	// State 2 is shown once; the next read gives 0 unless a new frame sets the state again.
	if (power_state_ == 2)
		power_state_ = 0;
}

// A record that is not complete when the wait ends shows zeros for its code
// bytes; a reader that never had its turn shows them without touching it.
void Model::keeloq_text(Ending how, std::string *text)
{
	if (how == Ending::skipped) {
		text->assign(1, char(record_[0])).append(9, '\0');
		return;
	}
	if (how == Ending::interrupted || pos_ < record_.size())
		std::fill(record_.begin() + 1, record_.end(), 0);
	text->assign(record_.begin(), record_.end());
}

WriteResult Model::write(File file, const Bytes &data, unsigned long count, std::size_t available)
{
	WriteResult r;
	write(file, data, count, available, &r);
	return r;
}

void Model::write(File file, const Bytes &data, unsigned long count, std::size_t available, WriteResult *r)
{
	// At most `available` bytes of the data can be copied; the handlers receive a prefix of these,
	// while the return value follows count.
	const Received copyable = prefix(data, available);
	r->returned = 0;
	r->wire.clear();
	switch (file) {
	case File::charger:
	case File::lbo:
		r->returned = long(count < 4 ? count : 4);
		break;
	case File::power:
		write_power(prefix(copyable, count < 4 ? count : 4), count < 4 ? count : 4, r);
		break;
	case File::beep:
		write_beep(prefix(copyable, count < 32 ? count : 31), count, r);
		break;
	case File::restart:
		write_restart(prefix(copyable, count < 32 ? count : 31), count, r);
		break;
	case File::usbhost:
		write_usbhost(prefix(copyable, count ? 1 : 0), count, r);
		break;
	case File::productname:
		// Keeps at most 9 bytes, cut at the first zero byte, while the full count is returned.
		productname_ = text_before_zero(prefix(copyable, count < 10 ? count : 9));
		r->returned = long(int(count));
		// The count passes through int, so 0xFFFFFFFF returns -1.
		break;
	case File::keeloq:
		r->returned = -eio; // no write handler
		break;
	}
	// Hands over whatever is in the list, including accesses left by an earlier usbhost read that
	// take_accesses did not collect.
	r->accesses.assign(accesses_.begin(), accesses_.end());
	accesses_.clear();
}

void Model::write_power(Received received, unsigned long len, WriteResult *r)
{
	r->returned = long(len);
	if (received.empty())
		return;
	const std::uint8_t confirm = board::confirm_byte;
	switch (received[0]) {
	case '1':
		set_frame(&r->wire, to_slave::power_confirmed, confirm, confirm);
		break;
	case '9':
		set_frame(&r->wire, to_slave::power_e2, 0, 0);
		break;
	case '4':
		set_frame(&r->wire, to_slave::power_d5, 0x33, 0);
		break;
	case '2':
		// Needs both digits: "215" sends 0x00 0x0F. The characters are not checked, so "2 5"
		// computes -16 * 10 + 5 = -155 and sends 0xFF 0x65.
		if (received.size() >= 3) {
			const int tens = std::int8_t(received[1]) - '0',
			          units = std::int8_t(received[2]) - '0';
			const auto value = std::uint16_t(tens * 10 + units);
			set_frame(&r->wire, to_slave::restart, std::uint8_t(value >> 8), std::uint8_t(value));
		}
		break;
	default:
		break;
	}
}

void Model::write_beep(Received copied, unsigned long count, WriteResult *r)
{
	r->returned = long(int(count));
	const std::string_view text = text_before_zero(copied);
	const auto comma = text.find(',');
	if (comma == std::string_view::npos)
		return;
	// Cut to 32 bits before the lookup. "1000,100" gives pitch entry 4 and, as 100 ties between 80
	// and 120, duration entry 1, so the frame carries 50 and 20.
	const auto hz = std::int32_t(std::uint32_t(kernel_strtoul(text.substr(0, comma))));
	const auto ms = std::int32_t(std::uint32_t(kernel_strtoul(text.substr(comma + 1))));
	// The frame goes out even when a number is out of range, with code 0 in its place. "1000, 100"
	// does this for the duration, since the blank stops the parse at 0.
	set_frame(&r->wire, to_slave::beep, tone_code(nearest_pitch(hz)), tone_code(nearest_duration(ms)));
}

void Model::write_restart(Received copied, unsigned long count, WriteResult *r)
{
	r->returned = long(int(count));
	const std::uint64_t v = kernel_strtoul(text_before_zero(copied));
	// Tests just the 16 bits that fit in the frame: 65536 sends nothing, and 258 sends 1 and 2.
	if ((v & 0xFFFF) != 0)
		set_frame(&r->wire, to_slave::restart, std::uint8_t(v >> 8), std::uint8_t(v));
}

// Six read-modify-write steps that prepare the pins, then the line itself.
void Model::write_usbhost(Received received, unsigned long count, WriteResult *r)
{
	r->returned = long(int(count));
	if (received.empty())
		return;
	auto modify = [&](std::uint32_t address, std::uint32_t clear, std::uint32_t set) {
		const std::uint32_t v = registers.read(address);
		accesses_.push_back({ false, address, v });
		// Clearing comes before setting, so a bit named in both masks ends up set.
		const std::uint32_t w = (v & ~clear) | set;
		registers.write(address, w);
		accesses_.push_back({ true, address, w });
	};
	modify(Registers::pinfunc, 1u << 15, 0);
	modify(Registers::set, 1u << 13, 0);
	modify(Registers::clear, 1u << 13, 0);
	modify(Registers::set, 0, 1u << 8);
	modify(Registers::clear, 1u << 8, 0);
	const std::uint32_t f = registers.read(Registers::func);
	accesses_.push_back({ false, Registers::func, f });
	// Two separate writes, both recorded: bit 0 goes low and then high while bit 1 keeps its
	// value. From 0xFFFFFFFF the writes are 2 and 3.
	for (std::uint32_t w : { f & 2, (f & 2) | 1 }) {
		registers.write(Registers::func, w);
		accesses_.push_back({ true, Registers::func, w });
	}
	// Any first byte other than '0' switches the line on.
	const std::uint32_t line = received[0] == '0' ? 0x01000000 : 0x01000100;
	registers.write(Registers::output, line);
	accesses_.push_back({ true, Registers::output, line });
}

} // namespace rel

namespace rel
{

// Starts from words in which the cleared bits are set, so the clearing steps of write_usbhost
// show: pinfunc goes from 0xFFFF8001 to 0xFFFF0001.
std::array<std::uint32_t, Registers::words> Registers::board_words()
{
	// Bits set and clear around the ones the USB host file changes.
	std::array<std::uint32_t, words> w {};
	*word_at(w, pinfunc) = 0xFFFF8001;
	*word_at(w, set) = 0x0000A5A5;
	*word_at(w, clear) = 0x00003F00;
	*word_at(w, func) = 0xFFFFFFFF;
	*word_at(w, output) = 0x0000C3C3;
	return w;
}

ReadPrediction predict_read(Model &model, File file, const Timeline &timeline, std::uint64_t phase)
{
	ReadPrediction p;
	predict_read(model, file, timeline, phase, &p);
	return p;
}

void predict_read(Model &model, File file, const Timeline &timeline, std::uint64_t phase, ReadPrediction *p)
{
	const Bytes &query = model.query(file);
	p->wire.assign(query.begin(), query.end());
	p->ends = 0;
	std::size_t next = 0; // the first chunk of `later` not yet taken in
	// With nothing to ask, the text is fixed before any incoming byte is taken in, so the timeline
	// affects later reads only.
	if (p->wire.empty()) {
		model.finish_read(file, Ending::ended, &p->text);
		model.receive(timeline.at_once);
	} else {
		model.begin_wait(file);
		model.receive(timeline.at_once); // before the timer is armed
		// The timer falls due on the tick N ticks after the one the read started in.
		const std::uint64_t expiry = model.timeout_of(file) * tick - phase;
		bool decided = model.wait_done(file);
		Ending how = Ending::ended;
		// Each round handles the earliest event. The chunks in `later` must be in time order,
		// since just the next one is compared.
		while (!decided) {
			const std::uint64_t chunk =
			        next < timeline.later.size() ? timeline.later[next].first : ~0ull;
			const std::uint64_t signal =
			        timeline.signal >= 0 ? std::uint64_t(timeline.signal) : ~0ull;
			const std::uint64_t when = std::min({ chunk, signal, expiry });
			p->ends = when;
			// On equal times the chunk wins over the signal and the signal over the timer, so an
			// answer arriving on the expiry tick still counts.
			if (when == chunk) {
				const bool woke = model.receive(timeline.later[next++].second);
				// The end condition counts only after a wake-up; a chunk that wakes nobody leaves
				// the reader asleep.
				decided = woke && model.wait_done(file);
			} else if (when == signal) {
				// Woken by the signal: the end condition is tested first.
				how = model.wait_done(file) ? Ending::ended : Ending::interrupted;
				decided = true;
			} else {
				// `how` stays `ended` here; the expired state is what tells charger_text that no
				// answer came.
				model.expire(file);
				decided = true;
			}
		}
		model.finish_read(file, how, &p->text);
	}
	// Chunks that arrive after the read has ended are still taken in, so the model is up to date
	// for the next call.
	for (; next < timeline.later.size(); ++next)
		model.receive(timeline.later[next].second);
}

} // namespace rel
