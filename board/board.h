// The Skelvane board around the module: the serial port of the slave link
// with its line, the slave microcontroller on the line's far end, and the
// I/O register block of the USB host line. Made after the kernel has booted,
// and gone before it shuts down.
#pragma once

#include <memory>

#include "agenda.h"
#include "gpio.h"
#include "host/serio.h"
#include "line.h"
#include "monitor.h"
#include "slave.h"

namespace board
{

// The port type of the slave link: class RS-232, protocol 0x30.
constexpr std::uint32_t micom_port_type = host::ircon_port_type;
constexpr const char *micom_port_name = "serio0";
constexpr const char *micom_port_phys = "ttyS1/serio0";

constexpr unsigned default_baud = 115200;

class Board
{
public:
	// baud 0: bytes take no time on the line. The port is not plugged in.
	explicit Board(unsigned baud = default_baud);
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	host::SerioPort &port()
	{
		return *port_;
	}
	Slave &slave()
	{
		return slave_;
	}
	Monitor &monitor()
	{
		return monitor_;
	}
	GpioBlock &gpio()
	{
		return gpio_;
	}
	SerialLine &line()
	{
		return line_;
	}
	Agenda &agenda()
	{
		return agenda_;
	}

	// Runs the kernel's clock until no byte is in flight and the slave has
	// no answer left to send.
	void settle();

private:
	Agenda agenda_;
	Monitor monitor_;
	SerialLine line_;
	Slave slave_;
	GpioBlock gpio_;
	std::unique_ptr<host::SerioPort> port_;
};

} // namespace board
