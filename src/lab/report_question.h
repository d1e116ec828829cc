// The parts of analyze's report that say what was asked and how it was
// answered: the question as its title, the moves in words with their ties,
// the correction's family and count, and the interactions beside each dose
// figure. Plain text; report.cpp escapes it for HTML.
#ifndef QUORVEL_LAB_REPORT_QUESTION_H
#define QUORVEL_LAB_REPORT_QUESTION_H

#include "lab/analysis.h"

#include <string>
#include <vector>

// The question, or the folder's name without one.
std::string reportTitle(const Analysis &analysis);
// Per [[condition]] with a choice: how often it was a tie and how it was broken.
std::vector<std::string> tieSentences(const Analysis &analysis);
// "28 paired comparisons in 3 families: Holm's correction within each outcome ..."
std::string correctionText(const Analysis &analysis);
// A table (header first) of how outcome o's difference changes along sweep key k, one row per group.
std::vector<std::vector<std::string>> interactionRows(const Analysis &analysis, size_t outcome, size_t key);

#endif
