/*
 * Polling queues the remote's events up to a limit; taking them empties the queue and its drop
 * count.
 */
#include "events.h"

#include <utility>

namespace shell
{

std::optional<int> remote_input_device()
{
	const auto info = host::input::find(remote_input_name);
	if (!info)
		return std::nullopt;
	return info->id;
}

void RemoteEvents::poll()
{
	if (reader_) {
		for (auto &e : reader_->read())
			events_.push_back(e);
		// With 65540 waiting, the oldest 4 go.
		if (events_.size() > most) {
			dropped_ += events_.size() - most;
			events_.erase(events_.begin(), events_.end() - most);
		}
		if (!reader_->attached())
			reader_.reset();
	}
	// Also reached right after the reset above; a new reader is first read by the next poll.
	if (!reader_) {
		if (const auto device = remote_input_device())
			reader_ = std::make_unique<host::input::Reader>(*device);
	}
}

std::vector<host::input::Event> RemoteEvents::take(std::uint64_t *dropped)
{
	*dropped = std::exchange(dropped_, 0);
	return std::exchange(events_, {});
}

} // namespace shell
