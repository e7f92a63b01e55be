/* What the files of the platform half share among themselves. */
#ifndef MICOM_PLATFORM_INTERNAL_H
#define MICOM_PLATFORM_INTERNAL_H

#include <linux/list.h>
#include <linux/stddef.h>

#include <micom-room.h>

#include "glue.h"

/*
 * Fails the build unless a platform record's room is the kernel's record
 * of it as the build measured it (micom-room.h): its size, and an offset
 * and alignment of the kernel record's alignment.
 */
#define ROOM_HOLDS(type, kind)                                                                               \
	static_assert(sizeof(((type *)nullptr)->impl) == LK_##kind##_WORDS * sizeof(unsigned long) &&        \
	                      offsetof(type, impl) % LK_##kind##_ALIGN == 0 &&                               \
	                      alignof(type) % LK_##kind##_ALIGN == 0,                                        \
	              "the room of " #type " is not the kernel's record")

#define container_of(ptr, type, member)                                                                      \
	reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member))

/*
 * List links, in the order that lets a reader in an interrupt see either the
 * list before or the list after: the link that makes an entry reachable is
 * stored last.
 */
static inline void list_link(struct list_head *entry, struct list_head *head)
{
	entry->next = head->next;
	entry->prev = head;
	head->next->prev = entry;
	__asm__ __volatile__("" ::: "memory");
	head->next = entry;
}

static inline void list_unlink(struct list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	INIT_LIST_HEAD(entry);
}

/*
 * The glue's ways into module code, each of which the module's processor
 * serialises. A build may leave some out (MICOM_UNSERIALISED=read,interrupt
 * names them, =y leaves out all), to show what the processor keeps from
 * happening at each.
 */
enum cpu_entry {
	CPU_READ,    /* a /proc read handler */
	CPU_WRITE,   /* a /proc write handler */
	CPU_OPEN,    /* a /proc open's reference, taken under the proc lock */
	CPU_CONNECT, /* the serio driver's connect, disconnect, reconnect and cleanup */
	CPU_DISCONNECT,
	CPU_RECONNECT,
	CPU_CLEANUP,
	CPU_INTERRUPT, /* the port's receive path, and its write wake-up */
	CPU_TIMER,     /* a timer's expiry */
	CPU_RECHECK,   /* the expiry's look at whether its timer was stopped or armed again meanwhile */
	CPU_INPUT,     /* the input device's event, open and close functions */
	CPU_INIT,      /* module init and exit */
	CPU_EXIT,
	CPU_IO, /* the debugfs read of the register accesses */
};

#ifndef MICOM_UNSERIALISED_ENTRIES
#ifdef MICOM_UNSERIALISED
#define MICOM_UNSERIALISED_ENTRIES (~0u)
#else
#define MICOM_UNSERIALISED_ENTRIES 0u
#endif
#endif

constexpr bool cpu_serialised(enum cpu_entry entry)
{
	return !(MICOM_UNSERIALISED_ENTRIES & (1u << entry));
}

/*
 * Where an entry point that the build leaves out has its window, the few
 * instructions in which what the processor keeps apart can meet, the CPU
 * stops for a while, as a virtual machine's CPU stops when its host runs
 * something else there: the window is then wide enough to be met. A
 * build that serialises the entry point has no window there, and no stop.
 * The lengths: an expiry's, long enough for a reader whose wait a signal
 * ended to leave the file and for the next reader to mark its own wait,
 * short of the two ticks that a charger read waits (8 ms at 250 Hz); a
 * file's, between its creation and its handlers, long enough for the
 * readers, which try a file that is not there every millisecond, to come
 * in and reach the handlers behind the process lock: a bind makes seven
 * files, a module init one.
 */
constexpr unsigned int CPU_WINDOW_EXPIRY = 2000; /* microseconds */
constexpr unsigned int CPU_WINDOW_BIND = 5000;
constexpr unsigned int CPU_WINDOW_INIT = 20000;
constexpr unsigned int CPU_WINDOW_UNBIND = 20000;

static inline void cpu_window(enum cpu_entry entry, unsigned int microseconds)
{
	if (!cpu_serialised(entry))
		lk_cpu_stall(microseconds);
}

/*
 * The module's one processor (cpu.cpp). Every entry into module code from
 * a process runs between cpu_enter_process and cpu_leave_process, every
 * entry from the receive path or a timer between cpu_enter_irq and
 * cpu_leave_irq. A platform call that may sleep runs between
 * cpu_sleepable_begin and cpu_sleepable_end (others' interrupts may run
 * module code meanwhile); schedule() and a user copy run between
 * cpu_yield_begin and cpu_yield_end (other processes may, too).
 */
void cpu_enter_process(enum cpu_entry entry);
void cpu_leave_process(enum cpu_entry entry);
void cpu_enter_irq(enum cpu_entry entry);
void cpu_leave_irq(enum cpu_entry entry);
bool cpu_sleepable_begin(void);
void cpu_sleepable_end(bool released);

struct cpu_yield {
	int depth;
	bool running;
};
struct cpu_yield cpu_yield_begin(void);
void cpu_yield_end(struct cpu_yield y);

/*
 * The kernel's input core hands events on at a synchronisation event. Events
 * that the module reports from a port's receive interrupt are synchronised
 * when the interrupt returns, others at once.
 */
void input_interrupt_enter(void);
void input_interrupt_exit(void);

#ifdef MICOM_DISCONNECT_WINDOW
/*
 * The unbind's window (window.cpp), in a build that leaves the unbind out:
 * the unbind of port, from before the driver's disconnect until its port is
 * let go, and the stop of a process that comes to a window of it.
 */
struct serio;
void cpu_unbind_begin(struct serio *port);
void cpu_unbind_end(void);
void cpu_unbind_stop(const struct serio *port);
/* Whether the calling process runs module code inside the processor (cpu.cpp). */
bool cpu_running_here(void);
#endif

/* Module unload: stops every timer the module set up (timers.cpp). */
void timers_shutdown(void);
/* Module unload: removes the files whose removal waited for their callers (procfs.cpp). */
void proc_shutdown(void);

#endif
