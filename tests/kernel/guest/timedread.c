/* timedread [-n SIZE] FILE: reads FILE to its end, SIZE bytes a read
 * (default 4096), and writes what it read to standard output. Into
 * /run/timedread it writes how far the kernel's tick counter (jiffies, the
 * timestamp of /proc/schedstat) moved during the first read, and how long
 * that read took: "ticks N us M". A reply wait of N ticks that saw the
 * counter move fewer than N times ended before its timer could expire. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int schedstat = -1;

static unsigned long long jiffies(void)
{
	char buf[256];
	ssize_t n = pread(schedstat, buf, sizeof buf - 1, 0);
	buf[n > 0 ? n : 0] = 0;
	const char *t = strstr(buf, "timestamp ");
	if (!t) {
		fprintf(stderr, "timedread: no tick counter in /proc/schedstat\n");
		exit(1);
	}
	return strtoull(t + 10, NULL, 10);
}

static unsigned long long micros(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (unsigned long long)ts.tv_sec * 1000000 + (unsigned long long)ts.tv_nsec / 1000;
}

static int put(const char *buf, ssize_t n)
{
	while (n > 0) {
		ssize_t w = write(1, buf, (size_t)n);
		if (w <= 0)
			return -1;
		buf += w;
		n -= w;
	}
	return 0;
}

int main(int argc, char **argv)
{
	size_t size = 4096;
	if (argc == 4 && strcmp(argv[1], "-n") == 0) {
		size = strtoul(argv[2], NULL, 10);
		argv += 2;
		argc -= 2;
	}
	if (argc != 2 || size == 0 || size > 4096) {
		fprintf(stderr, "usage: timedread [-n SIZE] FILE\n");
		return 2;
	}
	schedstat = open("/proc/schedstat", O_RDONLY);
	if (schedstat < 0) {
		perror("/proc/schedstat");
		return 1;
	}
	int fd = open(argv[1], O_RDONLY);
	if (fd < 0) {
		perror(argv[1]);
		return 1;
	}
	char buf[4096];
	unsigned long long j0 = jiffies(), t0 = micros();
	ssize_t n = read(fd, buf, size);
	unsigned long long t1 = micros(), j1 = jiffies();
	FILE *f = fopen("/run/timedread", "w");
	if (!f || fprintf(f, "ticks %llu us %llu\n", j1 - j0, t1 - t0) < 0 || fclose(f) != 0) {
		perror("/run/timedread");
		return 1;
	}
	while (n > 0) {
		if (put(buf, n) < 0) {
			perror("write");
			return 1;
		}
		n = read(fd, buf, size);
	}
	if (n < 0) {
		perror("read");
		return 1;
	}
	return 0;
}
