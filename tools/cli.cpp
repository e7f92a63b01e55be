#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace cli
{

void print_version(std::ostream &out, const char *program)
{
	out << program << " (micom) " << MICOM_VERSION << '\n';
}

int usage_error(const char *program, const std::string &message)
{
	std::cerr << program << ": " << message << "\nTry '" << program << " --help'.\n";
	return 2;
}

std::optional<unsigned> parse_baud(const std::string &text)
{
	if (text.empty() || text[0] < '0' || text[0] > '9')
		return std::nullopt;
	errno = 0;
	char *end = nullptr;
	const unsigned long n = std::strtoul(text.c_str(), &end, 10);
	if (*end != '\0' || errno != 0 || n == 0 || n > 10'000'000)
		return std::nullopt;
	return unsigned(n);
}

} // namespace cli
