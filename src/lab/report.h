// analyze's report: report.html and report.md from a finished Analysis.
#ifndef QUORVEL_LAB_REPORT_H
#define QUORVEL_LAB_REPORT_H

#include "lab/analysis.h"

#include <string>

// Why a row of effects.csv has empty fields, or "".
std::string effectNote(const EffectRow &row);

std::string reportHtml(const Analysis &analysis);
std::string reportMarkdown(const Analysis &analysis);
// Methods paragraph, the same in both.
std::string methodsText(const Analysis &analysis);

#endif
