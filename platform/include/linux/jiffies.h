#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <asm/param.h>

/* The tick counter: advanced by the timer interrupt, HZ times a second. */
extern "C" volatile unsigned long jiffies;

#define time_after(a, b)    ((long)(b) - (long)(a) < 0)
#define time_before(a, b)   time_after(b, a)
#define time_after_eq(a, b) ((long)(a) - (long)(b) >= 0)

#endif
