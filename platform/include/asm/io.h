#ifndef _ASM_IO_H
#define _ASM_IO_H

#include <linux/types.h>

/* I/O port accesses reach the board's registers at mips_io_port_base + port. */
extern "C" {
extern const unsigned long mips_io_port_base;
#ifndef MICOM_BOARD_KERNEL
__near unsigned int inl(unsigned long port);
__near void outl(unsigned int value, unsigned long port);
#endif
}

#ifdef MICOM_BOARD_KERNEL
/* As the board's own kernel has them: one 32-bit load or store each, in line. */
static inline unsigned int inl(unsigned long port)
{
	return *(const volatile u32 *)(mips_io_port_base + port);
}

static inline void outl(unsigned int value, unsigned long port)
{
	*(volatile u32 *)(mips_io_port_base + port) = value;
}
#endif

#endif
