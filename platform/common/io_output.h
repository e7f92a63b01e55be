/*
 * The board's output register (the general-purpose I/O block's word at
 * 0xB1700008) takes bits 31..16 of a written word as the write mask of its
 * bits 15..0: only the low bits whose mask bit is set change. Plain C with
 * nothing included, for the kernel glue's register block and the board's.
 */
#ifndef MICOM_IO_OUTPUT_H
#define MICOM_IO_OUTPUT_H

/* What the output register holds after value is written over old. */
static inline unsigned int io_output_write(unsigned int old, unsigned int value)
{
	const unsigned int mask = value >> 16;

	return (old & ~mask) | (value & mask);
}

#endif
