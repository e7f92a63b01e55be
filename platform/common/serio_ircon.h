/*
 * The serio id of the slave's serial line, the port that the micom module's
 * driver "ircon" binds: an RS-232 port (the type byte of the id) with
 * protocol 0x30; the line discipline that owns the line sets id and extra
 * to 0. Plain C with nothing included, for the sides of the line that do
 * not build against the platform's <linux/serio.h>: the kernel glue's table
 * of ids, the host kernel's ports, the board and the tools that attach a
 * line. The module takes the same id from <linux/serio.h> (SERIO_RS232,
 * SERIO_IRCON); the host kernel checks at build time that the two agree.
 */
#ifndef MICOM_SERIO_IRCON_H
#define MICOM_SERIO_IRCON_H

#define SERIO_IRCON_TYPE  0x02
#define SERIO_IRCON_PROTO 0x30
#define SERIO_IRCON_ID    0x00
#define SERIO_IRCON_EXTRA 0x00

#endif
