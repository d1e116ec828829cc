// codebook.md: what every column of every table in a results folder means,
// written beside the tables so that a folder sent on explains itself.
#ifndef QUORVEL_LAB_CODEBOOK_H
#define QUORVEL_LAB_CODEBOOK_H

#include "lab/experiment.h"

#include <string>

#define CODEBOOK_FILE "codebook.md"

// Every column of the tables this experiment writes: its type, unit and definition.
std::string codebookText(const Experiment &experiment);

#endif
