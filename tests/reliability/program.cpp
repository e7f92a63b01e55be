/*
 * Makes the programs that are run on the module and the model, and puts them into words. The
 * decoders turn input bytes into steps until the input is used up, so the same bytes give the same
 * program; Generator draws steps from its random numbers instead, and epilogue() is a fixed list.
 * Decoders fill the steps of a Program, which keeps their storage from one program to the next.
 * Both sources take the moments of a timeline from chunk_moment() and signal_moment(), which keeps
 * bytes, signals and ticks from falling together.
 */
#include "program.h"

#include <algorithm>

#include "wire/frame.h"
#include "wire/keys.h"
#include "wire/protocol.h"

namespace rel
{

namespace
{

namespace to_module = board::to_module;

// An input byte picks by its remainder, so a change of order or length changes what a stored input
// decodes to. Beep and restart are left out here, though Generator::next() reads any file.
constexpr File readable[] = { File::charger, File::power,   File::lbo,
	                      File::keeloq,  File::usbhost, File::productname };
constexpr File writable[] = { File::charger, File::usbhost, File::power,       File::lbo,
	                      File::beep,    File::restart, File::productname, File::keeloq };

// Serves only to spread the moments of a timeline from the start of the wait to some way past its
// timeout.
unsigned timeout_ticks(File file)
{
	return file == File::keeloq ? 100 : 2;
}

// An odd quarter of a tick: never on a tick, never on a signal's moment.
std::uint64_t chunk_moment(unsigned j)
{
	// 0 gives 2,500,000 ns and 1 gives 7,500,000.
	return (2 * std::uint64_t(j) + 1) * tick / 4;
}

// An odd half of a tick.
std::int64_t signal_moment(unsigned j)
{
	// 0 gives 5,000,000 ns and 1 gives 15,000,000: an even number of quarters, which
	// chunk_moment() cannot return.
	return std::int64_t((2 * std::uint64_t(j) + 1) * tick / 2);
}

Bytes concat(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// A piece of what the slave sends: a frame, a lock code reply, or raw
// bytes; in `*out`.
void piece(Input &in, Bytes *out)
{
	out->clear();
	const std::uint8_t kind = in.byte();
	// The highest bit set decides: 0x80 raw bytes, 1 to 16 of them; 0x40 a lock code reply;
	// otherwise a frame, whose sum 0x20 spoils.
	if (kind & 0x80) {
		in.bytes((kind & 15) + 1, out);
		return;
	}
	// Separate declarators are evaluated from left to right, which function arguments need not be,
	// so the bytes keep their meaning.
	const std::uint8_t code = in.byte(), p1 = in.byte(), p2 = in.byte();
	if (kind & 0x40) {
		append_frame(out, to_module::lockcode, p1, board::lockcode_follows);
		// If the input ends early, the reply is cut short and the capture is left open for
		// whatever comes next.
		in.bytes(board::lockcode_bytes, out);
		return;
	}
	append_frame(out, code, p1, p2);
	// `*out` was cleared above, so index 4 is the sum of this frame. The 1 keeps the mask from
	// being zero, so the sum does change.
	if (kind & 0x20)
		(*out)[4] ^= std::uint8_t(kind | 1); // a wrong sum
}

void decode_timeline(File file, Input &in, Timeline *t)
{
	t->at_once.clear();
	t->signal = -1;
	// Bit 0 asks for bytes at once, bits 1 and 2 hold the number of later moments, bit 3 asks for
	// a signal: 0x0D means bytes at once, two moments and a signal.
	const std::uint8_t flags = in.byte();
	const unsigned ticks = timeout_ticks(file);
	if (flags & 1)
		piece(in, &t->at_once);
	const unsigned later = (flags >> 1) & 3;
	t->later.resize(later);
	for (auto &[when, bytes] : t->later) {
		// For 2 ticks the draw is 0 to 7, up to 15/4 ticks, so that some bytes come after the
		// timeout at 8/4.
		when = chunk_moment(in.byte() % (2 * ticks + 4));
		piece(in, &bytes);
	}
	// A timeline must be in order of time; bytes with the same moment stay in the order they were
	// decoded.
	std::stable_sort(t->later.begin(), t->later.end(),
	                 [](const auto &a, const auto &b) { return a.first < b.first; });
	if (flags & 8)
		t->signal = signal_moment(in.byte() % (ticks + 2));
}

Op read_op(File file, Timeline timeline = {})
{
	Op op;
	op.kind = Op::Kind::read;
	op.file = file;
	op.timeline = std::move(timeline);
	return op;
}

Op bytes_op(Bytes bytes)
{
	Op op;
	op.kind = Op::Kind::bytes;
	op.data = std::move(bytes);
	return op;
}

Op write_op(File file, std::string_view text)
{
	Op op;
	op.kind = Op::Kind::write;
	op.file = file;
	op.data.assign(text.begin(), text.end());
	op.count = text.size();
	return op;
}

const char *range_name(Range r)
{
	switch (r) {
	case Range::mapped:
		return "mapped";
	case Range::unmapped:
		return "unmapped";
	case Range::kernel:
		return "kernel address";
	}
	return "";
}

std::string describe_timeline(const Timeline &t)
{
	std::string s;
	if (!t.at_once.empty())
		s += " at once [" + hex(t.at_once) + "]";
	// Turns the time back into quarters: 7,500,000 * 4 / 10,000,000 = 3, shown as 3/4 tick.
	for (auto &[when, bytes] : t.later)
		s += " at " + std::to_string(when * 4 / tick) + "/4 tick [" + hex(bytes) + "]";
	if (t.signal >= 0)
		s += " signal at " + std::to_string(std::uint64_t(t.signal) * 2 / tick) + "/2 tick";
	return s;
}

} // namespace

Bytes Input::bytes(std::size_t n)
{
	Bytes b;
	bytes(n, &b);
	return b;
}

// Appends without clearing, which piece() relies on to put the lock code behind its frame. Gives
// fewer than `n` bytes once the input is used up.
void Input::bytes(std::size_t n, Bytes *out)
{
	for (std::size_t i = 0; i < n && !done(); ++i)
		out->push_back(byte());
}

// Set field by field, since clearing `data` keeps its storage where assigning a new Op need not. A
// field added to Op must be reset here too, or its value from an earlier program shows up in a
// later one.
void Op::clear()
{
	static const Op fresh;
	kind = fresh.kind;
	data.clear();
	file = fresh.file;
	timeline.at_once.clear();
	timeline.later.clear();
	timeline.signal = fresh.timeline.signal;
	count = fresh.count;
	range = fresh.range;
	index = fresh.index;
	code = fresh.code;
}

Op &Program::add()
{
	// size_ counts the steps in use and ops_ those ever made, so a shorter program leaves spare
	// ones behind. Growing may move the steps, so a reference from add() is good only until the
	// next call.
	if (size_ == ops_.size())
		ops_.emplace_back();
	Op &op = ops_[size_++];
	op.clear();
	return op;
}

std::string describe(const Op &op)
{
	switch (op.kind) {
	case Op::Kind::bytes:
		return "slave sends [" + hex(op.data) + "]";
	case Op::Kind::read:
		return std::string("read ") + name_of(op.file) + describe_timeline(op.timeline);
	case Op::Kind::write:
		return std::string("write ") + name_of(op.file) + " " +
		       printable(std::string(op.data.begin(), op.data.end())) + " count " +
		       std::to_string(op.count) + " (" + range_name(op.range) + ")";
	case Op::Kind::keycode:
		return "set keycode " + std::to_string(op.index) + " to " + std::to_string(op.code);
	case Op::Kind::rebind:
		return "unbind and bind the port";
	}
	return "";
}

std::string describe(std::span<const Op> program)
{
	std::string s;
	for (std::size_t i = 0; i < program.size(); ++i)
		s += "  " + std::to_string(i) + ": " + describe(program[i]) + "\n";
	return s;
}

std::vector<Op> decode_receiver(Input &in)
{
	Program program;
	decode_receiver(in, &program);
	return { program.steps().begin(), program.steps().end() };
}

void decode_receiver(Input &in, Program *program)
{
	program->clear();
	while (!in.done()) {
		// Only this byte is known to be there; the ones read below may lie past the end, so byte()
		// must bear being called then.
		const std::uint8_t kind = in.byte();
		Op &op = program->add();
		// Cases 0 to 3 leave the kind as add() set it and rely on that being Kind::bytes.
		switch (kind % 8) {
		case 0:
		case 1:
			in.bytes(in.byte() % 16 + 1, &op.data);
			break;
		case 2:
		case 3:
			piece(in, &op.data);
			break;
		case 4:
		case 5:
			op.kind = Op::Kind::read;
			op.file = readable[in.byte() % std::size(readable)];
			decode_timeline(op.file, in, &op.timeline);
			break;
		case 6:
			op.kind = Op::Kind::keycode;
			// Up to 23, beyond the 20 entries of the model's key map, so that indexes outside it
			// are tried as well.
			op.index = in.byte() % 24;
			op.code = in.byte() | (in.byte() & 1) << 8;
			break;
		default:
			op.kind = Op::Kind::rebind;
			break;
		}
	}
}

std::vector<Op> decode_writes(File file, Input &in)
{
	Program program;
	decode_writes(file, in, &program);
	return { program.steps().begin(), program.steps().end() };
}

void decode_writes(File file, Input &in, Program *program)
{
	// For these files one kind in eight becomes a read without a timeline, which shows what the
	// writes before it left.
	const bool has_reader = file == File::usbhost || file == File::productname || file == File::lbo;
	program->clear();
	while (!in.done()) {
		const std::uint8_t kind = in.byte();
		Op &op = program->add();
		op.file = file;
		if (has_reader && (kind & 7) == 7) {
			op.kind = Op::Kind::read;
			continue;
		}
		op.kind = Op::Kind::write;
		// Bits 3 to 5 choose the memory and bits 6 and 7 the count: 0xB0 gives 6, unmapped, and 2,
		// a count no longer than the data.
		const unsigned r = (kind >> 3) & 7;
		op.range = r == 6 ? Range::unmapped : r == 7 ? Range::kernel : Range::mapped;
		in.bytes(in.byte() % 48, &op.data);
		switch (kind >> 6) {
		case 0:
			op.count = op.data.size();
			break;
		case 1:
			op.count = op.data.size() + in.byte() % 64 + 1;
			break; // runs into the guard page
		case 2:
			// The 1 allows the full length and keeps the remainder from dividing by zero when
			// there is no data.
			op.count = in.byte() % (op.data.size() + 1);
			break;
		default: {
			// The data has at most 47 bytes, so each of these counts runs far past it.
			constexpr unsigned long large[] = { 4096, 65536, 0x7FFFF000, 0x7FFFFFFF };
			op.count = large[in.byte() % 4];
			break;
		}
		}
	}
}

std::vector<Op> epilogue()
{
	std::vector<Op> p;
	// Every file as the program left it, before any byte of the epilogue
	// can change what it shows; the slave answers none of the queries.
	for (File f :
	     { File::lbo, File::power, File::charger, File::usbhost, File::productname, File::keeloq })
		p.push_back(read_op(f));
	// With no capture open, six bytes fill the whole receive window, so a piece of a frame left by
	// the program cannot join the frame sent next.
	p.push_back(bytes_op(Bytes(6, 0x00)));
	p.push_back(bytes_op(frame(to_module::lbo, 0, 0x5A)));
	p.push_back(read_op(File::lbo));
	p.push_back(read_op(File::power, Timeline { frame(to_module::source, 0, 0x01), {}, -1 }));
	p.push_back(read_op(File::charger, Timeline { frame(to_module::charger, 0, 0x03), {}, -1 }));
	p.push_back(read_op(File::keeloq,
	                    Timeline { concat(frame(to_module::lockcode, 0, board::lockcode_follows),
	                                      Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9 }),
	                               {},
	                               -1 }));
	// Comes after the full code, so it shows what a reply without a code leaves of the one before.
	p.push_back(read_op(File::keeloq,
	                    Timeline { frame(to_module::lockcode, 0, board::lockcode_none), {}, -1 }));
	p.push_back(read_op(File::usbhost));
	p.push_back(read_op(File::productname));
	Bytes keys;
	// Every key byte of the remote's, and the one on either side.
	for (int k = board::remote_first_key - 1; k <= board::remote_first_key + board::remote_key_count; ++k)
		keys = concat(keys, frame(to_module::key, 0, std::uint8_t(k)));
	// Sent as one step, so the events of all keys are compared as one list, order included.
	p.push_back(bytes_op(keys));
	return p;
}

// ----- the soak's programs -----

Bytes Generator::slave_bytes()
{
	static constexpr std::uint8_t codes[] = {
		to_module::charger, to_module::usbhost,     to_module::source,  to_module::power,
		to_module::lbo,     to_module::power_event, to_module::beep,    to_module::lockcode,
		to_module::restart, to_module::key,         to_module::key_alt,
	};
	static constexpr std::uint8_t values[] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x30, 0x7F, 0x80,
		                                   0xFF, 0x1D, 0x22, 0x30, 0x31, 0x55, 0xFE };
	// Seven codes in eight are known ones. Each draw is a statement of its own, which fixes their
	// order, so that the same random numbers make the same bytes.
	const std::uint8_t code = below(8) ? codes[below(std::size(codes))] : std::uint8_t(rng_());
	const std::uint8_t p1 = below(3) ? values[below(4)] : std::uint8_t(rng_());
	const std::uint8_t p2 = below(2) ? values[below(std::size(values))] : std::uint8_t(rng_());
	Bytes f = frame(code, p1, p2);
	switch (below(10)) {
	case 0:
		// The mask is 1 to 255, never 0, so the sum is wrong for certain.
		f[4] ^= std::uint8_t(1 + below(255));
		return f; // a wrong sum
	case 1:
		// 1 to 5 bytes, so the tail is always missing and the bytes that follow decide what
		// becomes of the piece.
		return Bytes(f.begin(), f.begin() + 1 + below(5)); // a piece of a frame
	case 2: {                                                  // noise
		Bytes noise(1 + below(8));
		for (auto &b : noise)
			b = below(4) ? std::uint8_t(rng_())
			             : (below(2) ? board::frame_head : board::frame_tail);
		return noise;
	}
	case 3:
		// 0 to 11 copies of one byte: fewer than nine leave the capture open, more spill over into
		// the receive window.
		return code == to_module::lockcode && p2 == board::lockcode_follows
		               ? concat(f, Bytes(below(12), std::uint8_t(rng_())))
		               : f;
	default:
		return f;
	}
}

