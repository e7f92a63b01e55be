/*
 * Carries bytes between port and slave by scheduling each arrival on the agenda. Each direction
 * has its own time at which it is next free, so traffic one way does not delay the other. Both
 * paths end in a deliver function that shows the byte to the monitor before the receiver, so a
 * reply provoked by the byte is traced after it.
 */
#include "sim/line.h"

#include <algorithm>

namespace board
{

SerialLine::SerialLine(Agenda &agenda, Monitor *monitor, unsigned baud)
    : agenda_(agenda), monitor_(monitor), baud_(baud)
{
}

void SerialLine::connect(host::SerioPort *port, Receiver slave)
{
	port_ = port;
	slave_ = std::move(slave);
}

host::Nanos SerialLine::byte_time() const
{
	if (baud_ == 0)
		return 0;
	// At 115200 baud this is 86805 ns, the fraction cut off.
	return 10 * 1'000'000'000ull / baud_;
}

int SerialLine::from_module(std::uint8_t byte)
{
	++writes_;
	if (keep_written_)
		written_.push_back({ byte, host::current_task(), host::now() });
	if (baud_ == 0) {
		deliver_to_slave(byte);
		return 0;
	}
	// A byte starts when the previous one is through, or now on an idle line: two written at time
	// 0 arrive at 86805 and 173610 ns.
	to_slave_free_ = std::max(to_slave_free_, host::now()) + byte_time();
	agenda_.at(to_slave_free_, [this, byte] { deliver_to_slave(byte); });
	return 0;
}

void SerialLine::to_module(std::span<const std::uint8_t> bytes)
{
	// Through the agenda even at no baud rate: the port takes bytes in
	// interrupt context, and bytes sent together arrive in order.
	for (auto byte : bytes) {
		to_module_free_ = std::max(to_module_free_, host::now()) + byte_time();
		agenda_.at(to_module_free_, [this, byte] { deliver_to_module(byte); });
	}
}

void SerialLine::to_module_now(std::span<const std::uint8_t> bytes)
{
	// Leaves to_module_free_ alone, so these bytes can overtake ones still in flight.
	for (auto byte : bytes)
		deliver_to_module(byte);
}

std::vector<SerialLine::Written> SerialLine::take_written()
{
	std::vector<Written> taken;
	taken.swap(written_);
	return taken;
}

Bytes SerialLine::take_written_bytes()
{
	Bytes bytes;
	bytes.reserve(written_.size());
	for (const auto &w : written_)
		bytes.push_back(w.byte);
	written_.clear();
	return bytes;
}

void SerialLine::deliver_to_slave(std::uint8_t byte)
{
	if (monitor_)
		monitor_->observe(Direction::to_slave, byte);
	if (slave_)
		slave_(byte);
}

void SerialLine::deliver_to_module(std::uint8_t byte)
{
	++sent_to_module_;
	if (monitor_)
		monitor_->observe(Direction::to_module, byte);
	if (port_)
		port_->receive(byte);
}

} // namespace board
