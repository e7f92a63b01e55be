// The module on the host kernel with the board around it, as every program
// of the host tree runs it: the kernel booted, the module loaded, and the
// slave link's port plugged in with the slave on the line's far end (the
// board's model of it, or a real serial device). The kernel shuts down when
// the rig goes.
#pragma once

#include <memory>
#include <string>

#include "host/serio.h"
#include "sim/board.h"
#include "sim/gpio.h"
#include "tty/tty_port.h"
#include "wire/monitor.h"

namespace board
{

struct RigOptions {
	BoardOptions board;     // the board of the slave model
	bool real_time = false; // the kernel's clock (always so with a device)
	std::string serial;     // a real device in place of the slave model
	bool plug = true;       // plugs the port in, which the module must bind
	// Where an installed program finds the module, relative to its own
	// directory's parent (lib/micom/modules); unless MICOM_MODULE_DIR is set.
	std::string installed_module_dir;
};

class Rig
{
public:
	enum class Failure { none, device, module, bind };

	// Null, with the reason in `error` and what failed in `failure` (if
	// given), when the device cannot be opened, the module cannot be loaded,
	// or it does not bind the port.
	static std::unique_ptr<Rig> start(const RigOptions &options, std::string *error,
	                                  Failure *failure = nullptr);
	~Rig();
	Rig(const Rig &) = delete;
	Rig &operator=(const Rig &) = delete;

	host::SerioPort &port()
	{
		return *port_;
	}
	// The board with the slave model; null with a real device.
	Board *board()
	{
		return board_.get();
	}
	// The real device; null with the slave model.
	TtyPort *tty()
	{
		return tty_port_.get();
	}
	// The board's monitor, or with a real device the device's own.
	Monitor &monitor()
	{
		return board_ ? board_->monitor() : monitor_;
	}
	// The board's register block, or with a real device one of the rig's own.
	GpioBlock *gpio()
	{
		return board_ ? board_->gpio() : own_gpio_.get();
	}
	bool real_time() const
	{
		return real_time_;
	}

	// Runs the kernel's clock until the board is quiet (no byte in flight,
	// no answer to send), or until `give_up` says so; with a real device,
	// what is due now.
	void settle(const Agenda::GiveUp &give_up = {});
	// Unplugs the port and plugs it in again: false when it is not bound then.
	bool rebind();

private:
	Rig() = default;
	bool open_device(const RigOptions &options, std::string *error);

	bool real_time_ = false;
	host::SerioPort *port_ = nullptr;
	std::unique_ptr<Board> board_;
	std::unique_ptr<TtyPort> tty_port_;
	Monitor monitor_;
	std::unique_ptr<GpioBlock> own_gpio_;
};

} // namespace board
