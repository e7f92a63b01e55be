#include "tty/tty_port.h"

#include "host/kernel.h"

namespace board
{

TtyPort::TtyPort(std::unique_ptr<Tty> tty, std::uint32_t type, const char *name, const char *phys,
                 Observer observe)
    : tty_(std::move(tty)), observe_(std::move(observe)), alive_(std::make_shared<bool>(true))
{
	port_ = std::make_unique<host::SerioPort>(type, name, phys,
	                                          [this](std::uint8_t b) { return write(b); });
	tty_->start([this](std::uint8_t b) {
		if (observe_)
			observe_(false, b);
		port_->receive(b);
	});
}

TtyPort::~TtyPort()
{
	stop();
	*alive_ = false;
	port_.reset();
}

void TtyPort::stop()
{
	tty_->stop();
}

// Runs in the writer's context. The first byte of a burst asks for a flush
// as soon as the CPU is free: after the writer has finished or gone to sleep.
int TtyPort::write(std::uint8_t byte)
{
	if (observe_)
		observe_(true, byte);
	if (pending_.empty()) {
		host::post([this, alive = alive_] {
			if (*alive)
				flush();
		});
	}
	pending_.push_back(byte);
	return 0;
}

void TtyPort::flush()
{
	if (pending_.empty())
		return;
	tty_->write(pending_);
	pending_.clear();
}

} // namespace board
