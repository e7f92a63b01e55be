/*
 * The board's I/O registers. Built for the board (MICOM_BOARD), inl and
 * outl reach them through the kernel's port accessors. Anywhere else an
 * in-memory block stands in for them, so that the USB host file can be used
 * without touching the machine's own hardware: registers read 0 until
 * written, and the output register takes bits 31..16 of a written word as
 * the write mask of bits 15..0, as the board's does. Every access is logged,
 * in order, for the kernel half's debugfs file.
 */
#include <asm/io.h>
#include <linux/kernel.h>

#include "internal.h"
#include "io_output.h"

#ifdef MICOM_BOARD

extern "C" unsigned int inl(unsigned long port)
{
	return lk_inl(port);
}

extern "C" void outl(unsigned int value, unsigned long port)
{
	lk_outl(value, port);
}

#else

constexpr unsigned long IO_OUTPUT = 0xB1700008;
constexpr int IO_REGISTERS = 16;
constexpr int IO_LOG_SIZE = 64;

struct io_register {
	unsigned long port;
	u32 value;
	bool used;
};

struct io_access {
	bool write;
	unsigned long port;
	u32 value;
};

/* Registers beyond the block's room read 0 and keep nothing. */
static struct io_register io_registers[IO_REGISTERS];

static struct io_access io_log[IO_LOG_SIZE];
static int io_logged;
static unsigned int io_unlogged;

static struct io_register *io_register_at(unsigned long port)
{
	for (struct io_register &reg : io_registers) {
		if (reg.used && reg.port == port)
			return &reg;
	}
	for (struct io_register &reg : io_registers) {
		if (!reg.used) {
			reg = { port, 0, true };
			return &reg;
		}
	}
	return nullptr;
}

static void io_note(bool write, unsigned long port, u32 value)
{
	if (io_logged == IO_LOG_SIZE) {
		io_unlogged++;
		return;
	}
	io_log[io_logged++] = { write, port, value };
}

extern "C" unsigned int inl(unsigned long port)
{
	const struct io_register *reg = io_register_at(port);
	const u32 value = reg ? reg->value : 0;

	io_note(false, port, value);
	return value;
}

extern "C" void outl(unsigned int value, unsigned long port)
{
	io_note(true, port, value);
	struct io_register *reg = io_register_at(port);
	if (!reg)
		return;
	if (port == IO_OUTPUT) {
		reg->value = io_output_write(reg->value, value);
		return;
	}
	reg->value = value;
}

/*
 * One line an access, "outl B1700008 01000100"; a last line counts what did
 * not fit. The debugfs reader's process, in the module's processor: the
 * module's accesses come from its handlers, its receive path and its timers.
 */
unsigned long pl_io_log_take(char *text, unsigned long size)
{
	constexpr unsigned long LINE = 32;
	unsigned long len = 0;

	cpu_enter_process(CPU_IO);

	for (int i = 0; i < io_logged && len + 2 * LINE <= size; i++) {
		const struct io_access &a = io_log[i];
		len += sprintf(text + len, "%s %08lX %08X\n", a.write ? "outl" : "inl ", a.port, a.value);
	}
	if (io_unlogged && len + LINE <= size)
		len += sprintf(text + len, "+%u not logged\n", io_unlogged);
	io_logged = 0;
	io_unlogged = 0;
	cpu_leave_process(CPU_IO);
	return len;
}

#endif
