// Input from real devices in real-time mode: the descriptor of a serial line
// or a pseudo-terminal as an interrupt source of the one CPU. With fibers the
// idle CPU waits on every device's descriptor and on its next event at once
// (time.cpp), and reads what a device has in interrupt context. With threads
// (the baseline), a reader thread for each device reads and posts its bytes,
// as the CPU's other threads would.
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "context.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
namespace
{

struct Device {
	int fd = -1;
	std::shared_ptr<InputFn> on_input; // shared with the bytes posted by a reader thread
	bool ended = false;                // read to its end or failed: no longer waited on
	std::thread reader;
	int stop[2] = { -1, -1 };
};

struct Devices {
	std::map<int, std::unique_ptr<Device>> by_id;
	int next_id = 1;
};

Devices &devices()
{
	static auto *d = new Devices;
	return *d;
}

bool read_threads()
{
	static const bool threads = std::string_view(context_kind()) == "threads";
	return threads;
}

// Reads what the device has; false when it has ended or failed.
bool drain(Device &d, const std::function<void(const std::uint8_t *, std::size_t)> &deliver)
{
	for (;;) {
		std::uint8_t buf[256];
		const ssize_t n = ::read(d.fd, buf, sizeof buf);
		if (n > 0) {
			deliver(buf, std::size_t(n));
			if (std::size_t(n) < sizeof buf)
				return true;
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		return n < 0 && errno == EAGAIN;
	}
}

void reader_main(Device *d)
{
	for (;;) {
		pollfd p[2] = { { d->fd, POLLIN, 0 }, { d->stop[0], POLLIN, 0 } };
		if (::poll(p, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		if (p[1].revents)
			return;
		if (p[0].revents & (POLLERR | POLLNVAL))
			return;
		const bool more = drain(*d, [fn = d->on_input](const std::uint8_t *bytes, std::size_t count) {
			host::post([fn, taken = std::vector<std::uint8_t>(bytes, bytes + count)] {
				(*fn)(taken.data(), taken.size());
			});
		});
		if (!more) {
			// A hung-up device: wait for the removal rather than spin.
			pollfd w { d->stop[0], POLLIN, 0 };
			::poll(&w, 1, -1);
			return;
		}
	}
}

void stop_reader(Device &d)
{
	if (!d.reader.joinable())
		return;
	const char c = 0;
	while (::write(d.stop[1], &c, 1) < 0 && errno == EINTR) {
	}
	d.reader.join();
	::close(d.stop[0]);
	::close(d.stop[1]);
}

} // namespace

int devices_poll_set(pollfd *set, int room)
{
	int n = 0;
	if (read_threads())
		return 0;
	for (auto &[id, d] : devices().by_id)
		if (!d->ended && n < room)
			set[n++] = { d->fd, POLLIN, 0 };
	return n;
}

bool devices_take(const pollfd *set, int count)
{
	bool took = false;
	for (int i = 0; i < count; ++i) {
		if (!set[i].revents)
			continue;
		for (auto &[id, d] : devices().by_id) {
			if (d->fd != set[i].fd || d->ended)
				continue;
			IrqScope irq;
			d->ended = !drain(*d, *d->on_input);
			took = true;
			break;
		}
	}
	return took;
}

void devices_shutdown()
{
	for (auto &[id, d] : devices().by_id)
		stop_reader(*d);
	devices().by_id.clear();
}

} // namespace host::detail

namespace host
{

int add_device(int fd, InputFn on_input)
{
	auto &all = detail::devices();
	auto d = std::make_unique<detail::Device>();
	d->fd = fd;
	d->on_input = std::make_shared<InputFn>(std::move(on_input));
	if (detail::read_threads()) {
		if (pipe2(d->stop, O_CLOEXEC) != 0)
			detail::bug("no pipe for a device's reader thread");
		d->reader = std::thread(detail::reader_main, d.get());
	}
	const int id = all.next_id++;
	all.by_id.emplace(id, std::move(d));
	return id;
}

void remove_device(int device)
{
	auto &all = detail::devices();
	auto it = all.by_id.find(device);
	if (it == all.by_id.end())
		return;
	detail::stop_reader(*it->second);
	all.by_id.erase(it);
}

} // namespace host
