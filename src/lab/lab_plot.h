// Figures drawn from a results folder, beside its tables.
#ifndef QUORVEL_LAB_PLOT_H
#define QUORVEL_LAB_PLOT_H

#include <string>

// Returns the process's exit status; messages go to standard error.
int plotResults(const std::string &dir);

#endif
