// A log of what the kernel did on the module's behalf, in order, for tests
// that check the order of bind and unbind steps. Entries read:
//   "proc create driver/charger", "proc remove driver/charger",
//   "input register Skelvane IrRemocon", "input unregister Skelvane IrRemocon",
//   "serio open serio0", "serio close serio0",
//   "serio driver register ircon", "serio driver unregister ircon".
// (proc entries by the name the module passed; input devices by name; ports by name.)
#pragma once

#include <string>
#include <vector>

namespace host::trace
{

// The entries since boot or the last take(), and forgets them.
std::vector<std::string> take();
// Whether the log is kept: from each boot on it is; a harness that never
// reads it turns it off.
void keep(bool on);

} // namespace host::trace
