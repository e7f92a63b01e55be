/*
 * Wires port, line and slave into a loop: what the module writes crosses the line into
 * slave_.receive, and the slave's answers come back over the same line to the port.
 */
#include "sim/board.h"

namespace board
{

Board::Board(const BoardOptions &options)
    : line_(agenda_, options.monitor ? &monitor_ : nullptr, options.baud),
      slave_(
              agenda_, [this](std::span<const std::uint8_t> b) { line_.to_module(b); },
              [this](std::span<const std::uint8_t> b) { line_.to_module_now(b); })
{
	if (options.registers)
		gpio_.emplace();
	port_ = std::make_unique<host::SerioPort>(options.port_type, options.port_name, options.port_phys,
	                                          [this](std::uint8_t b) { return line_.from_module(b); });
	line_.connect(port_.get(), [this](std::uint8_t b) { slave_.receive(b); });
}

Board::~Board()
{
	// agenda_ is declared first and so destroyed last; actions still due after that are dropped
	// without touching the line or slave.
	port_.reset();
}

void Board::settle(const Agenda::GiveUp &give_up)
{
	agenda_.run_until_quiet(3600ull * 1'000'000'000ull, give_up);
}

} // namespace board
