/*
 * Plays the slave's end of the protocol: receive feeds each byte to the framer, and a valid frame
 * goes to take, which picks at most one answer. An armed next-frame answer wins over a script for
 * the code, and a script over the built-in reply made from the settings. Built-in replies leave
 * through line_, with the line's timing; scripted and armed ones go through now_. Reports and keys
 * bypass take and reply, so silent, delay_ticks and garble do not affect them.
 */
#include "sim/slave.h"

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

// The fallback copies the member line_, which is declared before now_ and so already set; the
// parameter line has been moved from by then.
Slave::Slave(Agenda &agenda, Line line, Line now)
    : agenda_(agenda), line_(std::move(line)), now_(now ? std::move(now) : line_)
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
		if (logging())
			log("bad sum: " + to_hex(r.bytes));
		// A wrong sum still uses up an armed answer, which is promised to any run with head and
		// tail.
		send_next_frame_answer();
	} else if (r.kind == Framer::Kind::slid_out) {
		++counts_.stray;
	}
}

void Slave::take(const Frame &frame)
{
	if (logging())
		log(describe(Direction::to_slave, frame));
	if (next_armed_)
		return send_next_frame_answer();
	if (const auto it = scripts_.find(frame[1]); it != scripts_.end()) {
		const Script &script = it->second;
		if (script.at_once)
			return now_(script.reply);
		// The reply is copied, so a script replaced or erased before the delay is over still sends
		// the old bytes.
		agenda_.at(host::now() + script.delay, [this, bytes = script.reply] { now_(bytes); });
		return;
	}
	if (settings_.silent)
		return;
	switch (frame[1]) {
	case to_slave::charger_query: {
		const Frame f = make_frame(to_module::charger, 0, settings_.charger);
		reply(Bytes(f.begin(), f.end()));
		break;
	}
	case to_slave::source_query: {
		const Frame f = make_frame(to_module::source, 0, settings_.source);
		reply(Bytes(f.begin(), f.end()));
		break;
	}
	case to_slave::lockcode_query:
		reply(lockcode_bytes_to_send());
		break;
	}
}

Bytes Slave::lockcode_bytes_to_send() const
{
	const auto &lock = settings_.lockcode;
	const std::uint8_t status = lock ? lock->status : lockcode_none;
	const Frame f = make_frame(to_module::lockcode, 0, status);
	Bytes bytes;
	bytes.reserve(f.size() + lockcode_bytes);
	bytes.assign(f.begin(), f.end());
	// With status lockcode_follows the code bytes trail the six-byte frame and lie outside its
	// sum; otherwise the frame goes alone.
	if (lock && status == lockcode_follows)
		for (auto b : lock->code)
			bytes.push_back(b);
	return bytes;
}

// An answer starts `delay_ticks` after the query's last byte came in. A
// garbled answer has its frame's sum off by one, so the module drops it.
void Slave::reply(Bytes bytes)
{
	// Index 4 is the sum: 55 C0 00 01 C1 FE goes out as 55 C0 00 01 C2 FE. Lock code bytes after
	// the frame stay as they are.
	if (settings_.garble)
		bytes[4]++;
	const host::Nanos when = host::now() + settings_.delay_ticks * host::tick_ns;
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

void Slave::send_now(std::span<const std::uint8_t> bytes)
{
	now_(bytes);
}

void Slave::answer(std::uint8_t code, Bytes reply, host::Nanos delay)
{
	scripts_[code] = Script { std::move(reply), delay, false };
}

void Slave::answer_at_once(std::uint8_t code, Bytes reply)
{
	scripts_[code] = Script { std::move(reply), 0, true };
}

void Slave::stop_answering(std::uint8_t code)
{
	scripts_.erase(code);
}

void Slave::answer_next_frame(std::span<const std::uint8_t> reply)
{
	next_answer_.assign(reply.begin(), reply.end());
	next_armed_ = true;
}

void Slave::send_next_frame_answer()
{
	if (!next_armed_)
		return;
	// Disarmed before the send, so an answer armed while this one goes in stays armed for the
	// following frame.
	next_armed_ = false;
	// Sent from storage of its own: the module may arm the next answer
	// while this one goes in.
	sending_.swap(next_answer_);
	now_(sending_);
	sending_.clear();
}

std::vector<std::string> Slave::take_log()
{
	std::vector<std::string> taken;
	taken.swap(log_);
	return taken;
}

void Slave::log(std::string entry)
{
	if (on_log_)
		on_log_(entry);
	if (!settings_.log)
		return;
	// Entries arrive one at a time, so dropping one when full holds the log at 4096.
	if (log_.size() == max_log)
		log_.erase(log_.begin());
	log_.push_back(std::move(entry));
}

} // namespace board
