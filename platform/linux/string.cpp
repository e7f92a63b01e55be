/*
 * strlcpy as the board's kernel has it: the kernel no longer exports it
 * from 6.8 on. Returns the length of src; copies what fits, NUL-terminated.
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
