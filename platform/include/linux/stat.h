/*
 * Octal file-mode bits, the type above the permissions; mask with S_IFMT before comparing a type.
 */
#ifndef _LINUX_STAT_H
#define _LINUX_STAT_H

#define S_IFMT  00170000
#define S_IFREG 0100000
#define S_IFDIR 0040000

#define S_IRWXU 00700
#define S_IRUSR 00400
#define S_IWUSR 00200
#define S_IXUSR 00100
#define S_IRGRP 00040
#define S_IWGRP 00020
#define S_IROTH 00004
#define S_IWOTH 00002

/* 0400 | 0040 | 0004 = 0444. */
#define S_IRUGO (S_IRUSR | S_IRGRP | S_IROTH)
#define S_IWUGO (S_IWUSR | S_IWGRP | S_IWOTH)

#endif
