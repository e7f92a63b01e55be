/*
 * Describes an input device to the input core and carries its events there. A driver fills in an
 * input_dev, calls init_input_dev, marks in evbit and in the bitmap of each event type what the
 * device can send, and then registers it. From then on it sends events through input_event, or
 * through the helpers for keys and packet ends, while the core reaches the driver through the
 * callbacks in the record. The event and key numbers serve both as arguments of input_event and as
 * bit numbers in those bitmaps.
 */
#ifndef _LINUX_INPUT_H
#define _LINUX_INPUT_H

#include <asm/bitops.h>
#include <linux/list.h>
#include <linux/types.h>

/* Event types. */
#define EV_SYN       0x00
/* Its codes are the KEY_ values below, declared in keybit. */
#define EV_KEY       0x01
#define EV_REL       0x02
#define EV_ABS       0x03
#define EV_MSC       0x04
/* LED and sound events mostly travel towards the device, through its event callback. The unnamed
   types 0x05 to 0x10 still have their bits in evbit. */
#define EV_LED       0x11
#define EV_SND       0x12
#define EV_REP       0x14
#define EV_FF        0x15
#define EV_PWR       0x16
#define EV_FF_STATUS 0x17
/* The highest type number, not a count of types. */
#define EV_MAX       0x1f

/* Bus types. */
#define BUS_PCI       0x01
#define BUS_ISAPNP    0x02
#define BUS_USB       0x03
#define BUS_HIL       0x04
#define BUS_BLUETOOTH 0x05
#define BUS_ISA       0x10
#define BUS_I8042     0x11
#define BUS_XTKBD     0x12
/* For a device on a serial line; the BUS_ values go into input_id.bustype. */
#define BUS_RS232     0x13
#define BUS_GAMEPORT  0x14
#define BUS_PARPORT   0x15
#define BUS_AMIGA     0x16
#define BUS_ADB       0x17
#define BUS_I2C       0x18
#define BUS_HOST      0x19

/* Key codes. */
#define KEY_RESERVED         0
/* The main block is numbered along the keyboard's rows, not by character: KEY_Q is 16 and KEY_W
   17, so a code cannot be computed from a letter. */
#define KEY_ESC              1
#define KEY_1                2
#define KEY_2                3
#define KEY_3                4
#define KEY_4                5
#define KEY_5                6
#define KEY_6                7
#define KEY_7                8
#define KEY_8                9
#define KEY_9                10
/* Zero follows nine, as on the keyboard: digits 1 to 9 have the code digit + 1, but 0 has 11, not
   1. */
#define KEY_0                11
#define KEY_MINUS            12
#define KEY_EQUAL            13
#define KEY_BACKSPACE        14
#define KEY_TAB              15
#define KEY_Q                16
#define KEY_W                17
#define KEY_E                18
#define KEY_R                19
#define KEY_T                20
#define KEY_Y                21
#define KEY_U                22
#define KEY_I                23
#define KEY_O                24
#define KEY_P                25
#define KEY_LEFTBRACE        26
#define KEY_RIGHTBRACE       27
#define KEY_ENTER            28
#define KEY_LEFTCTRL         29
#define KEY_A                30
#define KEY_S                31
#define KEY_D                32
#define KEY_F                33
#define KEY_G                34
#define KEY_H                35
#define KEY_J                36
#define KEY_K                37
#define KEY_L                38
#define KEY_SEMICOLON        39
#define KEY_APOSTROPHE       40
#define KEY_GRAVE            41
#define KEY_LEFTSHIFT        42
#define KEY_BACKSLASH        43
#define KEY_Z                44
#define KEY_X                45
#define KEY_C                46
#define KEY_V                47
#define KEY_B                48
#define KEY_N                49
#define KEY_M                50
#define KEY_COMMA            51
#define KEY_DOT              52
#define KEY_SLASH            53
#define KEY_RIGHTSHIFT       54
#define KEY_KPASTERISK       55
#define KEY_LEFTALT          56
#define KEY_SPACE            57
#define KEY_CAPSLOCK         58
/* The function keys lie in three runs: F1 to F10 at 59 to 68, F11 and F12 at 87 and 88, F13 to F24
   at 183 to 194. */
#define KEY_F1               59
#define KEY_F2               60
#define KEY_F3               61
#define KEY_F4               62
#define KEY_F5               63
#define KEY_F6               64
#define KEY_F7               65
#define KEY_F8               66
#define KEY_F9               67
#define KEY_F10              68
#define KEY_NUMLOCK          69
#define KEY_SCROLLLOCK       70
/* The keypad is numbered row by row from the top, so 7 comes before 1, and minus and plus close
   the first two rows. */
