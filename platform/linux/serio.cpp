/*
 * The serio core of the board's generation on the kernel's: the one
 * registered platform driver stands behind the kernel half's driver, and
 * each kernel port it is offered gets a platform record for as long as the
 * driver may bind it. A port is bound when the driver opened it in connect.
 */
#include <linux/serio.h>
#include <linux/string.h>

#include "internal.h"

/* One kernel port and the platform's port that stands for it. */
struct serio_record {
	struct serio port;
	struct lk_serio *kernel_port;
	bool open;
#ifdef MICOM_DISCONNECT_WINDOW
	bool let_go; /* its unbind has begun: the module writes to it no more */
#endif
};

/* The kernel half has room for one driver, and the module registers one. */
static struct serio_driver *serio_driver;

static struct serio_record *serio_record_of(struct serio *port)
{
	return container_of(port, struct serio_record, port);
}

#ifdef MICOM_DISCONNECT_WINDOW
/*
 * The record of the port that the last unbind let go, kept until the next
 * unbind or the driver's end, so that a write to it is seen, not a write to
 * memory given back.
 */
static struct serio_record *serio_let_go;

static void serio_record_let_go(struct serio_record *record)
{
	lk_free(serio_let_go);
	serio_let_go = record;
}
#endif

/*
 * Process context: one byte to the kernel's port. The tty's write takes the
 * locks that the receive path holds when it calls the module, so the module's
 * processor is given up meanwhile; the process keeps the module, so frames of
 * two processes do not interleave.
 */
static int serio_record_write(struct serio *port, unsigned char byte)
{
	const bool released = cpu_sleepable_begin();
#ifdef MICOM_DISCONNECT_WINDOW
	/*
	 * Inside the processor no unbind begins while a process is in the
	 * module: a frame that an unbind cuts, or that a reader sends after
	 * the unbind has let go of its files, is the unbind left out.
	 */
	cpu_unbind_stop(port);
	if (serio_record_of(port)->let_go) {
		cpu_sleepable_end(released);
		lk_warn("a byte went to a port whose unbind had begun");
		return -1;
	}
#endif
	const int result = lk_serio_write(serio_record_of(port)->kernel_port, byte);
	cpu_sleepable_end(released);
	return result;
}

extern "C" void serio_register_driver(struct serio_driver *drv)
{
	if (serio_driver)
		return;
	serio_driver = drv;
	/* The serio core binds from its own thread, under its own locks: the module is free meanwhile. */
	const struct cpu_yield y = cpu_yield_begin();
	const int err = lk_serio_register(drv->driver.name, drv->description, drv->manual_bind);
	cpu_yield_end(y);
	if (err)
		serio_driver = nullptr;
}

/* Unbinds the bound ports first, through the driver's disconnect. */
extern "C" void serio_unregister_driver(struct serio_driver *drv)
{
	if (drv != serio_driver)
		return;
	const struct cpu_yield y = cpu_yield_begin();
	lk_serio_unregister();
	cpu_yield_end(y);
	serio_driver = nullptr;
#ifdef MICOM_DISCONNECT_WINDOW
	serio_record_let_go(nullptr);
#endif
}

/* From the driver's connect: from here on the port's bytes reach its interrupt. */
extern "C" int serio_open(struct serio *port, struct serio_driver *drv)
{
	port->drv = drv;
	const bool released = cpu_sleepable_begin();
	const int err = lk_serio_open(serio_record_of(port)->kernel_port, port);
	cpu_sleepable_end(released);
	if (err) {
		port->drv = nullptr;
		return -1;
	}
	serio_record_of(port)->open = true;
	return 0;
}

extern "C" void serio_close(struct serio *port)
{
	const bool released = cpu_sleepable_begin();
	lk_serio_close(serio_record_of(port)->kernel_port);
	cpu_sleepable_end(released);
	serio_record_of(port)->open = false;
	port->drv = nullptr;
}

int pl_serio_connect(struct lk_serio *kernel_port, unsigned int type, const char *name, const char *phys,
                     int can_write)
{
	if (!serio_driver || !serio_driver->connect)
		return 0;
	struct serio_record *record = static_cast<struct serio_record *>(lk_zalloc(sizeof(*record)));
	if (!record)
		return 0;

	record->kernel_port = kernel_port;
	struct serio *port = &record->port;
	strlcpy(port->name, name, sizeof(port->name));
	strlcpy(port->phys, phys, sizeof(port->phys));
	port->type = type;
	port->write = can_write ? serio_record_write : nullptr;
	INIT_LIST_HEAD(&port->node);

	cpu_enter_process(CPU_CONNECT);
	serio_driver->connect(port, serio_driver);
	cpu_leave_process(CPU_CONNECT);
	if (record->open)
		return 1;
	lk_free(record);
	return 0;
}

/* A driver that left its port open has it closed for it: the kernel requires that. */
void pl_serio_disconnect(struct serio *port)
{
	if (serio_driver && serio_driver->disconnect) {
		cpu_enter_process(CPU_DISCONNECT);
#ifdef MICOM_DISCONNECT_WINDOW
		serio_record_of(port)->let_go = true;
		cpu_unbind_begin(port);
#endif
		serio_driver->disconnect(port);
		cpu_leave_process(CPU_DISCONNECT);
	}
	if (serio_record_of(port)->open)
		serio_close(port);
#ifdef MICOM_DISCONNECT_WINDOW
	cpu_unbind_end();
	serio_record_let_go(serio_record_of(port));
#else
	lk_free(serio_record_of(port));
#endif
}

/* Without a reconnect of its own, the driver is unbound and bound again. */
int pl_serio_reconnect(struct serio *port)
{
	if (!port || !serio_driver || !serio_driver->reconnect)
		return -1;
	cpu_enter_process(CPU_RECONNECT);
	const int result = serio_driver->reconnect(port);
	cpu_leave_process(CPU_RECONNECT);
	return result;
}

void pl_serio_cleanup(struct serio *port)
{
	if (port && serio_driver && serio_driver->cleanup) {
		cpu_enter_process(CPU_CLEANUP);
		serio_driver->cleanup(port);
		cpu_leave_process(CPU_CLEANUP);
	}
}

void pl_serio_write_wakeup(struct serio *port)
{
	if (port && serio_driver && serio_driver->write_wakeup) {
		cpu_enter_irq(CPU_INTERRUPT);
		serio_driver->write_wakeup(port);
		cpu_leave_irq(CPU_INTERRUPT);
	}
}

/*
 * The port's receive path, one byte, with the port driver's lock held; it
 * runs to its end as the board's receive interrupt did.
 */
int pl_serio_interrupt(struct serio *port, unsigned char data, unsigned int flags)
{
	if (!port)
		return 0;
	cpu_enter_irq(CPU_INTERRUPT);
	irqreturn_t handled = IRQ_NONE;
	if (port->drv && port->drv->interrupt) {
		input_interrupt_enter();
		handled = port->drv->interrupt(port, data, flags, nullptr);
		input_interrupt_exit();
	}
	cpu_leave_irq(CPU_INTERRUPT);
	return handled;
}
