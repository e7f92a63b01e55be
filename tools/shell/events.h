// The remote's input events as a program on the board sees them: one event
// node of its input device kept open, and opened again when the device comes
// back after an unplug; the events gather until they are taken, the newest
// kept when too many wait.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/input.h"

namespace shell
{

// The name of the remote's input device.
inline constexpr const char *remote_input_name = "Skelvane IrRemocon";

// The id of the remote's input device; nothing while there is none.
std::optional<int> remote_input_device();

class RemoteEvents
{
public:
	// Gathers what the node has; opens it where the device is there.
	void poll();
	// The events gathered since the last take, oldest first; in `dropped`
	// how many older ones were not kept.
	std::vector<host::input::Event> take(std::uint64_t *dropped);

private:
	static constexpr std::size_t most = 65536;

	std::unique_ptr<host::input::Reader> reader_;
	std::vector<host::input::Event> events_;
	std::uint64_t dropped_ = 0;
};

} // namespace shell
