// The kernel's string helpers that the C library lacks or has with other
// semantics (strlcpy is the platform's own, platform/common); the rest
// (memcpy, strsep, sprintf, ...) come from the C library, whose behaviour
// matches the kernel's for what modules use.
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

} // extern "C"
