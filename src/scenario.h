// A scenario: a seed and the moves made on the way, in the two forms that
// carry it between the window, the page and the lab: the page's short link
// form ("120.3.2,300.7.0", tick.person.bubble) and an experiment file. The
// window and the page read experiment files here, without the lab: only what
// a replay needs (seeds, ticks, conditions, their parameters and fixed moves,
// regenerations); [sweep] and [sample] grids and moves chosen at run time are
// refused with a pointer to the results folder or the lab.
#ifndef QUORVEL_SCENARIO_H
#define QUORVEL_SCENARIO_H

#include "tick_parameters.h"

#include <string>
#include <vector>

enum { SCENARIO_MAX_MOVES = 1000 };

// After `tick` ticks: `person` into `bubble`, or (regenerate) a new population as R makes one.
struct ScenarioEvent {
    int tick;
    bool regenerate;
    int person;
    int bubble;
};

// "120.3.2,300.7.0": ticks in order, at most SCENARIO_MAX_MOVES moves; false
// with a message saying what is wrong.
bool parseMovesText(const std::string &text, std::vector<ScenarioEvent> *moves, std::string *message);
std::string movesText(const std::vector<ScenarioEvent> &moves);

// A session as an experiment file: the seed, a "control" condition without
// the moves and a "session" condition with them, run for `ticks` ticks.
std::string sessionExperimentText(unsigned seed, const std::vector<ScenarioEvent> &moves, int ticks);

// The shortest text that reads back to the same float, as the lab's tables
// (std::to_chars) write numbers; for the page, whose C++ library has no
// to_chars for floats.
std::string shortestFloatText(float value);

struct ReplayCondition {
    std::string name;
    TickParameters parameters;
    std::vector<ScenarioEvent> events;  // by tick, file order within a tick
};

struct ReplayFile {
    std::vector<unsigned> seedRanges;  // pairs: first, last
    int ticks = 1000;
    std::vector<ReplayCondition> conditions;
};

// Reads experiment-file text; `name` leads every message.
bool readReplayText(const std::string &text, const std::string &name, ReplayFile *file, std::string *message);
// An experiment file, or a results folder (the experiment as it ran, from runs/plan.toml).
bool readReplayPath(const std::string &path, ReplayFile *file, std::string *message);

// The run to replay: the condition named (empty: the first with
// interventions, else the first), the seed given (haveSeed false: the file's first).
bool chooseReplayRun(const ReplayFile &file, const std::string &condition, bool haveSeed, unsigned seed,
                     const ReplayCondition **chosen, unsigned *chosenSeed, std::string *message);

#endif
