// The module's static records laid out from their field lists, with the
// platform's own types, for the board's compiler: scripts/bench compiles
// this file as it compiles the module for mipsel and reads the sizes of
// these objects (nm -S) beside those of the module's own. A difference is
// a field, or padding, that the module has beyond the list.
#include <linux/input.h>
#include <linux/proc_fs.h>
#include <linux/serio.h>
#include <linux/timer.h>
#include <linux/types.h>
#include <linux/wait.h>

// One entry of the status table: name, code, value, read and write handler,
// reply state, reply timer, port.
struct listed_status_entry {
	const char *name;
	s8 code;
	s32 value;
	read_proc_t *read_handler;
	write_proc_t *write_handler;
	s32 state;
	struct timer_list timer;
	struct serio *port;
};

// The device record: receive window and its pointer and count, key map,
// input device name and physical path, input device.
struct listed_ircon_device {
	u8 rx_window[6];
	u8 *rx_window_ptr;
	u32 rx_count;
	s8 keymap[20];
	char dev_name[64];
	char dev_phys[32];
	struct input_dev input_device;
};

struct listed_status_entry listed_status_list[7];
struct listed_ircon_device listed___ircon;
wait_queue_head_t listed_micom_device_wait;
s32 listed_ispoweroff;
s32 listed_power_source;
u32 listed_lockcode_state;
u8 listed_lockcode_pos;
u8 listed_lockcode_buf[10];
