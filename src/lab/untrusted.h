// Text the lab did not write itself: experiment files looked over before the
// TOML parser sees them and folder names checked before anything is made.
// Values in messages are quoted by lab/quote.h, included here for its users.
#ifndef QUORVEL_LAB_UNTRUSTED_H
#define QUORVEL_LAB_UNTRUSTED_H

#include "lab/experiment.h"
#include "lab/quote.h"

#include <string>

enum {
    EXPERIMENT_FILE_LIMIT = 1048576,  // bytes; real experiments are a few KB
    KEY_DEPTH_LIMIT = 64,             // parts of a key path, tables and arrays counted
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

// A folder name to create: no NUL, no control characters, not empty, at most
// 4096 bytes. False with a one-line message naming `what` (e.g. "'out'").
bool checkFolderName(const std::string &path, const std::string &what, std::string *message);

#endif
