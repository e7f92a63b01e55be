#include <linux/input.h>
#include <linux/wait.h>

#include "link/device.h"
#include "link/frame.h"
#include "link/status.h"

struct ircon_device __ircon;

s32 ispoweroff;
s32 power_source;
u32 lockcode_state;
u8 lockcode_pos;
u8 lockcode_buf[IRCON_LOCKCODE_SIZE];

/* Remote key bytes 0x1D to 0x30 index the key map. */
constexpr u8 IRCON_FIRST_KEY = 0x1D;

constexpr u8 KEELOQ_CODE_FOLLOWS = 0x00;
constexpr u8 KEELOQ_NO_CODE = 0xFF;

/* The parameter bytes of the reports that set the power state. */
constexpr s8 CHECK_OFF = 0x01; /* 0xE0, second byte */
constexpr s8 POWER_OFF = 0x01; /* 0xA2, first byte */
constexpr s8 KEY_OFF = 0x02;   /* 0x2A, first byte */
constexpr s8 KEY2_NAVI = 0x30; /* 0x2B, second byte */

static void ircon_report_key(struct ircon_device *dev, u8 key)
{
	const u8 index = u8(key - IRCON_FIRST_KEY);

	if (index >= IRCON_KEYS)
		return;

	const int code = dev->keymap[index];
	input_event(&dev->input_device, EV_KEY, code, 1);
	input_event(&dev->input_device, EV_KEY, code, 0);
}

static void ircon_keeloq_status(u8 status)
{
	lockcode_buf[0] = status;
	if (status == KEELOQ_NO_CODE) {
		lockcode_pos = IRCON_LOCKCODE_SIZE;
		lockcode_state = IRCON_LOCKCODE_IDLE;
		micom_wake_readers();
	} else if (status == KEELOQ_CODE_FOLLOWS) {
		lockcode_pos = 1;
		lockcode_state = IRCON_LOCKCODE_CAPTURING;
	}
}

/* A valid frame: the first rule that matches takes it. */
static void ircon_dispatch(struct ircon_device *dev, s8 code, s8 p1, s8 p2)
{
	if (code == IRCON_CODE_CHECK && p2 == CHECK_OFF)
		ispoweroff = IRCON_POWER_OFF;
	else if (code == IRCON_CODE_POWER && p1 == POWER_OFF)
		ispoweroff = IRCON_POWER_OFF;
	else if (code == IRCON_CODE_KEY && p1 == KEY_OFF)
		ispoweroff = IRCON_POWER_OFF;
	else if (code == IRCON_CODE_KEY2 && p2 == KEY2_NAVI)
		ispoweroff = IRCON_POWER_NAVI;
	else if (code == IRCON_CODE_KEELOQ)
		ircon_keeloq_status(u8(p2));
	else if (code == IRCON_CODE_SOURCE) {
		power_source = p2;
		micom_wake_readers();
	} else if (code == IRCON_CODE_KEY || code == IRCON_CODE_KEY2)
		ircon_report_key(dev, u8(p2));
	else
		ircon_put_status(code, p2);
}

/* The capture is complete: the reader may go on. Rare, so kept out of line. */
static __near __attribute__((noinline)) irqreturn_t ircon_capture_done(void)
{
	lockcode_state = IRCON_LOCKCODE_IDLE;
	micom_wake_readers();
	return IRQ_HANDLED;
}

/* Six bytes with head and tail in place: the window empties, right sum or not. */
static __near __attribute__((noinline)) irqreturn_t ircon_frame(struct ircon_device *dev, const u8 *window)
{
	dev->rx_count = 0;
	if (window[4] == frame_sum(window[1], window[2], window[3]))
		ircon_dispatch(dev, s8(window[1]), s8(window[2]), s8(window[3]));
	return IRQ_HANDLED;
}

/*
 * Runs in the port's receive interrupt, once per byte. While a lock code is
 * being captured the bytes are raw code bytes, not frames, so framing waits.
 * Otherwise the window slides by one byte until a head and a tail six bytes
 * apart line up. This runs for every byte the slave sends: the common paths
 * make no call, and the rare ones end in one, so no stack frame is needed.
 */
irqreturn_t ircon_interrupt(struct serio *port, unsigned char data, unsigned int flags, struct pt_regs *regs)
{
	(void)flags;
	(void)regs;

	if (lockcode_state == IRCON_LOCKCODE_CAPTURING) {
		/* A capture runs at positions 1 to 9: the last one ends it. */
		const u8 pos = lockcode_pos;
		if (pos >= IRCON_LOCKCODE_SIZE - 1) {
			lockcode_buf[IRCON_LOCKCODE_SIZE - 1] = data;
			lockcode_pos = IRCON_LOCKCODE_SIZE;
			return ircon_capture_done();
		}
		lockcode_pos = u8(pos + 1);
		lockcode_buf[pos] = data;
		return IRQ_HANDLED;
	}

	struct ircon_device *dev = static_cast<struct ircon_device *>(port->private_);
	u8 *window = dev->rx_window_ptr;
	const u32 count = dev->rx_count;

	window[count] = data;
	if (count + 1 < IRCON_FRAME_SIZE) {
		dev->rx_count = count + 1;
		return IRQ_HANDLED;
	}

	if (window[0] == IRCON_HEAD && window[5] == IRCON_TAIL)
		return ircon_frame(dev, window);

	/* The oldest byte drops out: an overlapping move of five bytes towards the start. */
	window[0] = window[1];
	window[1] = window[2];
	window[2] = window[3];
	window[3] = window[4];
	window[4] = window[5];
	dev->rx_count = IRCON_FRAME_SIZE - 1;
	return IRQ_HANDLED;
}
