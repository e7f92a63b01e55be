/*
 * The boundary between the two halves of the glue that runs the module on a
 * present-day Linux kernel. The kernel half (the C files under kernel/)
 * alone includes the kernel's headers and owns the kernel's objects; the
 * platform half (the C++ files) implements the interfaces of the board's
 * kernel generation on top of it. Across this line pass only opaque handles
 * and plain values.
 *
 * lk_* is implemented by the kernel half, pl_* by the platform half.
 */
#ifndef MICOM_GLUE_H
#define MICOM_GLUE_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Words of room that the platform's timer and wait-queue records leave for
 * the kernel's own record of them (their impl member); each half checks its
 * side of it at build time.
 */
#define LK_IMPL_WORDS 12

/* Task states and wake-up modes, the same bits on both sides of the line. */
#define LK_TASK_INTERRUPTIBLE 1
#define LK_TASK_UNINTERRUPTIBLE 2

/* ----- Memory, tasks and user memory ----- */
void *lk_zalloc(unsigned long size);
void lk_free(void *p);
void *lk_page_alloc(void);
void lk_page_free(void *page);
unsigned long lk_page_size(void);

void *lk_current(void);
int lk_signal_pending(void *task);

unsigned long lk_copy_from_user(void *to, const void *from, unsigned long n);
unsigned long lk_copy_to_user(void *to, const void *from, unsigned long n);

/* ----- The module's one processor ----- */
void lk_cpu_take(void);
void lk_cpu_give(void);
void lk_process_take(void);
void lk_process_give(void);
void lk_schedule(void);
void lk_warn(const char *what);

/* ----- Module ----- */
int pl_module_init(void);
void pl_module_exit(void);
int lk_module_get(void);
void lk_module_put(void);

/* ----- Serial-input ports: one driver, its ports as kernel handles ----- */
int lk_serio_register(const char *name, const char *description, int manual_bind);
void lk_serio_unregister(void);
int lk_serio_open(void *port, void *cookie);
void lk_serio_close(void *port);
int lk_serio_write(void *port, unsigned char byte);

/* type: class in bits 31..24, extra in 23..16, id in 15..8, protocol in 7..0. Returns 1 when bound. */
int pl_serio_connect(void *port, unsigned int type, const char *name, const char *phys, int can_write);
void pl_serio_disconnect(void *cookie);
int pl_serio_reconnect(void *cookie);
void pl_serio_cleanup(void *cookie);
void pl_serio_write_wakeup(void *cookie);
int pl_serio_interrupt(void *cookie, unsigned char data, unsigned int flags);

/* ----- Input devices ----- */
void *lk_input_alloc(void *cookie, int with_event, int with_open);
void lk_input_set_id(void *dev, const char *name, const char *phys, unsigned short bustype,
		     unsigned short vendor, unsigned short product, unsigned short version);
/* code < 0: the event type itself; otherwise a code of that type. */
void lk_input_set_bit(void *dev, unsigned int type, int code);
void lk_input_set_keymap(void *dev, void *keycode, unsigned int size, unsigned int max);
int lk_input_register(void *dev);
void lk_input_unregister(void *dev);
void lk_input_event(void *dev, unsigned int type, unsigned int code, int value);
void lk_input_sync(void *dev);

int pl_input_event(void *cookie, unsigned int type, unsigned int code, int value);
/* An event for the device's own event function, handed back in process context. */
void lk_input_defer_event(void *dev, unsigned int type, unsigned int code, int value);
void lk_input_flush_events(void);
void pl_input_deferred_event(void *dev, unsigned int type, unsigned int code, int value);
int pl_input_open(void *cookie);
void pl_input_close(void *cookie);

/* ----- /proc files ----- */
void *lk_proc_create(const char *name, unsigned int mode, void *cookie);
void lk_proc_remove(void *entry);

/* The glue's bookkeeping of its files: a spinlock, and a mutex held across a removal. */
void lk_proc_lock(void);
void lk_proc_unlock(void);
void lk_proc_removal_lock(void);
void lk_proc_removal_unlock(void);
/* The kernel half's work calls pl_proc_reap; lk_proc_flush waits for it. */
void lk_proc_remove_later(void);
void lk_proc_flush(void);
void pl_proc_reap(void);
int pl_proc_open(void *cookie);

long pl_proc_read(void *cookie, void *buffer, unsigned long count, long long *pos);
long pl_proc_write(void *cookie, void *file, const void *buffer, unsigned long count);
int pl_proc_owned(void *cookie);

/* ----- Timers ----- */
void lk_timer_setup(void *impl, void *cookie);
int lk_timer_mod(void *impl, unsigned long expires);
int lk_timer_del(void *impl);
int lk_timer_pending(void *impl);
void lk_timer_shutdown(void *impl);

void pl_timer_fire(void *cookie);

/* ----- Wait queues ----- */
void lk_wait_prepare(void *head, void *entry, void *cookie, void *task, int state);
void lk_wait_finish(void *head, void *entry);
void lk_wake_up(void *head, unsigned int mode, int nr, void *key);
int lk_wait_autoremove(void *entry, unsigned int mode, int sync, void *key);

int pl_wait_wake(void *cookie, unsigned int mode, int sync, void *key);

/* ----- I/O registers ----- */
unsigned int lk_inl(unsigned long port);
void lk_outl(unsigned int value, unsigned long port);

/* Formats the register accesses since the last call into text; returns its length. */
unsigned long pl_io_log_take(char *text, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif
