/*
 * The boundary between the two halves of the glue that runs the module on a
 * present-day Linux kernel. The kernel half (the C files under kernel/)
 * alone includes the kernel's headers and owns the kernel's objects; the
 * platform half (the C++ files) implements the interfaces of the board's
 * kernel generation on top of it. Across this line pass only handles and
 * plain values, a handle of one type for each kind of object, so that the
 * compiler checks both halves against this file.
 *
 * lk_* is implemented by the kernel half, pl_* by the platform half.
 */
#ifndef MICOM_GLUE_H
#define MICOM_GLUE_H

/*
 * The kernel's objects (lk_*): the kernel half sees its own records under
 * these names (lk_serio is the kernel's struct serio; lk_timer, the wait
 * records and lk_semaphore live in the platform records' room), the
 * platform half incomplete types. A task and a file are the kernel's on both sides:
 * incomplete to the platform half, as they are to the module.
 */
#ifndef __cplusplus
#define lk_serio      serio
#define lk_input_dev  input_dev
#define lk_proc_entry proc_dir_entry
#define lk_semaphore  semaphore
#endif
struct lk_serio;
struct lk_input_dev;
struct lk_proc_entry;
struct lk_timer;
struct lk_wait_head;
struct lk_wait_entry;
struct lk_semaphore;
struct task_struct;
struct file;

/*
 * The platform's records (pl_*), which the kernel half keeps for the
 * platform half and hands back: the platform half sees its own records
 * under these names, the kernel half incomplete types.
 */
#ifdef __cplusplus
#define pl_serio      serio
#define pl_input      input_bridge
#define pl_input_dev  input_dev
#define pl_proc       proc_record
#define pl_timer      timer_list
#define pl_wait_entry __wait_queue
#endif
struct pl_serio;
struct pl_input;
struct pl_input_dev;
struct pl_proc;
struct pl_timer;
struct pl_wait_entry;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The platform's timer, wait-queue and semaphore records leave room for
 * the kernel's own record of them (their impl member): per kind, the words
 * and the alignment of the kernel half's record (LK_TIMER_WORDS,
 * LK_TIMER_ALIGN, LK_WAIT_HEAD_*, LK_WAIT_ENTRY_*, LK_SEMAPHORE_*), which
 * the build measures from the kernel it builds against (room.c) into
 * micom-room.h in the build directory. Each half checks its side of it at
 * build time.
 */

/* Task states and wake-up modes, the same bits on both sides of the line. */
#define LK_TASK_INTERRUPTIBLE   1
#define LK_TASK_UNINTERRUPTIBLE 2

/* ----- Memory, tasks and user memory ----- */
void *lk_zalloc(unsigned long size);
void lk_free(void *p);
void *lk_page_alloc(void);
void lk_page_free(void *page);
unsigned long lk_page_size(void);

struct task_struct *lk_current(void);
int lk_signal_pending(struct task_struct *task);

unsigned long lk_copy_from_user(void *to, const void *from, unsigned long n);
unsigned long lk_copy_to_user(void *to, const void *from, unsigned long n);

/* ----- The module's one processor ----- */
void lk_cpu_take(void);
void lk_cpu_give(void);
void lk_process_take(void);
void lk_process_give(void);
void lk_schedule(void);
void lk_warn(const char *what);
/*
 * Keeps the CPU busy for that long, as when a virtual machine's CPU is
 * stopped by its host: only a build that leaves an entry point out of the
 * processor has it (cpu_window in internal.h).
 */
void lk_cpu_stall(unsigned int microseconds);

/* ----- Module ----- */
int pl_module_init(void);
void pl_module_exit(void);
int lk_module_get(void);
void lk_module_put(void);

/* ----- Serial-input ports: one driver, its ports as kernel handles ----- */
int lk_serio_register(const char *name, const char *description, int manual_bind);
void lk_serio_unregister(void);
int lk_serio_open(struct lk_serio *port, struct pl_serio *cookie);
void lk_serio_close(struct lk_serio *port);
int lk_serio_write(struct lk_serio *port, unsigned char byte);

/* type: class in bits 31..24, extra in 23..16, id in 15..8, protocol in 7..0. Returns 1 when bound. */
int pl_serio_connect(struct lk_serio *port, unsigned int type, const char *name, const char *phys,
                     int can_write);
