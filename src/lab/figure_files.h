// The figures plot wrote in a folder, listed in OUT/figures.tsv, so that plot
// replaces its own figures and never a file of the user's by the same name.
#ifndef QUORVEL_LAB_FIGURE_FILES_H
#define QUORVEL_LAB_FIGURE_FILES_H

#include <string>
#include <vector>

#define FIGURES_FILE "figures.tsv"

// Refuses, naming the first, any of `files` in OUT that plot did not write there.
bool checkFiguresOurs(const std::string &out, const std::vector<std::string> &files, std::string *message);
// Writes a figure's bytes whole (temporary name, synced, renamed), listing it
// in OUT/figures.tsv first. False with errno's own text, the previous figure kept.
bool writeFigureFile(const std::string &out, const std::string &file, const char *bytes, size_t size,
                     std::string *message);

#endif
