/*
 * Sets, clears and tests single bits in an array of longs; with 64-bit longs, bit 70 is bit 6 of
 * word 1.
 */
#ifndef _ASM_BITOPS_H
#define _ASM_BITOPS_H

#define BITS_PER_LONG (8 * sizeof(long))

static inline void set_bit(int nr, volatile unsigned long *addr)
{
	/* A separate load and store, so callers that share a word must keep their updates apart. */
	addr[nr / BITS_PER_LONG] = addr[nr / BITS_PER_LONG] | (1UL << (nr % BITS_PER_LONG));
}

static inline void clear_bit(int nr, volatile unsigned long *addr)
{
	addr[nr / BITS_PER_LONG] = addr[nr / BITS_PER_LONG] & ~(1UL << (nr % BITS_PER_LONG));
}

static inline int test_bit(int nr, const volatile unsigned long *addr)
{
	return (addr[nr / BITS_PER_LONG] >> (nr % BITS_PER_LONG)) & 1UL;
}

#endif
