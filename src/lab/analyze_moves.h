// analyze and the moves of a study: each run's first move in the window read
// from interventions.csv, outcomes at the bubble a move joined or left
// resolved per run (the control read at the same bubble of the same seed),
// ties counted, and moves said in words.
#ifndef QUORVEL_LAB_ANALYZE_MOVES_H
#define QUORVEL_LAB_ANALYZE_MOVES_H

#include "lab/analysis.h"
#include "lab/experiment.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

// A recorded intervention list (experiment.json's) into the condition's move
// ticks, its moves in words and how their ties are broken.
void describeMoves(const nlohmann::json &interventions, StudyCondition *condition);

// A joined or left outcome in a compared condition without a move in the
// window: false with the one line to refuse it with (status 2).
bool checkRelativeOutcomes(const Analysis &analysis, LabError *error);

// interventions.csv into analysis->moves, tiedRuns and movedRuns; a folder
// without one holds no moves (true, nothing read).
bool readRunMoves(Analysis *analysis, LabError *error);

// people.csv's series of every person, for the outcomes that follow the moved
// person; without people.csv such an outcome is refused (status 2).
bool readMovedPeople(Analysis *analysis, LabError *error);

// Where a joined, left or moved outcome reads a run: its bubble or person, -1 for none.
int resolvedPlace(const RunMove &move, int bubble);

// Joined and left outcomes' values from bubbleValues and the moves; every
// outcome's pairedControl.
void resolveRelativeValues(Analysis *analysis);

// "move-x: the choice was a tie in 30 of 30 runs, broken to the lowest-numbered
// bubble; the first move in the window joined bubble 0 in 24, 1 in 6." over
// every sweep point of a [[condition]]; "" when it chooses nothing.
std::string tieSentence(const Analysis &analysis, const std::string &base);

#endif
