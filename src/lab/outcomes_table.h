// outcomes.csv: every run's value of every outcome, one row per condition,
// sweep point, seed, outcome, bubble and statistic, tidy for a mixed model.
#ifndef QUORVEL_LAB_OUTCOMES_TABLE_H
#define QUORVEL_LAB_OUTCOMES_TABLE_H

#include "lab/analysis.h"

#include <string>

std::string outcomesCsv(const Analysis &analysis);

#endif
