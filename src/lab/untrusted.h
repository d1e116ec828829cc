// Text the lab did not write itself: experiment files looked over before the
// TOML parser sees them, folder names checked before anything is made, and
// values quoted in messages so that no input can flood or steer the terminal.
#ifndef QUORVEL_LAB_UNTRUSTED_H
#define QUORVEL_LAB_UNTRUSTED_H

#include "lab/experiment.h"

#include <string>

enum {
    EXPERIMENT_FILE_LIMIT = 1048576,  // bytes; real experiments are a few KB
    KEY_DEPTH_LIMIT = 64,             // parts of a key path, tables and arrays counted
    QUOTE_LIMIT = 80,                 // characters of a value shown in a message
};

// Reads at most EXPERIMENT_FILE_LIMIT bytes; a longer file (or a pipe or device
// that goes on) is refused unread beyond that, with one line.
bool readExperimentFile(const std::string &path, std::string *text, LabError *error);

// The deepest key path in TOML text: dotted key parts, the table header's parts
// and every enclosing array or inline table, without being fooled by strings
// or comments. Stops at the first place deeper than `limit`, giving its line
// and column (1-based); returns the depth found there or the deepest seen.
int keyPathDepth(const std::string &text, int limit, int *line, int *column);
// Refuses, before any parsing, text nested deeper than KEY_DEPTH_LIMIT.
bool prescanExperimentText(const std::string &text, const std::string &name, LabError *error);

// A value for a message: in single quotes, its first QUOTE_LIMIT characters
// (never a character cut in half), control characters and NUL escaped as
// \u001b; a longer value is marked with "... (N bytes)".
std::string quoteValue(const std::string &value);
// A file or folder name (or the words of an argument) for a message: whole
// when at most QUOTE_LIMIT bytes, else as quoteValue gives it.
std::string shownName(const std::string &path);
// Control characters and NUL escaped, nothing cut: for whole messages.
std::string escapeControls(const std::string &text);

// A folder name to create: no NUL, no control characters, not empty, at most
// 4096 bytes. False with a one-line message naming `what` (e.g. "'out'").
bool checkFolderName(const std::string &path, const std::string &what, std::string *message);

#endif
