// The kernel's own symbol table: every function and variable that the host
// kernel offers to modules. A module's undefined symbols resolve against the
// program at load, so each of these must be linked into it; the table keeps
// them there, and symbol_get finds them as the kernel's own.
#include <asm/io.h>
#include <asm/semaphore.h>
#include <asm/uaccess.h>
#include <linux/input.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/sched.h>
#include <linux/serio.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/wait.h>

#include "internal.h"

namespace
{

struct ksym {
	const void *value;
	const char *name;
};

#define KSYM(sym)                                                                                            \
	{                                                                                                    \
		(const void *)&sym, #sym                                                                     \
	}

const ksym kernel_symbols[] = {
	KSYM(jiffies),
	KSYM(mips_io_port_base),
	KSYM(inl),
	KSYM(outl),
	KSYM(copy_from_user),
	KSYM(copy_to_user),
	KSYM(simple_strtoul),
	KSYM(strlcpy),
	KSYM(get_current),
	KSYM(schedule),
	KSYM(signal_pending),
	KSYM(set_current_state),
	KSYM(init_waitqueue_head),
	KSYM(prepare_to_wait),
	KSYM(finish_wait),
	KSYM(autoremove_wake_function),
	KSYM(__wake_up),
	KSYM(sema_init),
	KSYM(down_interruptible),
	KSYM(down_trylock),
	KSYM(up),
	KSYM(init_timer),
	KSYM(mod_timer),
	KSYM(del_timer),
	KSYM(add_timer),
	KSYM(create_proc_entry),
	KSYM(remove_proc_entry),
	KSYM(serio_open),
	KSYM(serio_close),
	KSYM(serio_rescan),
	KSYM(serio_reconnect),
	KSYM(serio_interrupt),
	KSYM(serio_register_port),
	KSYM(serio_unregister_port),
	KSYM(serio_register_driver),
	KSYM(serio_unregister_driver),
	KSYM(input_register_device),
	KSYM(input_unregister_device),
	KSYM(input_event),
	KSYM(try_module_get),
	KSYM(module_put),
	KSYM(__symbol_get),
	KSYM(__symbol_put),
	KSYM(__wrap_malloc),
	KSYM(__wrap_calloc),
	KSYM(__wrap_realloc),
	KSYM(__wrap_aligned_alloc),
	KSYM(__wrap_posix_memalign),
	KSYM(__wrap_strdup),
	KSYM(__wrap_strndup),
};

} // namespace

namespace host::detail
{

const void *kernel_symbol_lookup(const char *name)
{
	for (const ksym &s : kernel_symbols)
		if (!strcmp(s.name, name))
			return s.value;
	return nullptr;
}

int kernel_symbol_count()
{
	// Read through a volatile pointer so that the table, and with it every
	// symbol, stays in the program.
	const ksym *volatile table = kernel_symbols;
	return table ? int(ARRAY_SIZE(kernel_symbols)) : 0;
}

} // namespace host::detail
