// The host kernel's inside: what its files tell each other.
//
// The kernel interfaces (platform/include) and the C library cannot meet in
// one file: the platform's headers stand in for <linux/...> names that the C
// library includes itself. So the host kernel is two kinds of file:
//  - kernel files (kernel/) include platform/include and implement every
//    function it declares (but the string functions that the C library has
//    as the kernel does: memcpy, strsep, sprintf, ...): the kernel's own
//    records (timers, wait queues, procfs, serio and input cores, module
//    records, string helpers) and the calls into the machine (the process
//    calls, the user copies, port I/O); besides platform/include they
//    include only <new>, platform/common and this header;
//  - machine files (machine/) are ordinary C++ (threads, containers,
//    dlopen) and see the kernel's records only as opaque pointers.
// This header is the seam between the two, and every call across it is
// declared here and nowhere else: plain types and opaque records. A machine
// file declares nothing else of the kernel's; what it defines of the
// platform's interfaces are the two variables that the machine keeps
// (jiffies in time.cpp, mips_io_port_base in io.cpp).
#pragma once

#include <cstdint>

#include "host/stats.h"

struct task_struct;
struct timer_list;
struct serio;
struct pt_regs;
struct input_dev;
struct proc_dir_entry;
struct file;
struct module;

namespace host::detail
{

using Nanos = std::uint64_t;
using uaddr = std::uintptr_t;

// ----- cpu.cpp: tasks, the CPU baton, interrupt context, signals -----

// Wakes a task sleeping in one of the states in `mode`; 1 if it was woken.
int wake_task(task_struct *task, unsigned mode);
// Credentials of the process on the CPU (root outside any task).
unsigned current_uid();
unsigned current_gid();
// The calling context holds the CPU (scheduler thread or the running task).
bool holds_cpu();
// Code between construction and destruction runs in interrupt context.
struct IrqScope {
	IrqScope();
	~IrqScope();
	IrqScope(const IrqScope &) = delete;
	IrqScope &operator=(const IrqScope &) = delete;
};
bool in_irq();
// Stops the host with a kernel-style message (a BUG in the caller).
[[noreturn]] void bug(const char *what);
// Behind the process calls of kernel/sched.cpp: the task on the CPU (an idle
// task outside any), its state (TASK_*), its signal, and giving the CPU
// away until the task is woken.
task_struct *cpu_current();
void cpu_set_state(long state);
bool cpu_signal_pending(const task_struct *task);
void cpu_schedule();

// ----- interleave.cpp: the points of host/interleave.h -----

// Whether a hook is set: the points cost a test of this alone without one.
extern bool interleave_armed;
void interleave_point(const char *call, bool after);

// The kernel files report a point with one HOST_INTERLEAVE(name) line at the
// top of each hooked call: before it and when it is done.
struct InterleaveScope {
	const char *call;
	explicit InterleaveScope(const char *name) : call(name)
	{
		if (interleave_armed)
			interleave_point(call, false);
	}
	~InterleaveScope()
	{
		if (interleave_armed)
			interleave_point(call, true);
	}
	InterleaveScope(const InterleaveScope &) = delete;
	InterleaveScope &operator=(const InterleaveScope &) = delete;
};

// ----- reports.cpp -----

// A misuse that the kernel's debug checks report (a WARNING): printed and
// kept for host::reports::take(); the kernel goes on.
void report(const char *what);

// ----- pool.cpp: records of one size, kept for their next taker -----

// Memory that nothing may touch until it is unpoisoned again: the address
// sanitizer reports any access (nothing without the sanitizer).
void sanitizer_poison(const void *address, unsigned long size);
void sanitizer_unpoison(const void *address, unsigned long size);

struct Pool;
Pool *pool_new(unsigned long record_size);
// A record of the pool's size, its contents undefined; `fresh`, where
// given, says whether it is new (else it holds what its last taker left).
void *pool_take(Pool *pool, bool *fresh = nullptr);
void pool_give(Pool *pool, void *record);

// ----- time.cpp: the clock -----

Nanos now();
std::uint64_t current_tick(); // ticks since boot
// Orders timers and actions that fall due at the same time: each arming
// takes the next number.
std::uint64_t next_sequence();
constexpr Nanos tick_length = 10'000'000; // 1 s / HZ

// ----- timers.cpp -----

// The earliest pending timer: its time and sequence; false when none.
bool timers_next(Nanos *when, std::uint64_t *sequence);
// Runs the earliest pending timer's function in timer context.
void timers_fire_next();
void timers_reset();
int timers_pending();
// Pending timers whose record or function lies in [lo, hi): counted, or
// dropped.
int timers_armed_in(std::uintptr_t lo, std::uintptr_t hi);
int timers_forget(std::uintptr_t lo, std::uintptr_t hi);

// ----- user_memory.cpp -----

void user_memory_reset();
void user_copy_fault_reset();
// The copies between kernel and user memory, with the access check: each
// returns the number of bytes not copied. A copy in fills what it could not
// copy with zeros, and takes the fault that host::faults armed.
unsigned long user_copy_in(void *to, uaddr from, unsigned long n);
unsigned long user_copy_out(uaddr to, const void *from, unsigned long n);

// ----- io.cpp: the I/O space -----

// A 32-bit access at mips_io_port_base + port, logged; a read where no
// register block is installed finds all ones.
unsigned io_read(unsigned long port);
void io_write(unsigned value, unsigned long port);

// ----- faults.cpp: each returns whether the fault strikes now -----

bool fault_create_proc_entry();
bool fault_serio_open();
void faults_reset();

// ----- procfs.cpp -----

void procfs_reset();
// Paths are relative to /proc: "" is /proc itself, "driver/charger" a file.
int proc_open(const char *path, int flags, file **opened);
long proc_read(file *f, uaddr buffer, unsigned long count);
long proc_write(file *f, uaddr buffer, unsigned long count);
long proc_lseek(file *f, long offset);
void proc_release(file *f);
// Calls `fn` for each entry of the directory; 0, -ENOENT or -ENOTDIR.
int proc_list(const char *path, void (*fn)(void *context, const char *name, unsigned mode), void *context);
// The mode of an entry, or -ENOENT.
long proc_mode(const char *path);
struct EntryStat {
	unsigned mode = 0, uid = 0, gid = 0, nlink = 0;
};
// The mode, owner and links of an entry; 0 or -ENOENT.
int proc_stat(const char *path, EntryStat *st);
int procfs_forget(std::uintptr_t lo, std::uintptr_t hi);

// ----- serio.cpp and serio_port.cpp -----

serio *serio_port_create(std::uint32_t type, const char *name, const char *phys, void *owner);
void serio_port_destroy(serio *port);
void serio_port_set_write(serio *port, bool has_write);
bool serio_port_registered(serio *port);
const char *serio_port_driver(serio *port); // null when unbound
// The bound driver's interrupt operation; null when unbound.
using serio_interrupt_fn = int (*)(serio *, unsigned char, unsigned int, pt_regs *);
serio_interrupt_fn serio_port_interrupt(serio *port);
// The owner's write operation (serio_port.cpp), called by the port's write.
int serio_port_write(void *owner, unsigned char byte);
// The line owner's side (serio.cpp): registering and unregistering the port,
// a reconnect, and a received byte with its error flags (SERIO_TIMEOUT, ...),
// in interrupt context.
void serio_port_register(serio *port);
void serio_port_unregister(serio *port);
void serio_port_reconnect(serio *port);
void serio_port_receive(serio *port, std::uint8_t byte, unsigned flags);
void serio_reset();
int serio_forget(std::uintptr_t lo, std::uintptr_t hi);

// ----- input.cpp and input_events.cpp -----

constexpr unsigned key_state_bits = 0x200; // KEY_MAX + 1

struct InputView {
	const char *name = nullptr, *phys = nullptr, *uniq = nullptr;
	std::uint16_t bustype = 0, vendor = 0, product = 0, version = 0;
	const unsigned long *evbit = nullptr, *keybit = nullptr;
	unsigned evbits = 0, keybits = 0; // bits in each map
	unsigned keycodemax = 0, keycodesize = 0;
};
void input_view(input_dev *dev, InputView *view);
// The bit map of event type `type` (EV_KEY: the key codes, ...), with the
// highest bit it may hold (KEY_MAX, ...); type 0 is the map of the event
// types. Null for a type that has no map in this input core.
struct InputBits {
	const unsigned long *bits = nullptr;
	unsigned max = 0;
};
InputBits input_bits(input_dev *dev, unsigned type);
int input_get_keycode(input_dev *dev, unsigned index, int *keycode);
int input_set_keycode(input_dev *dev, unsigned index, int keycode);
// An event written to the device's event node (it goes through input_event).
void input_send(input_dev *dev, unsigned type, unsigned code, int value);
void input_reset();
int input_forget(std::uintptr_t lo, std::uintptr_t hi);
// input_events.cpp: the registry behind the input core.
void input_attach(input_dev *dev);
void input_detach(input_dev *dev);
bool input_attached(input_dev *dev);
unsigned long *input_key_state(input_dev *dev);
void input_deliver(input_dev *dev, unsigned type, unsigned code, int value);
void input_registry_reset();
// input_events.cpp: the event nodes, by name in /dev/input ("event0"), as
// evdev and the VFS answer for them (they belong to root).
struct EventNode;
long event_mode(const char *name); // or -ENOENT
void event_list(void (*fn)(void *context, const char *name, unsigned mode), void *context);
int event_open(const char *name, int flags, EventNode **opened);
long event_read(EventNode *node, uaddr buffer, unsigned long count);
long event_write(EventNode *node, uaddr buffer, unsigned long count);
void event_set_flags(EventNode *node, int flags); // O_NONBLOCK
long event_ioctl(EventNode *node, unsigned cmd, uaddr arg);
int event_poll(EventNode *node, short events, bool wait);
void event_release(EventNode *node);

// ----- module_refs.cpp and modules.cpp -----

enum ModuleState { module_live = 0, module_coming = 1, module_going = 2 };

struct ModuleView {
	const char *name = nullptr, *license = nullptr, *description = nullptr;
	bool has_init = false, has_exit = false;
	int refcount = 0, state = 0;
};
void module_view(const module *mod, ModuleView *view);
void module_prepare(module *mod); // refcount 0, state coming
void module_set_state(module *mod, int state);
int module_call_init(module *mod);
void module_call_exit(module *mod);
const void *module_find_export(const module *mod, const char *name);
void module_for_each_export(const module *mod, void (*fn)(void *context, const char *name), void *context);
// A reference to the module, as try_module_get and module_put take it:
// false when the module is going.
bool module_get(module *mod);
void module_release(module *mod);
// modules.cpp: symbols of the kernel and of the loaded modules.
const void *symbol_lookup(const char *name, module **owner);
// Records that code at `caller` took (get) or dropped a symbol of `owner`.
void symbol_used(const void *caller, module *owner, const char *name, bool get);

// ----- ksyms.cpp -----

const void *kernel_symbol_lookup(const char *name);
// Referenced at boot so that every kernel symbol is linked into the program.
int kernel_symbol_count();

// ----- trace.cpp: "<what> <name>", e.g. "proc create driver/charger" -----

// Kept only while host::trace::keep says so (the fuzz targets' rig keeps
// nothing): the test is made where the kernel calls, at every file made and
// removed.
extern bool trace_kept;
void trace_keep(const char *what, const char *name);
inline void trace(const char *what, const char *name)
{
	if (trace_kept)
		trace_keep(what, name);
}

// ----- stats.cpp -----

host::stats::Counters &counters();

} // namespace host::detail

// stats.cpp: the allocation functions that a module's allocation calls are
// bound to (cmake/KernelModule.cmake wraps them); kernel files list them
// among the kernel's symbols.
extern "C" {
void *__wrap_malloc(decltype(sizeof 0) n);
void *__wrap_calloc(decltype(sizeof 0) n, decltype(sizeof 0) size);
void *__wrap_realloc(void *p, decltype(sizeof 0) n);
void *__wrap_aligned_alloc(decltype(sizeof 0) alignment, decltype(sizeof 0) n);
int __wrap_posix_memalign(void **p, decltype(sizeof 0) alignment, decltype(sizeof 0) n);
char *__wrap_strdup(const char *s);
char *__wrap_strndup(const char *s, decltype(sizeof 0) n);
}

namespace host::detail
{

// ----- totals.cpp: the program's life, every boot added up -----

void totals_boot();
void totals_time(Nanos span); // virtual time that passed
void totals_allocation(const void *caller);
// modules.cpp: the name of the loaded module whose mapping holds `address`,
// or null.
const char *module_at(const void *address);

} // namespace host::detail

#define HOST_INTERLEAVE(name) const host::detail::InterleaveScope host_interleave_scope_(name)