#define KEY_KP7              71
#define KEY_KP8              72
#define KEY_KP9              73
#define KEY_KPMINUS          74
#define KEY_KP4              75
#define KEY_KP5              76
#define KEY_KP6              77
#define KEY_KPPLUS           78
#define KEY_KP1              79
#define KEY_KP2              80
#define KEY_KP3              81
#define KEY_KP0              82
#define KEY_KPDOT            83
/* Code 84 has no name here, so the numbers are not contiguous. */
#define KEY_ZENKAKUHANKAKU   85
#define KEY_102ND            86
#define KEY_F11              87
#define KEY_F12              88
#define KEY_RO               89
#define KEY_KATAKANA         90
#define KEY_HIRAGANA         91
#define KEY_HENKAN           92
#define KEY_KATAKANAHIRAGANA 93
#define KEY_MUHENKAN         94
#define KEY_KPJPCOMMA        95
#define KEY_KPENTER          96
#define KEY_RIGHTCTRL        97
#define KEY_KPSLASH          98
#define KEY_SYSRQ            99
#define KEY_RIGHTALT         100
#define KEY_LINEFEED         101
#define KEY_HOME             102
#define KEY_UP               103
#define KEY_PAGEUP           104
#define KEY_LEFT             105
#define KEY_RIGHT            106
#define KEY_END              107
#define KEY_DOWN             108
#define KEY_PAGEDOWN         109
#define KEY_INSERT           110
#define KEY_DELETE           111
#define KEY_MACRO            112
#define KEY_MUTE             113
#define KEY_VOLUMEDOWN       114
#define KEY_VOLUMEUP         115
#define KEY_POWER            116
#define KEY_KPEQUAL          117
#define KEY_KPPLUSMINUS      118
#define KEY_PAUSE            119
#define KEY_SCALE            120
#define KEY_KPCOMMA          121
#define KEY_HANGEUL          122
#define KEY_HANJA            123
#define KEY_YEN              124
#define KEY_LEFTMETA         125
#define KEY_RIGHTMETA        126
#define KEY_COMPOSE          127
#define KEY_STOP             128
#define KEY_AGAIN            129
#define KEY_PROPS            130
#define KEY_UNDO             131
#define KEY_FRONT            132
#define KEY_COPY             133
#define KEY_OPEN             134
#define KEY_PASTE            135
#define KEY_FIND             136
#define KEY_CUT              137
#define KEY_HELP             138
#define KEY_MENU             139
#define KEY_CALC             140
#define KEY_SETUP            141
#define KEY_SLEEP            142
#define KEY_WAKEUP           143
#define KEY_FILE             144
#define KEY_SENDFILE         145
#define KEY_DELETEFILE       146
#define KEY_XFER             147
#define KEY_PROG1            148
#define KEY_PROG2            149
#define KEY_WWW              150
#define KEY_MSDOS            151
#define KEY_COFFEE           152
#define KEY_ROTATE_DISPLAY   153
#define KEY_CYCLEWINDOWS     154
#define KEY_MAIL             155
#define KEY_BOOKMARKS        156
#define KEY_COMPUTER         157
#define KEY_BACK             158
#define KEY_FORWARD          159
#define KEY_CLOSECD          160
#define KEY_EJECTCD          161
#define KEY_EJECTCLOSECD     162
#define KEY_NEXTSONG         163
#define KEY_PLAYPAUSE        164
#define KEY_PREVIOUSSONG     165
#define KEY_STOPCD           166
#define KEY_RECORD           167
#define KEY_REWIND           168
#define KEY_PHONE            169
#define KEY_ISO              170
#define KEY_CONFIG           171
#define KEY_HOMEPAGE         172
#define KEY_REFRESH          173
#define KEY_EXIT             174
#define KEY_MOVE             175
#define KEY_EDIT             176
#define KEY_SCROLLUP         177
#define KEY_SCROLLDOWN       178
#define KEY_KPLEFTPAREN      179
#define KEY_KPRIGHTPAREN     180
#define KEY_NEW              181
#define KEY_REDO             182
#define KEY_F13              183
#define KEY_F14              184
#define KEY_F15              185
#define KEY_F16              186
#define KEY_F17              187
#define KEY_F18              188
#define KEY_F19              189
#define KEY_F20              190
#define KEY_F21              191
#define KEY_F22              192
#define KEY_F23              193
#define KEY_F24              194
/* Numbering resumes at 200; 195 to 199 have no name here. */
#define KEY_PLAYCD           200
#define KEY_PAUSECD          201
/* Not next to KEY_PROG2, which is 149. */
#define KEY_PROG3            202
#define KEY_PROG4            203
#define KEY_ALL_APPLICATIONS 204
#define KEY_SUSPEND          205
#define KEY_CLOSE            206
#define KEY_PLAY             207
#define KEY_FASTFORWARD      208
#define KEY_BASSBOOST        209
#define KEY_PRINT            210
#define KEY_HP               211
#define KEY_CAMERA           212
#define KEY_SOUND            213
#define KEY_QUESTION         214
#define KEY_EMAIL            215
#define KEY_CHAT             216
#define KEY_SEARCH           217
#define KEY_CONNECT          218
#define KEY_FINANCE          219
#define KEY_SPORT            220
#define KEY_SHOP             221
#define KEY_ALTERASE         222
#define KEY_CANCEL           223
#define KEY_BRIGHTNESSDOWN   224
#define KEY_BRIGHTNESSUP     225
#define KEY_MEDIA            226
#define KEY_SWITCHVIDEOMODE  227
#define KEY_KBDILLUMTOGGLE   228
#define KEY_KBDILLUMDOWN     229
#define KEY_KBDILLUMUP       230
#define KEY_SEND             231
#define KEY_REPLY            232
#define KEY_FORWARDMAIL      233
#define KEY_SAVE             234
#define KEY_DOCUMENTS        235
#define KEY_BATTERY          236
#define KEY_BLUETOOTH        237
#define KEY_WLAN             238
#define KEY_UWB              239
/* An ordinary code with a bit of its own in keybit, which a device must set before it can send
   this code. */
