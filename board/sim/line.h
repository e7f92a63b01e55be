// The serial line between the module's serio port and the slave, in the
// kernel's time. At a baud rate every byte takes ten bit times (8N1) in each
// direction, and bytes in one direction follow one another; at baud 0 (none)
// a byte arrives the moment it is sent. The line can keep every byte that
// the module writes, with the task that wrote it and when.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/kernel.h"
#include "host/serio.h"
#include "host/task.h"
#include "sim/agenda.h"
#include "wire/monitor.h"

namespace board
{

class SerialLine
{
public:
	using Receiver = std::function<void(std::uint8_t)>;

	// `monitor` (if given) sees every byte as it arrives.
	SerialLine(Agenda &agenda, Monitor *monitor, unsigned baud);

	// The two ends: the module's port, and the slave's receiver.
	void connect(host::SerioPort *port, Receiver slave);

	// The port's write operation, in the writing context: the byte reaches
	// the slave when its last bit is through.
	int from_module(std::uint8_t byte);
	// The slave puts bytes on the line, one after another.
	void to_module(std::span<const std::uint8_t> bytes);
	// The same bytes handed to the port at once, in the caller's context,
	// whatever the baud rate: from inside a write of the module, or from a
	// test's own thread of control while no task runs.
	void to_module_now(std::span<const std::uint8_t> bytes);

	// A byte that the module wrote: the task that wrote it and when.
	struct Written {
		std::uint8_t byte;
		host::TaskId task;
		host::Nanos when;
	};
	// Whether the line keeps what the module writes (it does not at first).
	void keep_written(bool keep)
	{
		keep_written_ = keep;
	}
	// What the module wrote since it was last taken or cleared (clear keeps
	// the storage for the next bytes).
	const std::vector<Written> &written() const
	{
		return written_;
	}
	std::vector<Written> take_written();
	Bytes take_written_bytes();
	void clear_written()
	{
		written_.clear();
	}
	// Bytes that the module wrote since the line was made, and those that
	// the slave put on the line.
	std::uint64_t writes() const
	{
		return writes_;
	}
	std::uint64_t sent_to_module() const
	{
		return sent_to_module_;
	}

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
	Monitor *monitor_;
	unsigned baud_;
	host::SerioPort *port_ = nullptr;
	Receiver slave_;
	host::Nanos to_slave_free_ = 0, to_module_free_ = 0; // when each direction is free again
	bool keep_written_ = false;
	std::vector<Written> written_;
	std::uint64_t writes_ = 0, sent_to_module_ = 0;
};

} // namespace board
