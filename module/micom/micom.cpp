/*
 * The driver for the slave microcontroller of the Skelvane board: binds the
 * serial line to the slave as the serio driver "ircon", reports the remote
 * control's keys on an input device and offers the /proc/driver files.
 */
#include <linux/input.h>
#include <linux/module.h>
#include <linux/serio.h>
#include <linux/string.h>

#include "keys/keys.h"
#include "link/device.h"
#include "link/status.h"
#include "productname/productname.h"

MODULE_DESCRIPTION("To communicate with slave processor in Skelvane");
MODULE_LICENSE("GPL");

constexpr u32 IRCON_PORT_CLASS = SERIO_RS232;
constexpr u32 IRCON_PORT_PROTO = SERIO_IRCON;

/* The one port served; the device record and the status table are single. */
static struct serio *ircon_port;

/* Bound as bind leaves it: the port's path with the device's own number. */
static void ircon_set_phys(struct ircon_device *dev, const struct serio *port)
{
	const size_t len = strlcpy(dev->dev_phys, port->phys, sizeof(dev->dev_phys));

	if (len < sizeof(dev->dev_phys) - 1)
		strlcpy(dev->dev_phys + len, "/input0", sizeof(dev->dev_phys) - len);
}

/*
 * Process context, from the serio core: binds a port of the RS-232 class
 * with protocol 0x30. The record is ready before the port is opened, so the
 * receiver never sees a half-prepared window.
 */
static __cold void ircon_connect(struct serio *port, struct serio_driver *drv)
{
	if ((port->type & SERIO_TYPE) != IRCON_PORT_CLASS || (port->type & SERIO_PROTO) != IRCON_PORT_PROTO)
		return;
	/* A second line would take over the record of the bound one: leave it to others. */
	if (ircon_port)
		return;

	struct ircon_device *dev = &__ircon;
	memset(dev, 0, sizeof(*dev));
	dev->rx_window_ptr = dev->rx_window;
	dev->rx_count = 0;
	strlcpy(dev->dev_name, "Skelvane IrRemocon", sizeof(dev->dev_name));
	ircon_set_phys(dev, port);
	memcpy(dev->keymap, ircon_keycode_table, sizeof(ircon_keycode_table));
	port->private_ = dev;

	if (serio_open(port, drv))
		return;
	ircon_port = port;

	ircon_input_register(dev);

	/*
	 * A file could not be made: the files made before it are gone again, but
	 * the port stays open and the input device registered, so the keys still
	 * work and the unbind to come takes both down as after a full bind. The
	 * power state is not reset.
	 */
	if (micom_proc_init(port))
		return;

	power_source = IRCON_SOURCE_NONE;
	ispoweroff = IRCON_POWER_ON;
}

/* Process context: takes the bound port down in the reverse order of bind. */
static __cold void ircon_disconnect(struct serio *port)
{
	struct ircon_device *dev = static_cast<struct ircon_device *>(port->private_);

	micom_proc_exit();
	input_unregister_device(&dev->input_device);
	serio_close(port);
	if (ircon_port == port)
		ircon_port = nullptr;
}

static int ircon_reconnect(struct serio *port)
{
	(void)port;
	return 0;
}

static void ircon_cleanup(struct serio *port)
{
	(void)port;
}

static struct serio_driver ircon_driver = {
	.private_ = nullptr,
	.description = "Skelvane Conceirge Controller",
	.manual_bind = 0,
	.write_wakeup = nullptr,
	.interrupt = ircon_interrupt,
	.connect = ircon_connect,
	.reconnect = ircon_reconnect,
	.disconnect = ircon_disconnect,
	.cleanup = ircon_cleanup,
	.driver = { .name = "ircon", .owner = nullptr },
	.node = { nullptr, nullptr },
};

static __cold int ircon_init(void)
{
	micom_status_init();
	serio_register_driver(&ircon_driver);
	productname_init();
	return 0;
}

static __cold void ircon_exit(void)
{
	productname_exit();
	serio_unregister_driver(&ircon_driver);
}

module_init(ircon_init);
module_exit(ircon_exit);
