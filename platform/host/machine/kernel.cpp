// Boot and shutdown of the host kernel.
#include "context.h"
#include "internal.h"
#include "scheduler.h"

namespace host
{
namespace
{
// Brings the subsystems up and down in a fixed order, with one flag that makes a repeated shutdown
// a no-op and lets boot start by ending the previous run.
bool is_booted = false;
}

void shutdown()
{
	if (!is_booted)
		return;
	detail::cpu_kill_all();
	detail::files_shutdown();
	detail::modules_shutdown();
	detail::cpu_kill_all();
	detail::serio_reset();
	detail::input_reset();
	detail::input_registry_reset();
	detail::procfs_reset();
	detail::timers_reset();
	detail::devices_shutdown();
	detail::time_shutdown();
	detail::user_memory_reset();
	detail::faults_reset();
	detail::io_reset();
	// Cleared last: booted() holds throughout the teardown, and SerioPort::plugged() depends on
	// it.
	is_booted = false;
}

void boot(const BootOptions &options)
{
	shutdown();
	// Modules resolve kernel symbols through this table.
	if (detail::kernel_symbol_count() == 0)
		detail::bug("the kernel's symbol table is empty");
	detail::cpu_boot();
	detail::totals_boot();
	detail::time_boot(options);
	detail::stats_reset();
	detail::trace_reset();
	detail::faults_reset();
	detail::procfs_reset();
	detail::interleave_reset();
	is_booted = true;
}

bool booted()
{
	return is_booted;
}

const char *scheduler()
{
	return detail::context_kind();
}

} // namespace host
