/*
 * Splits a line in one left-to-right pass, building words, then commands, then the result. Each
 * step looks at the character at the current position, consumes what it stands for and moves on;
 * blanks close a word, and ';' or a line end closes a command. The first error stops the pass, but
 * commands closed before it stay in the result, so a caller has to look at the error first.
 */
#include "words.h"

#include <cctype>
#include <cstring>
#include <string>

namespace shell
{

namespace
{

bool blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}

// Holds only a view of the text, which must outlive it, and its state is not reset, so one object
// serves one run.
class Splitter
{
public:
	explicit Splitter(std::string_view text) : text_(text)
	{
	}

	Split run()
	{
		while (pos_ < text_.size() && result_.error.empty())
			step();
		// The last command needs no ';' after it: the end of the text closes it.
		if (result_.error.empty())
			end_command();
		return result_;
	}

private:
	void step()
	{
		const char c = text_[pos_];
		if (blank(c)) {
			end_word();
			pos_++;
		} else if (c == ';' || c == '\n') {
			end_command();
			pos_++;
		} else if (c == '#' && !in_word_) {
			// Stops at the line end without consuming it, so the next step still closes the
			// command there.
			while (pos_ < text_.size() && text_[pos_] != '\n')
				pos_++;
		} else if (const char *refused = unsupported(); refused) {
			result_.error = std::string("syntax error: ") + refused;
			return;
		} else if (c == '>') {
			end_word();
			if (redirect_pending_ || current_.output) {
				result_.error = "syntax error: unexpected '>'";
				return;
			}
			pos_ += pos_ + 1 < text_.size() && text_[pos_ + 1] == '>' ? 2 : 1;
			redirect_pending_ = true;
		} else if (c == '\'') {
			quoted_single();
		} else if (c == '"') {
			quoted_double();
		} else if (c == '\\') {
			in_word_ = true;
			quoted_ = true;
			// A backslash at the very end, or before a line end, adds no character.
			if (++pos_ < text_.size() && text_[pos_] != '\n')
				word_ += text_[pos_];
			pos_++;
		} else {
			in_word_ = true;
			word_ += c;
			pos_++;
		}
	}

	static constexpr const char *expansion_refused =
	        "'$' and '`' are not supported here (there are no variables or substitutions); quote "
	        "them with '...'";

	// A variable, a special parameter ($?, $$, $#, ...), a command
	// substitution, arithmetic: what sh expands, also between double
	// quotes. A '$' before anything else is a '$'.
	static bool expansion(std::string_view rest)
	{
		// The '\0' test matters because strchr also finds the terminating null.
		const char next = rest.size() > 1 ? rest[1] : '\0';
		return rest[0] == '`' ||
		       (rest[0] == '$' && next != '\0' &&
		        (std::strchr("({_?$!#*@-", next) || std::isalnum(static_cast<unsigned char>(next))));
	}

	// What sh would take as an operator, a redirection of another
	// descriptor, or an expansion, none of which this shell has: refused as
	// a whole line, never taken as a word or a file name.
	const char *unsupported()
	{
		const std::string_view rest = text_.substr(pos_);
		const char c = rest[0];
		const char next = rest.size() > 1 ? rest[1] : '\0';
		if (c == '|')
			return next == '|' ? "'||' is not supported here (separate commands with ';')"
			                   : "'|' is not supported here (there are no pipes)";
		if (c == '&')
			return next == '&' ? "'&&' is not supported here (separate commands with ';')"
			                   : "'&' is not supported here (commands run one at a time)";
		if (c == '<')
			return "'<' is not supported here (commands read no input)";
		if (c == '(' || c == ')')
			return "'(' and ')' are not supported here";
		if (expansion(rest))
			return expansion_refused;
		// "echo 2>f" is refused, but "echo 2 >f" and "echo '2'>f" pass: there the 2 is an ordinary
		// word.
		if (c == '>' && in_word_ && !quoted_ &&
		    word_.find_first_not_of("0123456789") == std::string::npos)
			return "only standard output is redirected here ('>' or '>>')";
		return nullptr;
	}

	void quoted_single()
	{
		in_word_ = true;
		quoted_ = true;
		const auto end = text_.find('\'', pos_ + 1);
		if (end == std::string_view::npos) {
			result_.error = "syntax error: unterminated quoted string";
			return;
		}
		// The word stays open after the closing quote, so a'b c'd gives the single word "ab cd".
		word_.append(text_.substr(pos_ + 1, end - pos_ - 1));
		pos_ = end + 1;
	}

	void quoted_double()
	{
		in_word_ = true;
		quoted_ = true;
		for (pos_++; pos_ < text_.size(); pos_++) {
			const char c = text_[pos_];
			if (c == '"') {
				pos_++;
				return;
			}
			if (expansion(text_.substr(pos_))) {
				result_.error = std::string("syntax error: ") + expansion_refused;
				return;
			}
			if (c == '\\' && pos_ + 1 < text_.size()) {
				const char next = text_[pos_ + 1];
				// Skipping both characters here keeps an escaped '$' from the expansion check:
				// "\$5" gives $5. Before other characters the backslash stays.
				if (next == '"' || next == '\\' || next == '$' || next == '`') {
					word_ += next;
					pos_++;
					continue;
				}
			}
			word_ += c;
		}
		result_.error = "syntax error: unterminated quoted string";
	}

	void end_word()
	{
		// Tests the flag, not the text, so '' still yields an empty word.
		if (!in_word_)
			return;
		if (redirect_pending_) {
			current_.output = word_;
			redirect_pending_ = false;
		} else {
			current_.words.push_back(word_);
		}
		word_.clear();
		in_word_ = false;
		quoted_ = false;
	}

	void end_command()
	{
		end_word();
		if (redirect_pending_) {
			if (result_.error.empty())
				result_.error = "syntax error: no file after '>'";
			return;
		}
		// A redirection without words, as in "> f", counts as a command; "; ;" adds none.
		if (!current_.words.empty() || current_.output)
			result_.commands.push_back(current_);
		current_ = {};
	}

	std::string_view text_;
	std::size_t pos_ = 0;
	std::string word_;
	bool in_word_ = false;
	bool quoted_ = false; // some of the word was quoted
	bool redirect_pending_ = false;
	CommandLine current_;
	Split result_;
};

} // namespace

Split split(std::string_view line)
{
	return Splitter(line).run();
}

} // namespace shell
