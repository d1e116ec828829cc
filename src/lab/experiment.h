// An experiment for quorvel-lab: which seeds, how many ticks, what is recorded
// and which interventions happen along the way.
#ifndef QUORVEL_LAB_EXPERIMENT_H
#define QUORVEL_LAB_EXPERIMENT_H

#include <string>
#include <vector>

enum InterventionKind { INTERVENTION_MOVE, INTERVENTION_REGENERATE };

struct Intervention {
    int tick;           // applied after this many ticks
    InterventionKind kind;
    int person;         // moves only
    int bubble;         // moves only
    int line;           // where the file gave it, for messages
    int column;
};

struct Experiment {
    std::vector<unsigned> seeds;  // ascending, no repeats
    int ticks;
    int every;
    bool recordPeople;
    std::vector<Intervention> interventions;  // by tick, file order within a tick
    std::string out;
};

// A failed step: the one-line message and the exit status it calls for.
struct LabError {
    int status;  // 2 usage, 1 failure
    std::string message;
};

enum { EXIT_USAGE = 2, EXIT_FAILURE_LAB = 1, EXIT_INTERRUPTED = 130 };

void setExperimentDefaults(Experiment *experiment);

// "A-B" or "A,B,C"; false with a message on anything else.
bool parseSeeds(const std::string &text, std::vector<unsigned> *seeds, std::string *message);
// "I/N" with 0 <= I < N.
bool parseShard(const std::string &text, int *index, int *count, std::string *message);

// Reads an experiment file over the defaults already in `experiment`.
bool loadExperimentFile(const std::string &path, Experiment *experiment, LabError *error);
// Parses experiment text; `name` prefixes locations in messages.
bool parseExperimentText(const std::string &text, const std::string &name, Experiment *experiment, LabError *error);

// Checks what only the whole experiment can tell (interventions past the last tick).
bool checkExperiment(const Experiment &experiment, const std::string &name, LabError *error);

// The experiment as run, as TOML our own parser reads back; leaves out the
// output folder, which does not change results.
std::string experimentToToml(const Experiment &experiment);

std::string seedsText(const std::vector<unsigned> &seeds);

#endif
