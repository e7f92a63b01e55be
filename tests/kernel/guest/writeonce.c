/*
 * writeonce FILE            writes what it reads from standard input
 * writeonce -f COUNT FILE   writes COUNT bytes from an address that is not
 *                           mapped, so that the kernel cannot copy them
 *
 * Either in one write(2), then prints what the write returned: the count,
 * or the error.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	static char text[4096];
	const char *buffer = text;
	size_t len = 0;
	ssize_t n;

	if (argc == 4 && strcmp(argv[1], "-f") == 0) {
		buffer = (const char *)16; /* the first page is never mapped */
		len = strtoul(argv[2], NULL, 0);
	} else if (argc == 2) {
		while (len < sizeof(text) && (n = read(0, text + len, sizeof(text) - len)) > 0)
			len += (size_t)n;
	} else {
		fprintf(stderr, "usage: writeonce FILE < TEXT\n       writeonce -f COUNT FILE\n");
		return 2;
	}

	int fd = open(argv[argc - 1], O_WRONLY);
	if (fd < 0) {
		printf("open: %s\n", strerror(errno));
		return 1;
	}
	n = write(fd, buffer, len);
	if (n < 0)
		printf("write: %s\n", strerror(errno));
	else
		printf("%zd\n", n);
	close(fd);
	return n < 0;
}
