// The serial line between the module's serio port and the slave, in the
// kernel's time. At a baud rate every byte takes ten bit times (8N1) in each
// direction, and bytes in one direction follow one another; at baud 0 (none)
// a byte arrives the moment it is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "agenda.h"
#include "host/kernel.h"
#include "host/serio.h"
#include "monitor.h"

namespace board
{

class SerialLine
{
public:
	using Receiver = std::function<void(std::uint8_t)>;

	SerialLine(Agenda &agenda, Monitor &monitor, unsigned baud);

	// The two ends: the module's port, and the slave's receiver.
	void connect(host::SerioPort *port, Receiver slave);

	// The port's write operation, in the writing context: the byte reaches
	// the slave when its last bit is through.
	int from_module(std::uint8_t byte);
	// The slave puts bytes on the line, one after another.
	void to_module(std::span<const std::uint8_t> bytes);

	unsigned baud() const
	{
		return baud_;
	}
	// The time one byte takes on the line: ten bit times, or 0.
	host::Nanos byte_time() const;

private:
	void deliver_to_slave(std::uint8_t byte);
	void deliver_to_module(std::uint8_t byte);

	Agenda &agenda_;
	Monitor &monitor_;
	unsigned baud_;
	host::SerioPort *port_ = nullptr;
	Receiver slave_;
	host::Nanos to_slave_free_ = 0, to_module_free_ = 0; // when each direction is free again
};

} // namespace board
