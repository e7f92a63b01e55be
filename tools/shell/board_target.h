// What micom-sim runs: the host kernel with the module, its serial port
// plugged in, and on the line's far end either the slave model (in the
// kernel's virtual time unless real time is asked for) or a real serial
// device (always in real time).
#pragma once

#include <memory>
#include <string>

#include "board_files.h"
#include "events.h"
#include "sim/board.h"
#include "sim/rig.h"
#include "target.h"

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

	host::SerioPort *port() override
	{
		return &rig_->port();
	}
	board::Slave *slave() override
	{
		return rig_->board() ? &rig_->board()->slave() : nullptr;
	}
	board::GpioBlock *gpio() override
	{
		return rig_->gpio();
	}
	board::Monitor &monitor() override
	{
		return rig_->monitor();
	}
	void settle(const std::function<bool()> &give_up) override
	{
		rig_->settle(give_up);
	}
	bool real_time() const override
	{
		return rig_->real_time();
	}
	RemoteEvents *events() override
	{
		return &events_;
	}
	BoardFiles *files() override
	{
		return &files_;
	}
	std::string line_failure() const override;
	unsigned long refused_writes() const override;

private:
	explicit BoardTarget(std::unique_ptr<board::Rig> rig);

	// After the rig, so that they end before the kernel they use.
	std::unique_ptr<board::Rig> rig_;
	RemoteEvents events_;
	BoardFiles files_;
};

} // namespace shell
