/*
 * Reads a file in chunks of 64 KiB, checking the size limit after each one.
 */
#include "wire/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board
{

bool read_whole_file(const std::string &path, std::size_t most, std::string *text, std::string *error)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	// Zeroed, so that a failed fstat does not look like a directory and errno gives the reason.
	struct stat st {
	};
	if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		*error = std::strerror(fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno);
		if (fd >= 0)
			::close(fd);
		return false;
	}
	char chunk[65536];
	ssize_t n;
	// An interrupted read is tried again, with nothing appended.
	while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
		if (n > 0)
			text->append(chunk, std::size_t(n));
		// Bytes already in text count too, as it is never cleared.
		if (text->size() > most) {
			*error = "larger than " + std::to_string(most) + " bytes";
			::close(fd);
			return false;
		}
	}
	if (n < 0)
		*error = std::strerror(errno);
	::close(fd);
	return n == 0;
}

} // namespace board
