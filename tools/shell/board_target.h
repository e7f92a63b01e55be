// What micom-sim runs: the host kernel with the module, its serial port
// plugged in, and on the line's far end either the slave model (in the
// kernel's virtual time unless real time is asked for) or a real serial
// device (always in real time).
#pragma once

#include <memory>
#include <string>

#include "board.h"
#include "target.h"
#include "tty_port.h"

namespace shell
{

struct BoardOptions {
	unsigned baud = board::default_baud; // 0: bytes take no time (the model only)
	bool real_time = false;
	std::string serial; // a real device in place of the slave model
};

class BoardTarget : public Target
{
public:
	// Null, with the reason in `error`, when the device cannot be opened or
	// the module cannot be loaded; `device_failed` (if given) tells which.
	static std::unique_ptr<BoardTarget> start(const BoardOptions &options, std::string *error,
	                                          bool *device_failed = nullptr);
	~BoardTarget() override;

	host::SerioPort *port() override
	{
		return port_;
	}
	board::Slave *slave() override
	{
		return board_ ? &board_->slave() : nullptr;
	}
	board::GpioBlock *gpio() override
	{
		return gpio_;
	}
	board::Monitor &monitor() override
	{
		return board_ ? board_->monitor() : monitor_;
	}
	void settle() override;
	bool real_time() const override
	{
		return real_time_;
	}
	std::string line_failure() const override;
	unsigned long refused_writes() const override;

private:
	BoardTarget() = default;
	bool start_model(const BoardOptions &options, std::string *error);
	bool start_serial(const BoardOptions &options, std::string *error);

	bool real_time_ = false;
	host::SerioPort *port_ = nullptr;
	board::GpioBlock *gpio_ = nullptr;

	// The slave model on the line.
	std::unique_ptr<board::Board> board_;
	// Or a real device.
	std::unique_ptr<board::TtyPort> tty_port_;
	board::Monitor monitor_;
	std::unique_ptr<board::GpioBlock> own_gpio_;
};

} // namespace shell
