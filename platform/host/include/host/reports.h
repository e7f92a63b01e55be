// What the real kernel's debug checks would report: a timer set up again
// while it is armed (debug objects' "init active"), a module that leaves
// records of the kernel's behind when it unloads. Each report is printed to
// stderr as it happens and kept, over every boot, until it is taken; the
// test programs fail a test that leaves one untaken.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host::reports
{

// Every report not yet taken, oldest first, and forgets them.
std::vector<std::string> take();
std::size_t pending();

} // namespace host::reports
