// An experiment's [analysis] window against its run: read with the experiment,
// so a window outside the ticks run is refused before any run starts.
#ifndef QUORVEL_LAB_ANALYSIS_WINDOW_H
#define QUORVEL_LAB_ANALYSIS_WINDOW_H

#include "lab/outcomes.h"

#include <string>

// False with what is wrong ("[analysis] to = ... is after the last tick (...)").
bool checkAnalysisWindow(const AnalysisSettings &settings, int ticks, std::string *message);

#endif
