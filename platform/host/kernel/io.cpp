// The I/O port accesses. The register blocks behind them, the port base and
// the access log are the machine's (machine/io.cpp).
#include <asm/io.h>

#include "internal.h"

extern "C" {

unsigned int inl(unsigned long port)
{
	return host::detail::io_read(port);
}

void outl(unsigned int value, unsigned long port)
{
	host::detail::io_write(value, port);
}

} // extern "C"
