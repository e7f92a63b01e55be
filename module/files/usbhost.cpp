#include <asm/io.h>
#include <asm/uaccess.h>
#include <linux/kernel.h>

#include "files/files.h"

/* The board's general-purpose I/O registers that the USB host line uses. */
constexpr unsigned long USBLED_OUTPUT = 0xB1700008; /* bit 8 the line, bits 31..16 a write mask */
constexpr unsigned long USBLED_SET = 0xB1700000;
constexpr unsigned long USBLED_CLEAR = 0xB1700010;
constexpr unsigned long USBLED_FUNC = 0xB1700014;
constexpr unsigned long USBLED_PINFUNC = 0xB190002C;

constexpr u32 USBLED_LINE = 1u << 8;
constexpr u32 USBLED_LINE_MASK = 1u << 24;
constexpr u32 USBLED_ON = USBLED_LINE_MASK | USBLED_LINE;
constexpr u32 USBLED_OFF = USBLED_LINE_MASK;

/* The bits of the other registers that a write prepares. */
constexpr u32 USBLED_PIN_GPIO = 1u << 15; /* in USBLED_PINFUNC, cleared */
constexpr u32 USBLED_PIN_13 = 1u << 13;   /* in USBLED_SET and USBLED_CLEAR, cleared */
constexpr u32 USBLED_FUNC_KEEP = 1u << 1; /* in USBLED_FUNC, kept; the other bits cleared */
constexpr u32 USBLED_FUNC_ON = 1u << 0;   /* in USBLED_FUNC, then set */

/* The read-modify-write steps that prepare the pins, in order: each reads its register anew. */
/* clang-format off */
static const struct {
	unsigned long reg;
	u32 clear, set;
} usbled_steps[] = {
	{ USBLED_PINFUNC, USBLED_PIN_GPIO, 0 },
	{ USBLED_SET, USBLED_PIN_13, 0 },
	{ USBLED_CLEAR, USBLED_PIN_13, 0 },
	{ USBLED_SET, 0, USBLED_LINE },
	{ USBLED_CLEAR, USBLED_LINE, 0 },
};
/* clang-format on */

__cold int usbled_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;
	(void)data;

	if (off != 0)
		return 0;
	if (inl(USBLED_OUTPUT) & USBLED_ON)
		return sprintf(page, "1:ON\n");
	return sprintf(page, "0:OFF\n");
}

/*
 * Prepares the registers the same way on every write, then sets the line:
 * off for a first byte '0', on for any other. A write without a first byte
 * leaves the registers alone.
 */
__cold int usbled_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;
	(void)data;

	char first;
	if (count == 0 || copy_from_user(&first, buffer, 1) != 0)
		return int(count);

	for (const auto &step : usbled_steps)
		outl((inl(step.reg) & ~step.clear) | step.set, step.reg);

	const u32 func = inl(USBLED_FUNC) & USBLED_FUNC_KEEP;
	outl(func, USBLED_FUNC);
	outl(func | USBLED_FUNC_ON, USBLED_FUNC);

	outl(first == '0' ? USBLED_OFF : USBLED_ON, USBLED_OUTPUT);
	return int(count);
}
