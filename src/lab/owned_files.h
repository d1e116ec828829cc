// The files a command wrote into a folder, listed by name in a file of its
// own there (plot's figures.tsv, analyze's analysis-files.tsv), so that it
// replaces its own files and never a user's file by the same name.
#ifndef QUORVEL_LAB_OWNED_FILES_H
#define QUORVEL_LAB_OWNED_FILES_H

#include <string>
#include <vector>

// Refuses, naming the first, any of `files` in DIR that LIST does not name:
// "'DIR/FILE' was not written by quorvel-lab COMMAND: move it away<advice>".
bool checkFilesOurs(const std::string &dir, const char *list, const std::vector<std::string> &files,
                    const std::string &command, const std::string &advice, std::string *message);
// Adds `files` to DIR/LIST (those not there yet), written atomically.
bool listFilesOurs(const std::string &dir, const char *list, const std::vector<std::string> &files,
                   std::string *message);

#endif
