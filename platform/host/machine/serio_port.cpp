// SerioPort: the line owner's side of a serio port. Registration and
// reconnection run in process context (as the kernel's serio thread would);
// received bytes enter the serio core in interrupt context.
#include <memory>

#include "host/serio.h"
#include "internal.h"
#include "scheduler.h"

namespace host
{

struct SerioPort::Impl {
	serio *port = nullptr;
	std::uint32_t type;
	std::string phys;
	// Shared, so that a write operation that replaces itself lives to its end.
	std::shared_ptr<WriteFn> write;
};

namespace
{

// Registration and reconnection run in process context, as kseriod makes them.
void as_kseriod(void (*call)(serio *), serio *port)
{
	detail::process_call("kseriod", [call, port] { call(port); });
}

} // namespace

namespace detail
{

int serio_port_write(void *owner, unsigned char byte)
{
	auto *impl = static_cast<SerioPort::Impl *>(owner);
	std::shared_ptr<SerioPort::WriteFn> write = impl->write;
	return write ? (*write)(byte) : -1;
}

} // namespace detail

SerioPort::SerioPort(std::uint32_t type, std::string name, std::string phys, WriteFn write)
    : impl_(std::make_unique<Impl>())
{
	impl_->type = type;
	impl_->phys = phys;
	impl_->port = detail::serio_port_create(type, name.c_str(), phys.c_str(), impl_.get());
	set_write(std::move(write));
}

SerioPort::~SerioPort()
{
	unplug();
	detail::serio_port_destroy(impl_->port);
}

void SerioPort::plug()
{
	if (plugged() || !booted())
		return;
	as_kseriod(detail::serio_port_register, impl_->port);
}

void SerioPort::unplug()
{
	if (!plugged())
		return;
	as_kseriod(detail::serio_port_unregister, impl_->port);
}

bool SerioPort::plugged() const
{
	return booted() && detail::serio_port_registered(impl_->port);
}

void SerioPort::set_write(WriteFn write)
{
	impl_->write = write ? std::make_shared<WriteFn>(std::move(write)) : nullptr;
	detail::serio_port_set_write(impl_->port, impl_->write != nullptr);
}

void SerioPort::receive(std::uint8_t byte, unsigned flags)
{
	if (!detail::holds_cpu())
		detail::bug("SerioPort::receive from a thread that does not hold the CPU (use host::post)");
	if (!plugged())
		return;
	detail::IrqScope irq;
	detail::serio_port_receive(impl_->port, byte, flags);
}

void SerioPort::reconnect()
{
	if (!plugged())
		return;
	as_kseriod(detail::serio_port_reconnect, impl_->port);
}

bool SerioPort::bound() const
{
	return plugged() && detail::serio_port_driver(impl_->port) != nullptr;
}

std::string SerioPort::driver_name() const
{
	const char *name = bound() ? detail::serio_port_driver(impl_->port) : nullptr;
	return name ? name : "";
}

SerioPort::BenchInterrupt SerioPort::bench_interrupt() const
{
	if (!bound())
		return {};
	return { detail::serio_port_interrupt(impl_->port), impl_->port };
}

std::string SerioPort::phys() const
{
	return impl_->phys;
}

std::uint32_t SerioPort::type() const
{
	return impl_->type;
}

} // namespace host