void pl_serio_disconnect(struct pl_serio *cookie);
int pl_serio_reconnect(struct pl_serio *cookie);
void pl_serio_cleanup(struct pl_serio *cookie);
void pl_serio_write_wakeup(struct pl_serio *cookie);
int pl_serio_interrupt(struct pl_serio *cookie, unsigned char data, unsigned int flags);

/* ----- Input devices ----- */
struct lk_input_dev *lk_input_alloc(struct pl_input *cookie, int with_event, int with_open);
void lk_input_set_id(struct lk_input_dev *dev, const char *name, const char *phys, unsigned short bustype,
                     unsigned short vendor, unsigned short product, unsigned short version);
/* code < 0: the event type itself; otherwise a code of that type. */
void lk_input_set_bit(struct lk_input_dev *dev, unsigned int type, int code);
void lk_input_set_keymap(struct lk_input_dev *dev, void *keycode, unsigned int size, unsigned int max);
int lk_input_register(struct lk_input_dev *dev);
void lk_input_unregister(struct lk_input_dev *dev);
void lk_input_event(struct lk_input_dev *dev, unsigned int type, unsigned int code, int value);
void lk_input_sync(struct lk_input_dev *dev);

int pl_input_event(struct pl_input *cookie, unsigned int type, unsigned int code, int value);
/* An event for the device's own event function, handed back in process context. */
void lk_input_defer_event(struct pl_input_dev *dev, unsigned int type, unsigned int code, int value);
void lk_input_flush_events(void);
void pl_input_deferred_event(struct pl_input_dev *dev, unsigned int type, unsigned int code, int value);
int pl_input_open(struct pl_input *cookie);
void pl_input_close(struct pl_input *cookie);

/* ----- /proc files ----- */
struct lk_proc_entry *lk_proc_create(const char *name, unsigned int mode, struct pl_proc *cookie);
void lk_proc_remove(struct lk_proc_entry *entry);

/* The glue's bookkeeping of its files: a spinlock, and a mutex held across a removal. */
void lk_proc_lock(void);
void lk_proc_unlock(void);
void lk_proc_removal_lock(void);
void lk_proc_removal_unlock(void);
/*
 * The kernel half's work calls pl_proc_reap; lk_proc_flush waits for it.
 * lk_proc_remove_later queues it but for a module on its way out (returns 0).
 */
int lk_proc_remove_later(void);
void lk_proc_flush(void);
void pl_proc_reap(void);
/* The kernel's open of a file: 1 with a reference on the module taken (0 without), or an error. */
int pl_proc_open(struct pl_proc *cookie);

/* buffer: the reader's or the writer's, in user memory. */
long pl_proc_read(struct pl_proc *cookie, void *buffer, unsigned long count, long long *pos);
long pl_proc_write(struct pl_proc *cookie, struct file *file, const void *buffer, unsigned long count);

/* ----- Timers ----- */
void lk_timer_setup(struct lk_timer *timer, struct pl_timer *cookie);
int lk_timer_mod(struct lk_timer *timer, unsigned long expires);
int lk_timer_del(struct lk_timer *timer);
int lk_timer_pending(struct lk_timer *timer);
void lk_timer_shutdown(struct lk_timer *timer);

void pl_timer_fire(struct pl_timer *cookie);

/* ----- Wait queues ----- */
/* key: the waker's, handed to the entries' wake functions as it is. */
void lk_wait_prepare(struct lk_wait_head *head, struct lk_wait_entry *entry, struct pl_wait_entry *cookie,
                     struct task_struct *task, int state);
void lk_wait_finish(struct lk_wait_head *head, struct lk_wait_entry *entry);
void lk_wake_up(struct lk_wait_head *head, unsigned int mode, int nr, void *key);
int lk_wait_autoremove(struct lk_wait_entry *entry, unsigned int mode, int sync, void *key);

int pl_wait_wake(struct pl_wait_entry *cookie, unsigned int mode, int sync, void *key);

/* ----- Semaphores, kept in the room that each platform semaphore leaves for them ----- */
void lk_sema_init(struct lk_semaphore *sem, int val);
int lk_down_interruptible(struct lk_semaphore *sem);
int lk_down_trylock(struct lk_semaphore *sem);
void lk_up(struct lk_semaphore *sem);

/* ----- I/O registers ----- */
unsigned int lk_inl(unsigned long port);
void lk_outl(unsigned int value, unsigned long port);

/* Formats the register accesses since the last call into text; returns its length. */
unsigned long pl_io_log_take(char *text, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif
