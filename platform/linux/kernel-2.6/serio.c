/*
 * The module's serio driver as a driver of Linux 2.6's serio core, which
 * offers every port to every driver: the platform half's connect binds the
 * RS-232 ports of protocol 0x30 by opening them. Each bound port's platform
 * record is the port's private pointer.
 */
#include <linux/config.h>

#include <linux/interrupt.h>
#include <linux/serio.h>

#include "internal.h"

/* Process context, from the serio core; the port is bound when the platform half opened it. */
static void lk_serio_connect(struct serio *serio, struct serio_driver *drv)
{
	pl_serio_connect(serio, serio->type, serio->name, serio->phys, serio->write != NULL);
}

static void lk_serio_disconnect(struct serio *serio)
{
	pl_serio_disconnect(serio->private);
	serio->private = NULL;
}

static int lk_serio_reconnect(struct serio *serio)
{
	return pl_serio_reconnect(serio->private);
}

static void lk_serio_cleanup(struct serio *serio)
{
	pl_serio_cleanup(serio->private);
}

static void lk_serio_write_wakeup(struct serio *serio)
{
	pl_serio_write_wakeup(serio->private);
}

/* Each received byte, with the port's lock held and interrupts off. */
static irqreturn_t lk_serio_interrupt(struct serio *serio, unsigned char data, unsigned int flags,
                                      struct pt_regs *regs)
{
	return pl_serio_interrupt(serio->private, data, flags) ? IRQ_HANDLED : IRQ_NONE;
}

static struct serio_driver lk_serio_driver = {
	.write_wakeup = lk_serio_write_wakeup,
	.interrupt = lk_serio_interrupt,
	.connect = lk_serio_connect,
	.reconnect = lk_serio_reconnect,
	.disconnect = lk_serio_disconnect,
	.cleanup = lk_serio_cleanup,
};

/* The serio core offers the driver the ports it knows of at once. */
int lk_serio_register(const char *name, const char *description, int manual_bind)
{
	lk_serio_driver.driver.name = (char *)name;
	lk_serio_driver.description = (char *)description;
	lk_serio_driver.manual_bind = manual_bind;
	serio_register_driver(&lk_serio_driver);
	return 0;
}

void lk_serio_unregister(void)
{
	serio_unregister_driver(&lk_serio_driver);
}

int lk_serio_open(struct serio *port, struct pl_serio *cookie)
{
	port->private = cookie;
	return serio_open(port, &lk_serio_driver);
}

void lk_serio_close(struct serio *port)
{
	serio_close(port);
}

int lk_serio_write(struct serio *port, unsigned char byte)
{
	return serio_write(port, byte);
}
