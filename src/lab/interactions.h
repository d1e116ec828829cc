// Effects that depend on a sweep: for each compared condition, outcome and
// swept parameter (the others held at each of their values), whether the
// paired difference from the control changes across the parameter's values:
// Friedman's test, the repeated-measures ANOVA with seeds as blocks (with
// Greenhouse-Geisser's correction) and, for numbers, the slope per unit.
#ifndef QUORVEL_LAB_INTERACTIONS_H
#define QUORVEL_LAB_INTERACTIONS_H

#include "lab/analysis.h"

#include <string>
#include <vector>

// analysis->interactions for every swept key (or `only`).
void computeInteractions(Analysis *analysis, const std::string &only);
std::string interactionsCsv(const Analysis &analysis);

#endif
