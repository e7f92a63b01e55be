/*
 * ptyhold
 *
 * Makes a pseudo-terminal pair, prints the name of its terminal side and
 * holds the master until standard input ends; closing the master then hangs
 * the terminal side up, as a line whose far end goes away.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
		perror("ptyhold");
		return 1;
	}
	printf("%s\n", ptsname(master));
	fflush(stdout);
	char c;
	while (read(0, &c, 1) > 0) {
	}
	close(master);
	return 0;
}
