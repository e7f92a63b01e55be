#ifndef _LINUX_SERIO_H
#define _LINUX_SERIO_H

#include <linux/device.h>
#include <linux/interrupt.h>
#include <linux/list.h>
#include <linux/types.h>

struct serio_driver;

/* A serial-input port, registered by the code that owns the line. */
struct serio {
	void *private_;
	void *port_data;

	char name[32];
	char phys[32];

	unsigned int manual_bind;

	/* Class in bits 31..24, id and extra in bits 23..8, protocol in bits 7..0. */
	u32 type;

	int (*write)(struct serio *, unsigned char);
	int (*open)(struct serio *);
	void (*close)(struct serio *);

	struct serio_driver *drv;
	struct list_head node;
	struct device dev;
};

/* A serio driver: the serio core offers it the ports it may bind. */
struct serio_driver {
	void *private_;
	const char *description;

	unsigned int manual_bind;

	void (*write_wakeup)(struct serio *);
	irqreturn_t (*interrupt)(struct serio *, unsigned char, unsigned int, struct pt_regs *);
	void (*connect)(struct serio *, struct serio_driver *drv);
	int (*reconnect)(struct serio *);
	void (*disconnect)(struct serio *);
	void (*cleanup)(struct serio *);

	struct device_driver driver;
	struct list_head node;
};

extern "C" {
int serio_open(struct serio *serio, struct serio_driver *drv);
void serio_close(struct serio *serio);
void serio_rescan(struct serio *serio);
void serio_reconnect(struct serio *serio);
irqreturn_t serio_interrupt(struct serio *serio, unsigned char data, unsigned int flags,
                            struct pt_regs *regs);
void serio_register_port(struct serio *serio);
void serio_unregister_port(struct serio *serio);
void serio_register_driver(struct serio_driver *drv);
void serio_unregister_driver(struct serio_driver *drv);
}

/* Hands one byte to the port's write operation; a port without one takes nothing. */
static inline int serio_write(struct serio *serio, unsigned char data)
{
	if (serio->write)
		return serio->write(serio, data);
	return -1;
}

#define SERIO_TIMEOUT 1
#define SERIO_PARITY  2
#define SERIO_FRAME   4

#define SERIO_TYPE      0xff000000UL
#define SERIO_XT        0x00000000UL
#define SERIO_8042      0x01000000UL
#define SERIO_RS232     0x02000000UL
#define SERIO_HIL_MLC   0x03000000UL
#define SERIO_PC9800    0x04000000UL
#define SERIO_PS_PSTHRU 0x05000000UL
#define SERIO_8042_XL   0x06000000UL

#define SERIO_PROTO      0xFFUL
#define SERIO_MSC        0x01
#define SERIO_SUN        0x02
#define SERIO_MS         0x03
#define SERIO_MP         0x04
#define SERIO_MZ         0x05
#define SERIO_MZP        0x06
#define SERIO_MZPP       0x07
#define SERIO_SUNKBD     0x10
#define SERIO_WARRIOR    0x18
#define SERIO_SPACEORB   0x19
#define SERIO_MAGELLAN   0x1a
#define SERIO_SPACEBALL  0x1b
#define SERIO_GUNZE      0x1c
#define SERIO_IFORCE     0x1d
#define SERIO_STINGER    0x1e
#define SERIO_NEWTON     0x1f
#define SERIO_STOWAWAY   0x20
#define SERIO_H3600      0x21
#define SERIO_PS2SER     0x22
#define SERIO_TWIDKBD    0x23
#define SERIO_TWIDJOY    0x24
#define SERIO_HIL        0x25
#define SERIO_SNES232    0x26
#define SERIO_SEMTECH    0x27
#define SERIO_LKKBD      0x28
#define SERIO_ELO        0x29
#define SERIO_MICROTOUCH 0x30

/* The board's line to its slave microcontroller, a port of class SERIO_RS232. */
#define SERIO_IRCON 0x30

#define SERIO_ID    0xff00UL
#define SERIO_EXTRA 0xff0000UL

#endif
