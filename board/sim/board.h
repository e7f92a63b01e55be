// The Skelvane board around the module: the serial port of the slave link
// with its line, the slave microcontroller on the line's far end, and the
// I/O register block of the USB host line. Made after the kernel has booted,
// and gone before it shuts down.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/serio.h"
#include "sim/agenda.h"
#include "sim/gpio.h"
#include "sim/line.h"
#include "sim/slave.h"
#include "wire/monitor.h"

namespace board
{

// The port type of the slave link: class RS-232, protocol 0x30.
constexpr std::uint32_t micom_port_type = host::ircon_port_type;
constexpr const char *micom_port_name = "serio0";
constexpr const char *micom_port_phys = "ttyS1/serio0";

constexpr unsigned default_baud = 115200;

struct BoardOptions {
	unsigned baud = default_baud; // 0: bytes take no time on the line
	bool monitor = true;          // a monitor on the line (the wire, traces, captures)
	bool registers = true;        // the I/O register block
	std::uint32_t port_type = micom_port_type;
	std::string port_name = micom_port_name, port_phys = micom_port_phys;
};

class Board
{
public:
	// The port is not plugged in.
	explicit Board(const BoardOptions &options = {});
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
	// Null on a board made without its register block.
	GpioBlock *gpio()
	{
		return gpio_ ? &*gpio_ : nullptr;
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
	// no answer left to send, or until `give_up` says so.
	void settle(const Agenda::GiveUp &give_up = {});

private:
	Agenda agenda_;
	Monitor monitor_;
	SerialLine line_;
	Slave slave_;
	std::optional<GpioBlock> gpio_;
	std::unique_ptr<host::SerioPort> port_;
};

} // namespace board
