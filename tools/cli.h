// What the command-line tools share: their version, how they answer a bad
// command line, the line speed option, and the parser of their command
// lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI
{
class App;
}

namespace cli
{

// "micom-sim (micom) 0.1.0", for --version.
void print_version(std::ostream &out, const char *program);

// `text` with its control characters (an escape sequence, a line end)
// written as \xHH, so that a message that quotes what it was given cannot
// steer the terminal it goes to.
std::string printable(std::string_view text);

// "PROGRAM: MESSAGE" and "Try 'PROGRAM --help'." on standard error; returns
// the exit status of a bad command line, 2.
int usage_error(const char *program, const std::string &message);

// A line speed in bits per second: a positive decimal number. Whether a
// device supports it is the caller's to check.
std::optional<unsigned> parse_baud(const std::string &text);

// A tool's command line, parsed with CLI11: options with a value (the last
// one given wins), flags, and the words that are not options. -h and --help
// print the tool's own usage text, --version its version. Every mistake is
// answered as usage_error answers it.
class CommandLine
{
public:
	CommandLine(const char *program, const char *usage_text);
	~CommandLine();
	CommandLine(const CommandLine &) = delete;
	CommandLine &operator=(const CommandLine &) = delete;

	// Checks a value and takes it; false refuses it, with the message in
	// `refusal` ("unsupported baud rate 12345"), or "NAME needs NEEDS"
	// where it leaves `refusal` empty.
	using Accept = std::function<bool(const std::string &value, std::string *refusal)>;

	// An option with a value ("--baud", or "-c"). Without a value the
	// message is "NAME needs NEEDS".
	void option(const std::string &name, const std::string &needs, Accept accept);
	// An option whose value names something (a file, a device): any word
	// but an empty one or one that begins with '-' ("-" itself is taken).
	void option(const std::string &name, const std::string &needs, std::string *value);
	void flag(const std::string &name, bool *on);
	// The words that are not options, at most `most` of them; past that the
	// message is `too_many`.
	void words(std::vector<std::string> *words, std::size_t most, const std::string &too_many);
	// The speed of a serial line: `baud` takes a rate that `supported`
	// accepts, or 0 for "none" where `none` is allowed.
	void baud(unsigned *baud, const std::function<bool(unsigned)> &supported, bool none);

	// 0 when parsed; -1 when the command line is done with (help, version);
	// otherwise the exit status of a bad command line.
	int parse(int argc, char **argv);

	// A mistake found after parsing, answered the same way.
	int error(const std::string &message) const
	{
		return usage_error(program_, message);
	}

private:
	struct Option;

	const char *program_;
	const char *usage_text_;
	std::unique_ptr<CLI::App> app_;
	std::vector<std::unique_ptr<Option>> options_;
	std::vector<std::string> *words_ = nullptr;
	std::size_t most_words_ = 0;
	std::string too_many_;
	bool help_ = false, version_ = false;
};

} // namespace cli
