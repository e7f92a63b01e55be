// Forced failures of create_proc_entry and serio_open (user memory faults
// live with user memory).
#include "host/faults.h"
#include "internal.h"

namespace host::detail
{
namespace
{
int create_proc_entry_countdown = 0;
bool serio_open_fails = false;
} // namespace

bool fault_create_proc_entry()
{
	if (create_proc_entry_countdown == 0)
		return false;
	return --create_proc_entry_countdown == 0;
}

bool fault_serio_open()
{
	return serio_open_fails;
}

void faults_reset()
{
	create_proc_entry_countdown = 0;
	serio_open_fails = false;
	user_copy_fault_reset();
}

} // namespace host::detail

namespace host::faults
{

void fail_create_proc_entry_at(int nth)
{
	detail::create_proc_entry_countdown = nth > 0 ? nth : 0;
}

void fail_serio_open(bool fail)
{
	detail::serio_open_fails = fail;
}

} // namespace host::faults
