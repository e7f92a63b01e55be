// The kernel's string helpers that the C library lacks or has with other
// semantics; the rest (memcpy, strsep, sprintf, ...) come from the C library,
// whose behaviour matches the kernel's for what modules use.
#include <linux/kernel.h>
#include <linux/string.h>

namespace
{

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

bool is_xdigit(char c)
{
	return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned digit_value(char c)
{
	if (is_digit(c))
		return unsigned(c - '0');
	return unsigned((c >= 'a' ? c - 'a' : c - 'A') + 10);
}

} // namespace

extern "C" {

/*
 * As lib/vsprintf.c of 2.6.11: no sign and no leading blanks; base 0 picks
 * octal after a leading 0 and hexadecimal after "0x" when a hex digit
 * follows; digits are taken while they are below the base; the value wraps
 * modulo the width of unsigned long.
 */
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	unsigned long result = 0;
	if (!base) {
		base = 10;
		if (*cp == '0') {
			base = 8;
			cp++;
			if (*cp == 'x' && is_xdigit(cp[1])) {
				cp++;
				base = 16;
			}
		}
	}
	for (; is_xdigit(*cp) && digit_value(*cp) < base; ++cp)
		result = result * base + digit_value(*cp);
	if (endp)
		*endp = const_cast<char *>(cp);
	return result;
}

/* As lib/string.c: copies at most size - 1 bytes, always terminates when size is not 0, returns strlen(src).
 */
size_t strlcpy(char *dest, const char *src, size_t size)
{
	const size_t ret = strlen(src);
	if (size) {
		const size_t len = ret >= size ? size - 1 : ret;
		memcpy(dest, src, len);
		dest[len] = '\0';
	}
	return ret;
}

} // extern "C"
