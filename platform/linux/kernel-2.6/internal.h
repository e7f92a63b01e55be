/* What the files of the 2.6 kernel half share among themselves. */
#ifndef MICOM_KERNEL_26_INTERNAL_H
#define MICOM_KERNEL_26_INTERNAL_H

#include "../kernel/internal.h"

#endif
