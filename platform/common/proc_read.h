/*
 * One read call of a /proc file as the 2.6 kernel's proc_file_read makes it,
 * for both kernels underneath the module. The handler is asked for a block
 * at a time (a page less 1024 bytes at most), from the file offset, until
 * the caller has what it asked for, the handler returns 0 or sets eof, or
 * the text ends below the offset. A handler that sets start points into the
 * page or, with a value below the page, hands out that many bytes and steps
 * the offset by that value.
 *
 * ask(page, &start, offset, count, &eof) calls the entry's read_proc (0 when
 * it has none); copy(to, from, n) copies to the reader's buffer and returns
 * the bytes it left uncopied.
 */
#ifndef MICOM_PLATFORM_PROC_READ_H
#define MICOM_PLATFORM_PROC_READ_H

#include <linux/errno.h>
#include <linux/proc_fs.h>

template <typename Offset, typename Ask, typename Copy>
long proc_file_read(char *page, long page_size, Offset *pos, char __user *buf, unsigned long nbytes, Ask ask,
                    Copy copy)
{
	const unsigned long block = static_cast<unsigned long>(page_size) - 1024;
	long retval = 0;
	int eof = 0;

	while (nbytes > 0 && !eof) {
		const long count = long(nbytes < block ? nbytes : block);
		char *start = nullptr;
		long n = ask(page, &start, off_t(*pos), int(count), &eof);
		if (n == 0)
			break;
		if (n < 0) {
			if (retval == 0)
				retval = n;
			break;
		}

		const bool below_page = start && reinterpret_cast<unsigned long>(start) <
		                                         reinterpret_cast<unsigned long>(page);
		if (!start) {
			if (n > page_size)
				n = page_size;
			n -= long(*pos);
			if (n <= 0)
				break;
			if (n > count)
				n = count;
			start = page + *pos;
		} else if (below_page) {
			if (n > page_size)
				n = page_size;
		} else {
			const long start_offset = start - page;
			if (n > page_size - start_offset)
				n = page_size - start_offset;
			if (n > count)
				n = count;
		}

		n -= long(copy(buf, below_page ? page : start, static_cast<unsigned long>(n)));
		if (n == 0) {
			if (retval == 0)
				retval = -EFAULT;
			break;
		}
		*pos += below_page ? reinterpret_cast<unsigned long>(start) : static_cast<unsigned long>(n);
		nbytes -= static_cast<unsigned long>(n);
		buf += n;
		retval += n;
	}
	return retval;
}

#endif
