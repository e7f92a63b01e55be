// A client of an event node as programs built on libevdev are: the device's
// name and the keys it offers, then every event as evtest prints it, until
// COUNT events have come or the device goes (its error, status 1).
//
// Usage: libevdev_reader NODE COUNT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: libevdev_reader NODE COUNT\n");
		return 2;
	}
	const int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
	libevdev *dev = nullptr;
	const int rc = fd < 0 ? -errno : libevdev_new_from_fd(fd, &dev);
	if (rc < 0) {
		std::fprintf(stderr, "libevdev_reader: %s: %s\n", argv[1], std::strerror(-rc));
		return 1;
	}
	std::printf("Name: %s\n", libevdev_get_name(dev));
	for (unsigned code = 0; code <= KEY_MAX; ++code)
		if (libevdev_has_event_code(dev, EV_KEY, code))
			std::printf("Key: %u (%s)\n", code, libevdev_event_code_get_name(EV_KEY, code));
	std::printf("open\n");
	std::fflush(stdout);
	for (long count = std::atol(argv[2]); count > 0;) {
		input_event ev;
		const int r = libevdev_next_event(
		        dev, LIBEVDEV_READ_FLAG_NORMAL | LIBEVDEV_READ_FLAG_BLOCKING, &ev);
		if (r == -EAGAIN) {
			pollfd p { fd, POLLIN, 0 };
			poll(&p, 1, -1);
			continue;
		}
		if (r < 0) {
			std::fprintf(stderr, "libevdev_reader: %s\n", std::strerror(-r));
			return 1;
		}
		std::printf("Event: time %ld.%06ld, type %u (%s), code %u (%s), value %d\n",
		            long(ev.input_event_sec), long(ev.input_event_usec), ev.type,
		            libevdev_event_type_get_name(ev.type), ev.code,
		            libevdev_event_code_get_name(ev.type, ev.code), ev.value);
		std::fflush(stdout);
		--count;
	}
	libevdev_free(dev);
	close(fd);
	return 0;
}
