/*
 * Wraps a CLI11 parser so that mistakes on the command line come out in one form with status 2. A
 * tool first registers its options, flags and words, then calls parse. CLI11 only stores the
 * option texts; the Accept callbacks check and deliver them afterwards, once help, version and
 * unknown options have been dealt with.
 */
#include "cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace cli
{

void print_version(std::ostream &out, const char *program)
{
	out << program << " (micom) " << MICOM_VERSION << '\n';
}

std::string printable(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	for (const char c : text) {
		const auto b = static_cast<unsigned char>(c);
		// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; an escape, 0x1B,
		// becomes \x1b.
		if (b >= 0x20 && b != 0x7F) {
			out += c;
			continue;
		}
		static const char hex[] = "0123456789abcdef";
		out += "\\x";
		out += hex[b >> 4];
		out += hex[b & 15];
	}
	return out;
}

int usage_error(const char *program, const std::string &message)
{
	std::cerr << program << ": " << printable(message) << "\nTry '" << program << " --help'.\n";
	return 2;
}

std::optional<unsigned> parse_baud(const std::string &text)
{
	// strtoul would also take leading blanks and a sign, so the first character must be a digit.
	if (text.empty() || text[0] < '0' || text[0] > '9')
		return std::nullopt;
	// strtoul sets errno on overflow but does not clear it on success.
	errno = 0;
	char *end = nullptr;
	const unsigned long n = std::strtoul(text.c_str(), &end, 10);
	if (*end != '\0' || errno != 0 || n == 0 || n > 10'000'000)
		return std::nullopt;
	return unsigned(n);
}

// CLI11 keeps a reference to `value`, so each Option lives on the heap and stays put when options_
// grows.
struct CommandLine::Option {
	std::string name, needs, value;
	Accept accept;
	CLI::Option *parsed = nullptr;
};

CommandLine::CommandLine(const char *program, const char *usage_text)
    : program_(program), usage_text_(usage_text), app_(std::make_unique<CLI::App>())
{
	// Drops CLI11's built-in help flag, so that -h and --help can be registered below as plain
	// flags.
	app_->set_help_flag();
	// Unknown options and words past the last are the tools' to answer.
	app_->allow_extras();
	flag("-h,--help", &help_);
	flag("--version", &version_);
}

// Defined here, where Option and CLI::App are complete types, as their unique_ptrs need for
// deletion.
CommandLine::~CommandLine() = default;

void CommandLine::option(const std::string &name, const std::string &needs, Accept accept)
{
	auto o = std::make_unique<Option>();
	o->name = name;
	o->needs = needs;
	o->accept = std::move(accept);
	o->parsed = app_->add_option(name, o->value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
	options_.push_back(std::move(o));
}

// A name is never empty, and a word that looks like an option is one that
// was given too early ("--serial -c ..."): both are refused rather than
// taken as a name (./-x names a file that begins with a dash).
void CommandLine::option(const std::string &name, const std::string &needs, std::string *value)
{
	option(name, needs, [name, needs, value](const std::string &v, std::string *refusal) {
		if (!v.empty() && v[0] == '-' && v != "-")
			*refusal = name + " needs " + needs + ", not the option " + v;
		else if (v.empty())
			*refusal = name + " needs " + needs + ", not an empty word";
		else
			*value = v;
		return refusal->empty();
	});
}

void CommandLine::flag(const std::string &name, bool *on)
{
	app_->add_flag(name, *on);
}

void CommandLine::words(std::vector<std::string> *words, std::size_t most, const std::string &too_many)
{
	words_ = words;
	most_words_ = most;
	too_many_ = too_many;
	app_->add_option("words", *words);
}

void CommandLine::baud(unsigned *baud, const std::function<bool(unsigned)> &supported, bool none)
{
	option("--baud", none ? "a rate in bits per second, or none" : "a rate in bits per second",
	       [baud, supported, none](const std::string &v, std::string *refusal) {
		       // 0 can stand for "none" without confusion, because parse_baud refuses a rate of 0.
		       if (none && v == "none") {
			       *baud = 0;
			       return true;
		       }
		       const auto n = parse_baud(v);
		       if (!n)
			       return false;
		       if (!supported(*n)) {
			       *refusal = "unsupported baud rate " + std::to_string(*n);
			       return false;
		       }
		       *baud = *n;
		       return true;
	       });
}

int CommandLine::parse(int argc, char **argv)
{
	try {
		app_->parse(argc, argv);
	} catch (const CLI::ArgumentMismatch &e) {
		// An option without its value: "--baud: 1 required TEXT missing".
		const std::string what = e.what();
		for (const auto &o : options_)
			if (what.rfind(o->parsed->get_name() + ":", 0) == 0)
				return error(o->name + " needs " + o->needs);
		return error(what);
	} catch (const CLI::ParseError &e) {
		return error(e.what());
	}
	// Looked at before the leftovers and values, so --help wins over an unknown option or a
	// refused rate.
	if (help_) {
		std::cout << usage_text_;
		return -1;
	}
	if (version_) {
		print_version(std::cout, program_);
		return -1;
	}
	for (const auto &word : app_->remaining())
		if (word.size() > 1 && word[0] == '-' && word != "--")
			return error("unknown option " + word);
	// Runs in order of registration, not of the command line. Options that were not given are
	// skipped, so their targets keep the caller's defaults.
	for (const auto &o : options_) {
		if (o->parsed->count() == 0)
			continue;
		std::string refusal;
		if (!o->accept(o->value, &refusal))
			return error(refusal.empty() ? o->name + " needs " + o->needs : refusal);
	}
	if (words_) {
		for (const auto &word : app_->remaining())
			if (word != "--")
				words_->push_back(word);
		// Counted only after the leftover words have joined those CLI11 stored, so that the limit
		// covers both.
		if (words_->size() > most_words_)
			return error(too_many_);
	}
	return 0;
}

} // namespace cli
