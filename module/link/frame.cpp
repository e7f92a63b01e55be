#include "link/frame.h"

/*
 * Runs in the process that reads or writes a file. The six bytes go out one
 * serio_write each, which looks the port's write operation up anew; a byte
 * that the port refuses or cannot take is not retried. An entry whose port
 * has been unbound has none: nothing goes out.
 */
void ircon_send_packet(struct serio *port, s8 code, s8 p1, s8 p2)
{
	if (!port)
		return;

	const u8 frame[IRCON_FRAME_SIZE] = { IRCON_HEAD, u8(code), u8(p1), u8(p2), frame_sum(code, p1, p2),
		                             IRCON_TAIL };

	for (u32 i = 0; i < IRCON_FRAME_SIZE; i++)
		serio_write(port, frame[i]);
}