Timeline Generator::timeline(File file)
{
	Timeline t;
	const unsigned ticks = timeout_ticks(file);
	auto answer = [&]() -> Bytes {
		switch (file) {
		case File::charger:
			return frame(to_module::charger, 0, std::uint8_t(below(3) ? below(5) : rng_()));
		case File::power:
			return frame(below(4) ? to_module::source : to_module::power, 0,
			             std::uint8_t(below(3) ? below(6) : rng_()));
		case File::keeloq: {
			const std::uint8_t status = below(3)   ? board::lockcode_follows
			                            : below(2) ? board::lockcode_none
			                                       : std::uint8_t(rng_());
			const unsigned whole = unsigned(board::lockcode_bytes);
			// Three codes in four are whole and the rest are short by at least one byte; other
			// statuses bring no code.
			Bytes code(status == board::lockcode_follows ? below(4) ? whole : below(whole) : 0);
			for (auto &b : code)
				b = std::uint8_t(rng_());
			return concat(frame(to_module::lockcode, 0, status), code);
		}
		default:
			return slave_bytes();
		}
	};
	if (below(2))
		t.at_once = below(5) ? answer() : slave_bytes();
	// Braces evaluate their parts from left to right, so the moment is drawn before the bytes.
	for (unsigned n = below(3); n > 0; --n)
		t.later.push_back(
		        { chunk_moment(below(2 * ticks + 4)), below(2) ? answer() : slave_bytes() });
	std::stable_sort(t.later.begin(), t.later.end(),
	                 [](const auto &a, const auto &b) { return a.first < b.first; });
	if (below(5) == 0)
		t.signal = signal_moment(below(ticks + 2));
	return t;
}

