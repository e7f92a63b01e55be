/*
 * strlcpy as lib/string.c has it, for both kernels underneath the module:
 * the C library has none, and the kernel no longer exports it from 6.8 on.
 * Copies at most size - 1 bytes, always terminates when size is not 0, and
 * returns strlen(src).
 */
#include <linux/string.h>

extern "C" size_t strlcpy(char *dest, const char *src, size_t size)
{
	const size_t len = strlen(src);

	if (size) {
		const size_t n = len >= size ? size - 1 : len;
		memcpy(dest, src, n);
		dest[n] = '\0';
	}
	return len;
}
