/*
 * Linux 2.6 on MIPS has strcmp only in line (asm/string.h), and exports it
 * to no module; the platform half calls the kernel's, so the module brings
 * its own. Nothing here includes the kernel's string.h, whose inline
 * definition would clash with this one.
 */
int strcmp(const char *a, const char *b);

int strcmp(const char *a, const char *b)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;

	while (*p && *p == *q) {
		p++;
		q++;
	}
	return *p - *q;
}
