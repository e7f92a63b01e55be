// Input from real devices in real-time mode: the descriptor of a serial line
// or a pseudo-terminal as an interrupt source of the one CPU. With fibers the
// idle CPU waits on every device's descriptor and on its next event at once
// (time.cpp), and reads what a device has in interrupt context. With threads
// (the baseline), a reader thread for each device reads and posts its bytes,
// as the CPU's other threads would. A ready device is read by its owner: the
// CPU only calls it when its descriptor is readable (with threads, the
// reader thread posts the call and waits until it has run).
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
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
	std::shared_ptr<InputFn> on_input;               // shared with the bytes posted by a reader thread
	std::shared_ptr<std::function<void()>> on_ready; // a ready device's, in place of on_input
	bool ended = false;                              // read to its end or failed: no longer waited on
	std::thread reader;
	int stop[2] = { -1, -1 };
	// With threads, a ready device's posted call: whether the device is still
	// there when it runs, and the pipe on which it tells the thread it has run.
	std::shared_ptr<bool> alive = std::make_shared<bool>(true);
	int handed[2] = { -1, -1 };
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

// Waits until one of `fds` is readable; its index, or -1 when poll fails.
int wait_readable(std::initializer_list<int> fds)
{
	pollfd p[2];
	nfds_t n = 0;
	for (int fd : fds)
		p[n++] = { fd, POLLIN, 0 };
	for (;;) {
		if (::poll(p, n, -1) < 0) {
			if (errno == EINTR)
				continue;
			return -1;
		}
		for (nfds_t i = 0; i < n; ++i)
			if (p[i].revents)
				return int(i);
	}
}

void ready_main(Device *d)
{
	while (wait_readable({ d->fd, d->stop[0] }) == 0) {
		host::post([fn = d->on_ready, alive = d->alive, handed = d->handed[1]] {
			if (!*alive)
				return;
			(*fn)();
			const char c = 0;
			while (::write(handed, &c, 1) < 0 && errno == EINTR) {
			}
		});
		if (wait_readable({ d->handed[0], d->stop[0] }) != 0)
			return;
		char c;
		while (::read(d->handed[0], &c, 1) < 0 && errno == EINTR) {
		}
	}
}

void close_pipe(int (&fds)[2])
{
	for (int &fd : fds)
		if (fd >= 0)
			::close(std::exchange(fd, -1));
}

void stop_reader(Device &d)
{
	*d.alive = false;
	if (!d.reader.joinable())
		return;
	const char c = 0;
	while (::write(d.stop[1], &c, 1) < 0 && errno == EINTR) {
	}
	d.reader.join();
	close_pipe(d.stop);
	close_pipe(d.handed);
}

int add(std::unique_ptr<Device> d)
{
	auto &all = devices();
	if (read_threads()) {
		if (pipe2(d->stop, O_CLOEXEC) != 0 || (d->on_ready && pipe2(d->handed, O_CLOEXEC) != 0))
			bug("no pipe for a device's reader thread");
		d->reader =
		        d->on_ready ? std::thread(ready_main, d.get()) : std::thread(reader_main, d.get());
	}
	const int id = all.next_id++;
	all.by_id.emplace(id, std::move(d));
	return id;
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
			took = true;
			if (d->on_ready) {
				// The owner may add or remove devices meanwhile.
				const auto on_ready = d->on_ready;
				(*on_ready)();
			} else {
				d->ended = !drain(*d, *d->on_input);
			}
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
	auto d = std::make_unique<detail::Device>();
	d->fd = fd;
	d->on_input = std::make_shared<InputFn>(std::move(on_input));
	return detail::add(std::move(d));
}

int add_ready_device(int fd, std::function<void()> on_ready)
{
	auto d = std::make_unique<detail::Device>();
	d->fd = fd;
	d->on_ready = std::make_shared<std::function<void()>>(std::move(on_ready));
	return detail::add(std::move(d));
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
