/*
 * Sets the tick rate: 100 ticks a second, 10 ms each.
 */
#ifndef _ASM_PARAM_H
#define _ASM_PARAM_H

#define HZ 100

#endif
