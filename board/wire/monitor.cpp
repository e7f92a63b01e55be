/*
 * Passes each observed byte to up to three consumers: a bounded store of what went to the slave, a
 * capture writer, and the trace. The trace keeps one Side per direction, whose framer cuts the
 * bytes into frames while stray and raw lock code bytes collect beside it until they are printed.
 * Queries seen in the trace wait in a list until a frame with the same code comes back or
 * mark_unanswered reports them.
 */
#include "wire/monitor.h"

#include <utility>

namespace board
{

void Monitor::observe(Direction direction, std::uint8_t byte)
{
	if (direction == Direction::to_slave) {
		// Past twice the bound, the oldest half goes at once.
		if (sent_.size() == 2 * sent_most) {
			// Dropping 65536 bytes at a time means the remaining bytes are moved down once per
			// 65536 arrivals, not on every one.
			sent_.erase(sent_.begin(), sent_.begin() + sent_most);
			sent_dropped_ += sent_most;
		}
		sent_.push_back(byte);
	}
	if (capture_ && !capture_->record(direction, clock_(), byte)) {
		// The reason belongs to the writer, so it is copied out before the reset destroys it.
		capture_error_ = capture_->error();
		capture_.reset();
	}
	if (print_)
		take(direction, sides_[int(direction)], byte);
}

void Monitor::capture(std::unique_ptr<PcapWriter> writer, Clock clock)
{
	capture_ = std::move(writer);
	clock_ = std::move(clock);
	capture_error_.reset();
}

std::optional<std::string> Monitor::take_capture_error()
{
	auto error = std::move(capture_error_);
	capture_error_.reset();
	return error;
}

Bytes Monitor::take_sent(std::uint64_t *dropped)
{
	Bytes taken;
	taken.swap(sent_);
	std::uint64_t before = std::exchange(sent_dropped_, 0);
	// The store may hold up to twice the bound: with 70000 bytes held, 4464 are cut here and added
	// to those dropped earlier.
	if (taken.size() > sent_most) {
		before += taken.size() - sent_most;
		taken.erase(taken.begin(), taken.end() - sent_most);
	}
	if (dropped)
		*dropped = before;
	return taken;
}

void Monitor::trace(Print print)
{
	// Must run before print_ is replaced, since the held bytes go out through the old function.
	if (!print)
		flush();
	print_ = std::move(print);
	unanswered_.clear();
	if (print_)
		for (auto &side : sides_)
			side = Side {};
}

// The lock code bytes that follow a 0xE5 frame with status 0x00 are raw
// bytes, not frames: they are shown as they are, as the module takes them.
void Monitor::take(Direction direction, Side &side, std::uint8_t byte)
{
	// Raw bytes bypass the framer, so none of them can be taken for part of a frame.
	if (side.capture_left > 0) {
		side.captured.push_back(byte);
		if (--side.capture_left == 0)
			print_captured(direction, side);
		return;
	}
	const auto r = side.framer.push(byte);
	switch (r.kind) {
	case Framer::Kind::more:
		return;
	case Framer::Kind::slid_out:
		// Stray bytes collect here, so that a run of them prints as one line.
		side.noise.push_back(r.dropped);
		return;
	case Framer::Kind::bad_sum:
		print_noise(direction, side);
		print(direction, r.bytes, "bad sum");
		return;
	case Framer::Kind::frame:
		// The stray bytes crossed before this frame, so they are printed first to keep the line's
		// order.
		print_noise(direction, side);
		print(direction, r.bytes, meaning(direction, r.bytes));
		note_query(direction, r.bytes);
		if (direction == Direction::to_module && r.bytes[1] == to_module::lockcode &&
		    r.bytes[3] == lockcode_follows)
			side.capture_left = lockcode_bytes;
		return;
	}
}

void Monitor::flush()
{
	if (!print_)
		return;
	// Sides are indexed by the value of Direction, here and in observe, so its two values must
	// stay 0 and 1.
	for (int d = 0; d < 2; d++) {
		auto &side = sides_[d];
		const auto direction = Direction(d);
		if (side.capture_left > 0) {
			// capture_left keeps its count, so the rest of the lock code is still taken as raw
			// bytes.
			print_captured(direction, side);
			continue;
		}
		const Bytes held = side.framer.flush();
		side.noise.insert(side.noise.end(), held.begin(), held.end());
		print_noise(direction, side);
	}
}

// A key as the driver's key map has it now, where the hook knows it.
std::string Monitor::meaning(Direction direction, const Frame &frame) const
{
	std::string what = describe(direction, frame);
	// The text decides, not the code: a key frame that describe reads as a power event keeps that
	// wording.
	if (key_codes_ && what.rfind("remote key ", 0) == 0)
		what = describe_key(frame, key_codes_(frame[3]));
	return what;
}

// A query waits for the frame of its own code from the slave.
void Monitor::note_query(Direction direction, const Frame &frame)
{
	const std::uint8_t code = frame[1];
	if (direction == Direction::to_slave) {
		if (code == to_slave::charger_query || code == to_slave::source_query ||
		    code == to_slave::lockcode_query) {
			// Those of a read that was never marked (a mount's) go in time.
			if (unanswered_.size() == most_unanswered)
				unanswered_.erase(unanswered_.begin());
			unanswered_.push_back({ code, describe(direction, frame) });
		}
		return;
	}
	// Each answer settles only the oldest query of its code, so two charger queries need two
	// answers.
	for (auto it = unanswered_.begin(); it != unanswered_.end(); ++it)
		if (it->code == code) {
			unanswered_.erase(it);
			return;
		}
}

void Monitor::mark_unanswered()
{
	if (print_)
		for (const auto &q : unanswered_)
			print_("-- no answer: " + q.what);
	unanswered_.clear();
}

void Monitor::print_noise(Direction direction, Side &side)
{
	if (side.noise.empty())
		return;
	print(direction, side.noise, "no frame");
	side.noise.clear();
}

void Monitor::print_captured(Direction direction, Side &side)
{
	if (side.captured.empty())
		return;
	print(direction, side.captured, "lock code bytes");
	side.captured.clear();
}

void Monitor::print(Direction direction, std::span<const std::uint8_t> bytes, const std::string &what)
{
	print_(std::string(arrow(direction)) + " " + to_hex(bytes) + "  " + what);
}

std::vector<std::string> Monitor::frame_lines(const Bytes &bytes)
{
	std::vector<std::string> lines;
	Bytes loose;
	auto flush_loose = [&] {
		if (!loose.empty())
			lines.push_back(to_hex(loose));
		loose.clear();
	};
	std::size_t i = 0;
	while (i < bytes.size()) {
		// The length is tested first, as the span needs six bytes to exist. On a mismatch the
		// window moves by one byte, so a frame behind a stray byte is still found.
		if (bytes.size() - i >= 6 &&
		    valid_frame(std::span<const std::uint8_t, 6>(bytes.data() + i, 6))) {
			flush_loose();
			lines.push_back(to_hex(std::span(bytes.data() + i, 6)));
			i += 6;
			continue;
		}
		loose.push_back(bytes[i++]);
	}
	flush_loose();
	return lines;
}

} // namespace board