#define KEY_UNKNOWN          240
#define KEY_VIDEO_NEXT       241
#define KEY_VIDEO_PREV       242
#define KEY_BRIGHTNESS_CYCLE 243
#define KEY_BRIGHTNESS_AUTO  244
#define KEY_DISPLAY_OFF      245
#define KEY_WWAN             246
#define KEY_RFKILL           247
#define KEY_MICMUTE          248
/* Sizes keybit well beyond the last named code, 248. A larger number must not go to set_bit on
   keybit: bit 512 would land past the end of the array. */
#define KEY_MAX              0x1ff

/* These limits size the bitmaps in input_dev, so a change can move the fields after them, and
   every module that shares the record must be rebuilt. */
#define ABS_MAX 0x3f
#define REL_MAX 0x0f
#define MSC_MAX 0x07
#define LED_MAX 0x0f
#define SND_MAX 0x07
#define FF_MAX  0x7f

/* Longs needed for x bits, rounded up. The bitmaps pass a highest number instead of a count, which
   fits because each is one less than a power of two: with 64-bit longs, NBITS(0x1ff) is 510 / 64 +
   1 = 8 longs, or 512 bits, enough for code 511. A limit of 64 would give one long and leave no
   room for bit 64. */
#define NBITS(x) ((((x)-1) / BITS_PER_LONG) + 1)

/* Identity by which handlers and user space can tell devices apart. */
struct input_id {
	u16 bustype;
	u16 vendor;
	u16 product;
	u16 version;
};

/* An input device: its identity, the events it can send and its key table. */
struct input_dev {
	/* The driver's own state, which its callbacks can find again through dev. The underscore is
	   needed because private is a C++ keyword. */
	void *private_;

	/* Pointers to strings kept elsewhere, which must live as long as the device is registered. */
	char *name;
	char *phys;
	char *uniq;
	struct input_id id;

	/* An event needs its type's bit here and its code's bit in the type's own bitmap, or the core
	   drops it. For KEY_POWER that is EV_KEY here and bit 116 in keybit, which with 64-bit longs
	   is bit 52 of word 1. */
	unsigned long evbit[NBITS(EV_MAX)];
	unsigned long keybit[NBITS(KEY_MAX)];
	unsigned long relbit[NBITS(REL_MAX)];
	unsigned long absbit[NBITS(ABS_MAX)];
	unsigned long mscbit[NBITS(MSC_MAX)];
	unsigned long ledbit[NBITS(LED_MAX)];
	unsigned long sndbit[NBITS(SND_MAX)];
	unsigned long ffbit[NBITS(FF_MAX)];

	/* Number of entries in the table at keycode; keycodesize is the size of one entry in bytes and
	   must match its type, 2 for a table of u16. */
	unsigned int keycodemax;
	unsigned int keycodesize;
	void *keycode;

	int (*open)(struct input_dev *dev);
	void (*close)(struct input_dev *dev);
	/* Runs opposite to input_event: the core hands the driver an event to act on, such as an LED
	   change. */
	int (*event)(struct input_dev *dev, unsigned int type, unsigned int code, int value);

	/* A list head for the handles attached to this device, whereas node is the device's own link
	   in a list. */
	struct list_head h_list;
	struct list_head node;
};

/* Prepares the device's lists before it is registered. */
static inline void init_input_dev(struct input_dev *dev)
{
	/* An empty head points to itself; adding to a zeroed one would write through a null pointer. */
	INIT_LIST_HEAD(&dev->h_list);
	INIT_LIST_HEAD(&dev->node);
}

extern "C" {
/* The core links the record itself, so dev must stay in place until it is unregistered. Set the
   capability bits first, as handlers are matched against them here. With no return value, a caller
   cannot learn of a failure. */
void input_register_device(struct input_dev *dev);
void input_unregister_device(struct input_dev *dev);
void input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value);
}

static inline void input_report_key(struct input_dev *dev, unsigned int code, int value)
{
	/* The !! turns any nonzero value, such as a masked 0x80, into 1 for pressed. A raw 2 would
	   mean autorepeat. */
	input_event(dev, EV_KEY, code, !!value);
}

/* Ends a packet: readers take the events since the last sync as one change, so call it after the
   reports that belong together. */
static inline void input_sync(struct input_dev *dev)
{
	input_event(dev, EV_SYN, 0, 0);
}

#endif
