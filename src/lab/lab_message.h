// The lab's one way to tell the user something went wrong: a line on
// standard error, for every command (run, merge, analyze, plot).
#ifndef QUORVEL_LAB_MESSAGE_H
#define QUORVEL_LAB_MESSAGE_H

#include <string>

// Reports "quorvel-lab: message" on standard error and returns the status.
int report(int status, const std::string &message);

#endif