Op Generator::write_op()
{
	const File file = writable[below(std::size(writable))];
	std::string text;
	auto number = [&]() -> std::string {
		switch (below(6)) {
		case 0:
			return std::to_string(below(6000));
		case 1:
			// Reaches 4,999,999,999, past the 4,294,967,295 that 32 bits hold.
			return std::to_string(rng_() % 5000000000ull);
		case 2:
			// Decimal digits behind 0x, so "0x1000" stands for 4096. The next case puts a 0 in
			// front, as for octal, even where 8 or 9 follows.
			return "0x" + std::to_string(below(10000));
		case 3:
			return "0" + std::to_string(below(2000));
		case 4:
			return below(2) ? "-" + std::to_string(below(100)) : " " + std::to_string(below(100));
		default:
			return std::to_string(below(1100));
		}
	};
	switch (file) {
	case File::power: {
		static const char *const firsts[] = { "1", "9", "4", "2", "x", " 1", "\n" };
		text = firsts[below(std::size(firsts))];
		// Only the command 2 takes more characters: up to four, about two in three of them digits,
		// so that short and odd numbers come up.
		if (text == "2")
			for (unsigned n = below(5); n > 0; --n)
				text += char(below(3) ? '0' + below(10) : rng_());
		break;
	}
	case File::beep:
		text = number() + (below(8) ? "," + number() : "") + (below(2) ? "\n" : "");
		break;
	case File::restart:
		text = number() + (below(2) ? "\n" : "");
		break;
	case File::usbhost:
		text = below(3) ? (below(2) ? "0" : "1") : std::string(1, char(rng_()));
		break;
	default:
		for (unsigned n = below(16); n > 0; --n)
			text += char(below(4) ? 'a' + below(26) : rng_());
		break;
	}
	// Qualified because this member hides the free function of the same name.
	Op op = rel::write_op(file, text);
	// Four draws in twelve spoil the address or the count; the others leave a plain write of the
	// whole text.
	switch (below(12)) {
	case 0:
		op.range = Range::kernel;
		break;
	case 1:
		op.range = Range::unmapped;
		break;
	case 2:
		op.count = op.data.size() + 1 + below(40);
		break;
	case 3:
		op.count = below(unsigned(op.data.size()) + 1);
		break;
	default:
		break;
	}
	return op;
}

Op Generator::next()
{
	// Out of 100 steps about 45 are bytes from the slave, 25 reads, 24 writes, 4 key codes and 2
	// rebinds. Rebinds are kept rare, as each starts the window and the reply states afresh.
	const unsigned r = below(100);
	if (r < 45)
		return bytes_op(slave_bytes());
	if (r < 70) {
		const File file = File(below(file_count));
		return read_op(file, timeline(file));
	}
	if (r < 94)
		return write_op();
	Op op;
	if (r < 98) {
		op.kind = Op::Kind::keycode;
		op.index = below(22);
		op.code = int(below(300));
	} else {
		op.kind = Op::Kind::rebind;
	}
	return op;
}

} // namespace rel
