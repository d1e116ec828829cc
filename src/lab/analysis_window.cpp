/*
 * Checks a recorded window against the run's tick count before any run starts, and fills `message`
 * on failure. Unset bounds (negative) pass.
 */
#include "lab/analysis_window.h"

bool checkAnalysisWindow(const AnalysisSettings &s, int ticks, std::string *message)
{
    if (s.to > ticks) {
        *message = "[analysis] to = " + std::to_string(s.to) + " is after the last tick (" + std::to_string(ticks) + ")";
        return false;
    }
    if (s.from >= ticks) {
        *message = "[analysis] from = " + std::to_string(s.from) + " is not before the last tick (" +
                   std::to_string(ticks) + ")";
        return false;
    }
    return true;
}
