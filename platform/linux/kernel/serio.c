// SPDX-License-Identifier: GPL-2.0
/*
 * The module's serio driver as a driver of the kernel's serio core: one
 * driver, bound to RS-232 ports with protocol 0x30. Each bound port's
 * platform record is its driver data.
 */
#include <linux/serio.h>

#include "internal.h"
#include "serio_ircon.h"

static const struct serio_device_id lk_serio_ids[] = {
	{ .type = SERIO_IRCON_TYPE, .proto = SERIO_IRCON_PROTO, .id = SERIO_ANY, .extra = SERIO_ANY }, { 0 }
};

/* Process context, from the serio core; the port is bound when the platform half opened it. */
static int lk_serio_connect(struct serio *serio, struct serio_driver *drv)
{
	const unsigned int type =
	        serio->id.type << 24 | serio->id.extra << 16 | serio->id.id << 8 | serio->id.proto;

	if (!pl_serio_connect(serio, type, serio->name, serio->phys, serio->write != NULL))
		return -ENODEV;
	return 0;
}

static void lk_serio_disconnect(struct serio *serio)
{
	pl_serio_disconnect(serio_get_drvdata(serio));
	serio_set_drvdata(serio, NULL);
}

static int lk_serio_reconnect(struct serio *serio)
{
	return pl_serio_reconnect(serio_get_drvdata(serio));
}

static void lk_serio_cleanup(struct serio *serio)
{
	pl_serio_cleanup(serio_get_drvdata(serio));
}

static void lk_serio_write_wakeup(struct serio *serio)
{
	pl_serio_write_wakeup(serio_get_drvdata(serio));
}

/* Each received byte, with the port driver's lock held and interrupts off. */
static irqreturn_t lk_serio_interrupt(struct serio *serio, unsigned char data, unsigned int flags)
{
	return pl_serio_interrupt(serio_get_drvdata(serio), data, flags) ? IRQ_HANDLED : IRQ_NONE;
}

static struct serio_driver lk_serio_driver = {
	.id_table = lk_serio_ids,
	.write_wakeup = lk_serio_write_wakeup,
	.interrupt = lk_serio_interrupt,
	.connect = lk_serio_connect,
	.reconnect = lk_serio_reconnect,
	.disconnect = lk_serio_disconnect,
	.cleanup = lk_serio_cleanup,
};

/* The serio core binds the ports it knows of later, in its own thread. */
int lk_serio_register(const char *name, const char *description, int manual_bind)
{
	lk_serio_driver.driver.name = name;
	lk_serio_driver.description = description;
	lk_serio_driver.manual_bind = manual_bind;
	return serio_register_driver(&lk_serio_driver);
}

void lk_serio_unregister(void)
{
	serio_unregister_driver(&lk_serio_driver);
}

int lk_serio_open(struct serio *port, struct pl_serio *cookie)
{
	serio_set_drvdata(port, cookie);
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
