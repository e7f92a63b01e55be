/*
 * Wires port, line and slave together. The port's write callback uses the line, so the port is
 * built after it and torn down before it.
 */
#include "board.h"

namespace board
{

Board::Board(unsigned baud)
    : line_(agenda_, monitor_, baud),
      slave_(agenda_, [this](std::span<const std::uint8_t> b) { line_.to_module(b); })
{
	port_ = std::make_unique<host::SerioPort>(micom_port_type, micom_port_name, micom_port_phys,
	                                          [this](std::uint8_t b) { return line_.from_module(b); });
	line_.connect(port_.get(), [this](std::uint8_t b) { slave_.receive(b); });
}

Board::~Board()
{
	port_.reset();
}

void Board::settle()
{
	agenda_.run_until_quiet();
}

} // namespace board
