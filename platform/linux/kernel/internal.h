/* What the files of the kernel half share among themselves. */
#ifndef MICOM_KERNEL_INTERNAL_H
#define MICOM_KERNEL_INTERNAL_H

#include "../glue.h"

/* Debugfs view of the in-memory register block; nothing on the board itself. */
void lk_io_init(void);
void lk_io_exit(void);

#endif
