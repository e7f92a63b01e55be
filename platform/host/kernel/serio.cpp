// The serio core: ports registered by the code that owns a line, drivers
// registered by modules, and the binding between them. A port is offered to
// every driver that is not manual_bind, in order of registration, until one
// opens it; a new driver is offered every unbound port.
#include <new>

#include <linux/errno.h>
#include <linux/serio.h>
#include <linux/string.h>

#include <linux/stddef.h>

#include "internal.h"
#include "serio_ircon.h"

// The ircon port's id, as the module reads it and as the line owners spell it.
static_assert(SERIO_RS232 == (unsigned long)SERIO_IRCON_TYPE << 24 && SERIO_IRCON == SERIO_IRCON_PROTO,
              "the ircon port's id differs between <linux/serio.h> and serio_ircon.h");

namespace
{

// A port that the host owns, with the registration state the core keeps.
struct host_port {
	struct serio serio;
	void *owner;
	bool registered;
};

LIST_HEAD(serio_list);
LIST_HEAD(serio_driver_list);

struct serio *serio_of(struct list_head *node)
{
	return reinterpret_cast<struct serio *>(reinterpret_cast<char *>(node) -
	                                        offsetof(struct serio, node));
}

struct serio_driver *driver_of(struct list_head *node)
{
	return reinterpret_cast<struct serio_driver *>(reinterpret_cast<char *>(node) -
	                                               offsetof(struct serio_driver, node));
}

host_port *host_of(struct serio *serio)
{
	return reinterpret_cast<host_port *>(serio);
}

int write_to_owner(struct serio *serio, unsigned char byte)
{
	HOST_INTERLEAVE("serio_write");
	return host::detail::serio_port_write(host_of(serio)->owner, byte);
}

// Offers the port to the driver; the port is bound if the driver opened it.
bool bind_driver(struct serio *serio, struct serio_driver *drv)
{
	if (drv->connect)
		drv->connect(serio, drv);
	return serio->drv != nullptr;
}

void find_driver(struct serio *serio)
{
	if (serio->manual_bind)
		return;
	for (struct list_head *n = serio_driver_list.next; n != &serio_driver_list; n = n->next) {
		struct serio_driver *drv = driver_of(n);
		if (!drv->manual_bind && bind_driver(serio, drv))
			return;
	}
}

// The driver lets go of the port (it normally calls serio_close); a driver
// that forgets to is cut off all the same, so that no byte reaches it.
void disconnect_port(struct serio *serio)
{
	struct serio_driver *drv = serio->drv;
	if (!drv)
		return;
	if (drv->disconnect)
		drv->disconnect(serio);
	serio->drv = nullptr;
}

bool in_range(const void *p, std::uintptr_t lo, std::uintptr_t hi)
{
	auto a = reinterpret_cast<std::uintptr_t>(p);
	return a >= lo && a < hi;
}

} // namespace

namespace host::detail
{

serio *serio_port_create(std::uint32_t type, const char *name, const char *phys, void *owner)
{
	auto *port = new host_port {};
	port->owner = owner;
	port->serio.type = type;
	strlcpy(port->serio.name, name, sizeof port->serio.name);
	strlcpy(port->serio.phys, phys, sizeof port->serio.phys);
	INIT_LIST_HEAD(&port->serio.node);
	return &port->serio;
}

void serio_port_destroy(serio *port)
{
	delete host_of(port);
}

void serio_port_set_write(serio *port, bool has_write)
{
	port->write = has_write ? write_to_owner : nullptr;
}

bool serio_port_registered(serio *port)
{
	return host_of(port)->registered;
}

const char *serio_port_driver(serio *port)
{
	return port->drv ? port->drv->driver.name : nullptr;
}

serio_interrupt_fn serio_port_interrupt(serio *port)
{
	return port->drv ? port->drv->interrupt : nullptr;
}

// The line owner's calls, as the kernel's serport makes them.
void serio_port_register(serio *port)
{
	serio_register_port(port);
}

void serio_port_unregister(serio *port)
{
	serio_unregister_port(port);
}

void serio_port_reconnect(serio *port)
{
	serio_reconnect(port);
}

void serio_port_receive(serio *port, std::uint8_t byte, unsigned flags)
{
	serio_interrupt(port, byte, flags, nullptr);
}

void serio_reset()
{
	while (!list_empty(&serio_list)) {
		struct serio *serio = serio_of(serio_list.next);
		serio->drv = nullptr;
		host_of(serio)->registered = false;
		list_del_init(&serio->node);
	}
	while (!list_empty(&serio_driver_list))
		list_del_init(serio_driver_list.next);
}

int serio_forget(std::uintptr_t lo, std::uintptr_t hi)
{
	int forgotten = 0;
	for (struct list_head *n = serio_driver_list.next, *next; n != &serio_driver_list; n = next) {
		next = n->next;
		struct serio_driver *drv = driver_of(n);
		if (!in_range(drv, lo, hi))
			continue;
		for (struct list_head *p = serio_list.next; p != &serio_list; p = p->next)
			if (serio_of(p)->drv == drv)
				serio_of(p)->drv = nullptr;
		list_del_init(n);
		++forgotten;
	}
	return forgotten;
}

} // namespace host::detail

extern "C" {

int serio_open(struct serio *serio, struct serio_driver *drv)
{
	host::detail::trace("serio open", serio->name);
	if (host::detail::fault_serio_open())
		return -ENODEV;
	serio->drv = drv;
	if (serio->open && serio->open(serio)) {
		serio->drv = nullptr;
		return -1;
	}
	return 0;
}

void serio_close(struct serio *serio)
{
	host::detail::trace("serio close", serio->name);
	if (serio->close)
		serio->close(serio);
	serio->drv = nullptr;
}

void serio_rescan(struct serio *serio)
{
	disconnect_port(serio);
	find_driver(serio);
}

void serio_reconnect(struct serio *serio)
{
	struct serio_driver *drv = serio->drv;
	if (drv && drv->reconnect && drv->reconnect(serio) == 0)
		return;
	serio_rescan(serio);
}

irqreturn_t serio_interrupt(struct serio *serio, unsigned char data, unsigned int flags, struct pt_regs *regs)
{
	if (!serio->drv || !serio->drv->interrupt)
		return IRQ_NONE;
	++host::detail::counters().interrupts;
	return serio->drv->interrupt(serio, data, flags, regs);
}

void serio_register_port(struct serio *serio)
{
	list_add_tail(&serio->node, &serio_list);
	host_of(serio)->registered = true;
	find_driver(serio);
}

void serio_unregister_port(struct serio *serio)
{
	disconnect_port(serio);
	list_del_init(&serio->node);
	host_of(serio)->registered = false;
}

void serio_register_driver(struct serio_driver *drv)
{
	host::detail::trace("serio driver register", drv->driver.name ? drv->driver.name : "");
	list_add_tail(&drv->node, &serio_driver_list);
	if (drv->manual_bind)
		return;
	for (struct list_head *n = serio_list.next; n != &serio_list; n = n->next) {
		struct serio *serio = serio_of(n);
		if (!serio->drv && !serio->manual_bind)
			bind_driver(serio, drv);
	}
}

void serio_unregister_driver(struct serio_driver *drv)
{
	host::detail::trace("serio driver unregister", drv->driver.name ? drv->driver.name : "");
	list_del_init(&drv->node);
	for (struct list_head *n = serio_list.next; n != &serio_list; n = n->next) {
		struct serio *serio = serio_of(n);
		if (serio->drv == drv) {
			disconnect_port(serio);
			find_driver(serio);
		}
	}
}

} // extern "C"
