// The figures plot wrote in a folder, listed in OUT/figures.tsv, so that plot
// replaces its own figures and never a file of the user's by the same name.
#ifndef QUORVEL_LAB_FIGURE_FILES_H
#define QUORVEL_LAB_FIGURE_FILES_H

#include <string>
#include <vector>

#define FIGURES_FILE "figures.tsv"

// Refuses, naming the first, any of `files` in OUT that plot did not write there.
bool checkFiguresOurs(const std::string &out, const std::vector<std::string> &files, std::string *message);
// A figure being drawn: a stream for PLplot (plsfile) that writes into
// OUT/FILE's temporary name, keeping the first write error and the last bytes.
struct FigureStream;
FigureStream *openFigureStream(const std::string &out, const std::string &file, FILE **stream, std::string *message);
// After PLplot closed the stream: when `drawn` and the figure is whole (an SVG
// closes its root element, a PNG ends with its IEND chunk), lists it in
// OUT/figures.tsv, syncs it and gives it its name; otherwise removes it. Frees
// `figure`. False with errno's own text, or "PLplot left the figure unfinished".
bool finishFigure(FigureStream *figure, bool drawn, std::string *message);

#endif
