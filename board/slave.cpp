/*
 * Plays the slave's end of the link: incoming bytes pass through the framer, and each valid frame
 * is logged and, if it is a query, answered from the current settings. Answers go out through the
 * agenda, and only they obey the silent, delay and garble settings. Reports, keys and raw bytes
 * skip that path and go to the line at once. The log and the counts cover incoming traffic only.
 */
#include "slave.h"

namespace board
{

std::optional<Report> report_by_name(std::string_view name)
{
	static constexpr std::pair<std::string_view, Report> names[] = {
		{ "charger", Report::charger },   { "source", Report::source }, { "lbo", Report::lbo },
		{ "lockcode", Report::lockcode }, { "off", Report::power_off }, { "navi", Report::navi },
	};
	for (const auto &[n, r] : names)
		if (n == name)
			return r;
	return std::nullopt;
}

Slave::Slave(Agenda &agenda, Line line) : agenda_(agenda), line_(std::move(line))
{
}

void Slave::receive(std::uint8_t byte)
{
	const auto r = framer_.push(byte);
	if (r.kind == Framer::Kind::frame) {
		++counts_.frames;
		take(r.bytes);
	} else if (r.kind == Framer::Kind::bad_sum) {
		++counts_.bad_sums;
		log("bad sum: " + to_hex(r.bytes));
	} else if (r.kind == Framer::Kind::slid_out) {
		// One stray per byte pushed out of the window; bytes still held there are not counted yet.
		++counts_.stray;
	}
}

void Slave::take(const Frame &frame)
{
	log(describe(Direction::to_slave, frame));
	// Byte 1 is the code. Frames with any other code are logged and get no answer.
	switch (frame[1]) {
	case to_slave::charger_query: {
		const Frame f = make_frame(to_module::charger, 0, settings_.charger);
		answer(Bytes(f.begin(), f.end()));
		break;
	}
	case to_slave::source_query: {
		const Frame f = make_frame(to_module::source, 0, settings_.source);
		answer(Bytes(f.begin(), f.end()));
		break;
	}
	case to_slave::lockcode_query:
		answer(lockcode_bytes_to_send());
		break;
	}
}

Bytes Slave::lockcode_bytes_to_send() const
{
	const auto &lock = settings_.lockcode;
	// Without a lock code the frame goes out alone, carrying lockcode_none as its status.
	const std::uint8_t status = lock ? lock->status : lockcode_none;
	const Frame f = make_frame(to_module::lockcode, 0, status);
	Bytes bytes;
	bytes.reserve(f.size() + lockcode_bytes);
	bytes.assign(f.begin(), f.end());
	if (lock && status == lockcode_follows)
		for (auto b : lock->code)
			bytes.push_back(b);
	return bytes;
}

// An answer starts `delay_ticks` after the query's last byte came in. A
// garbled answer has its frame's sum off by one, so the module drops it.
void Slave::answer(Bytes bytes)
{
	if (settings_.silent)
		return;
	// Byte 4 is the sum: 0xC1 goes out as 0xC2, and 0xFF wraps to 0x00, still wrong. Lock code
	// bytes after the frame stay intact.
	if (settings_.garble)
		bytes[4]++;
	const host::Nanos when = host::now() + settings_.delay_ticks * host::tick_ns;
	// The closure owns its bytes, so later settings changes do not alter a scheduled answer.
	agenda_.at(when, [this, bytes = std::move(bytes)] { line_(bytes); });
}

void Slave::report(Report report)
{
	switch (report) {
	case Report::charger:
		return send_frame(to_module::charger, 0, settings_.charger);
	case Report::source:
		return send_frame(to_module::source, 0, settings_.source);
	case Report::lbo:
		return send_frame(to_module::lbo, 0, settings_.lbo);
	case Report::lockcode:
		return send_raw(lockcode_bytes_to_send());
	case Report::power_off:
		return send_frame(to_module::power_event, 0, 0x01);
	case Report::navi:
		return send_frame(to_module::key_alt, 0, 0x30);
	}
}

void Slave::key(std::uint8_t key_byte)
{
	send_frame(to_module::key, 0, key_byte);
}

void Slave::send_frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	const Frame f = make_frame(code, p1, p2);
	line_(f);
}

void Slave::send_raw(std::span<const std::uint8_t> bytes)
{
	line_(bytes);
}

std::vector<std::string> Slave::take_log()
{
	std::vector<std::string> taken;
	taken.swap(log_);
	return taken;
}

void Slave::log(std::string entry)
{
	// The callback must run before the entry is moved into the log.
	if (on_log_)
		on_log_(entry);
	if (log_.size() == max_log)
		log_.erase(log_.begin());
	log_.push_back(std::move(entry));
}

} // namespace board
