/*
 * Included before nolibc: the system calls that nolibc would rather use
 * but that Linux 2.6.11 lacks (its last on MIPS o32 is 4000 + 281), hidden,
 * so that nolibc falls back to the ones of 2.6.11's time (open, mkdir,
 * dup2, select, ...).
 */
#include <asm/unistd.h>

#undef __NR_dup3
#undef __NR_fchmodat
#undef __NR_fchownat
#undef __NR_linkat
#undef __NR_mkdirat
#undef __NR_mknodat
#undef __NR_newfstatat
#undef __NR_openat
#undef __NR_ppoll
#undef __NR_pselect6
#undef __NR_symlinkat
#undef __NR_unlinkat
