// Values quoted in messages so that no input can flood or steer the terminal:
// the lowest layer of the lab's messages, used by every file that reads one.
#ifndef QUORVEL_LAB_QUOTE_H
#define QUORVEL_LAB_QUOTE_H

#include <string>

enum {
    QUOTE_LIMIT = 80,  // characters of a value shown in a message
};

// A value for a message: in single quotes, its first QUOTE_LIMIT characters
// (never a character cut in half), control characters and NUL escaped as
// \u001b; a longer value is marked with "... (N bytes)".
std::string quoteValue(const std::string &value);
// A file or folder name (or the words of an argument) for a message: whole
// when at most QUOTE_LIMIT bytes, else as quoteValue gives it.
std::string shownName(const std::string &path);
// Control characters and NUL escaped, nothing cut: for whole messages.
std::string escapeControls(const std::string &text);
// The byte where the first control character (C0, DEL or a UTF-8 C1) starts,
// or std::string::npos when there is none.
size_t firstControl(const std::string &text);
// Bytes that are not UTF-8 written as the text \xNN, the rest as it is: an
// argument or a name stored in JSON, which holds UTF-8 only.
std::string escapeInvalidUtf8(const std::string &text);

#endif
