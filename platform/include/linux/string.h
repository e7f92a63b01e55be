/*
 * Memory and string routines under C linkage, so their names stay unmangled.
 */
#ifndef _LINUX_STRING_H
#define _LINUX_STRING_H

#include <linux/types.h>

extern "C" {
void *memcpy(void *to, const void *from, size_t n);
void *memset(void *s, int c, size_t n);
void *memmove(void *to, const void *from, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
char *strsep(char **s, const char *delim);
/* A result of size or more means the copy was cut short. */
size_t strlcpy(char *dest, const char *src, size_t size);
}

#endif
