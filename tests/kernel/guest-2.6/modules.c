/*
 * /init of a 2.6.11 guest that loads the modules it finds under
 * /lib/modules (micom.ko, sunkbd.ko, gunze.ko, in that order) and shows
 * what the kernel keeps of each: /proc/modules, between "@@modules" and
 * "@@end". A module that does not load is said so before.
 */
#include "linux-2.6.11.h"
#include "nolibc.h"

static char image[1 << 20];

static int load(const char *path)
{
	int fd = open(path, O_RDONLY, 0);
	int length = 0, n;
	long r;

	if (fd < 0) {
		printf("%s: cannot open\n", path);
		return -1;
	}
	while ((n = read(fd, image + length, sizeof(image) - length)) > 0)
		length += n;
	close(fd);
	r = my_syscall3(__NR_init_module, image, length, "");
	if (r != 0)
		printf("%s: init_module: %ld\n", path, r);
	return r;
}

static void show(const char *path)
{
	static char text[8192];
	int fd = open(path, O_RDONLY, 0);
	int n;

	if (fd < 0)
		return;
	while ((n = read(fd, text, sizeof(text))) > 0)
		write(1, text, n);
	close(fd);
}

int main(void)
{
	static const char *const order[] = { "micom.ko", "sunkbd.ko", "gunze.ko" };
	unsigned int i;

	mount("proc", "/proc", "proc", 0, NULL);
	for (i = 0; i < sizeof(order) / sizeof(order[0]); i++) {
		char path[64] = "/lib/modules/";
		int fd;

		strcpy(path + strlen(path), order[i]);
		fd = open(path, O_RDONLY, 0);
		if (fd < 0)
			continue;
		close(fd);
		load(path);
	}
	printf("@@modules\n");
	show("/proc/modules");
	printf("@@end\n");
	/* RESTART: qemu, started with -no-reboot, ends. */
	my_syscall4(__NR_reboot, 0xfee1dead, 0x28121969, 0x01234567, 0);
	return 0;
}
