/*
 * writeonce FILE
 *
 * Writes what it reads from standard input to FILE in one write(2), and
 * prints what the write returned: the count, or the error.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	static char text[4096];
	size_t len = 0;
	ssize_t n;

	if (argc != 2) {
		fprintf(stderr, "usage: writeonce FILE < TEXT\n");
		return 2;
	}
	while (len < sizeof(text) && (n = read(0, text + len, sizeof(text) - len)) > 0)
		len += (size_t)n;

	int fd = open(argv[1], O_WRONLY);
	if (fd < 0) {
		printf("open: %s\n", strerror(errno));
		return 1;
	}
	n = write(fd, text, len);
	if (n < 0)
		printf("write: %s\n", strerror(errno));
	else
		printf("%zd\n", n);
	close(fd);
	return n < 0;
}
