// Forced failures, for tests. Each is disarmed by boot().
#pragma once

#include <cstddef>

namespace host::faults
{

// The nth call of create_proc_entry from now on (1 = the next one) returns
// null; 0 disarms.
void fail_create_proc_entry_at(int nth);
// serio_open fails (returns -ENODEV) while armed.
void fail_serio_open(bool fail);
// The next copy_from_user copies at most `bytes` bytes and reports the rest
// as not copied (the destination's remainder is zeroed), as a fault part-way
// through the range would. Applies once.
void fail_user_copy_after(std::size_t bytes);

} // namespace host::faults
