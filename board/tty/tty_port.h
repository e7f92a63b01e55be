// The module's serio port on a real serial device, as a line discipline
// gives it: the bytes that the driver writes go to the device, the device's
// bytes come in through the serio core's interrupt path.
//
// Like a UART's transmit buffer, the bytes written while the CPU runs one
// piece of kernel code (a whole query frame) leave in one write to the
// device once the CPU is free, not one write a byte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/serio.h"
#include "tty/tty.h"

namespace board
{

class TtyPort
{
public:
	// Called for every byte in both directions, for monitors and traces.
	using Observer = std::function<void(bool to_device, std::uint8_t byte)>;

	// Takes the device; the host kernel must be booted in real-time mode.
	TtyPort(std::unique_ptr<Tty> tty, std::uint32_t type, const char *name, const char *phys,
	        Observer observe = {});
	~TtyPort();
	TtyPort(const TtyPort &) = delete;
	TtyPort &operator=(const TtyPort &) = delete;

	host::SerioPort &port()
	{
		return *port_;
	}
	const Tty &tty() const
	{
		return *tty_;
	}
	// Stops reading the device; no byte comes in afterwards.
	void stop();

private:
	int write(std::uint8_t byte);
	void flush();

	std::unique_ptr<Tty> tty_;
	std::unique_ptr<host::SerioPort> port_;
	Observer observe_;
	std::vector<std::uint8_t> pending_; // touched only by the context that holds the CPU
	std::shared_ptr<bool> alive_;
};

} // namespace board
