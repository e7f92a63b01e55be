#ifndef _ASM_IO_H
#define _ASM_IO_H

#include <linux/types.h>

/* I/O port accesses reach the board's registers at mips_io_port_base + port. */
extern "C" {
extern const unsigned long mips_io_port_base;
unsigned int inl(unsigned long port);
void outl(unsigned int value, unsigned long port);
}

#endif
