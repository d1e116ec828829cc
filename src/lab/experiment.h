// An experiment for quorvel-lab: which seeds, how many ticks, what is recorded,
// and its conditions: the model's parameters and the interventions along the
// way. Every experiment file is read here and nowhere else.
#ifndef QUORVEL_LAB_EXPERIMENT_H
#define QUORVEL_LAB_EXPERIMENT_H

#include "person.h"

#include "lab/design.h"
#include "lab/outcomes.h"
#include "lab/parameters.h"

#include <string>
#include <vector>

enum InterventionKind { INTERVENTION_MOVE, INTERVENTION_REGENERATE };

// A move's person: by number, or by the highest or lowest of an attribute at that tick.
enum PersonChoice { CHOOSE_FIXED, CHOOSE_HIGHEST, CHOOSE_LOWEST };
// A move's bubble: by number, or from the person's own, or by population.
enum BubbleChoice { BUBBLE_FIXED, BUBBLE_NEXT, BUBBLE_PREVIOUS, BUBBLE_EMPTIEST, BUBBLE_FULLEST };

struct Intervention {
    int tick;           // applied after this many ticks
    InterventionKind kind;
    int person;         // moves only
    int bubble;         // moves only
    int line;           // where the file gave it, for messages
    int column;
    int personBy = CHOOSE_FIXED;
    int attribute = 0;  // a Personality, or PERSONALITY_COUNT + an Activity
    int inBubble = -1;  // the chosen person is one of this bubble's members; -1: anyone
    int bubbleBy = BUBBLE_FIXED;
};

// One way of running the model: its parameters and interventions. A run is a
// condition and a seed; the same seed starts the same population in every one.
struct Condition {
    std::string name;
    std::string base;  // the [[condition]] it came from ("default" without any)
    TickParameters parameters;
    std::vector<Intervention> interventions;  // by tick, file order within a tick
    std::vector<std::pair<std::string, std::string>> sweep;  // the swept parameters' keys and values, as named
};

struct Experiment {
    std::vector<unsigned> seeds;  // ascending, no repeats
    int ticks;
    int every;
    bool recordPeople;
    std::vector<Condition> conditions;  // never empty, names unique, in the file's order
    SampleDesign sample;                // conditions' points, when the file has a [sample]
    std::string out;
    unsigned tables = ~0u;  // final tables to write, a bit per TableId (people.csv only with recordPeople)
    bool gzip = false;      // final tables as .csv.gz
    AnalysisSettings analysis;
};


// A failed step: the one-line message and the exit status it calls for.
struct LabError {
    int status;  // 2 usage, 1 failure
    std::string message;
};

enum { EXIT_USAGE = 2, EXIT_FAILURE_LAB = 1, EXIT_INTERRUPTED = 130 };

// Seeds 1-10, 1,000 ticks every 10, one condition "default" at the program's parameters.
void setExperimentDefaults(Experiment *experiment);

// "A-B" or "A,B,C"; false with a message on anything else.
bool parseSeeds(const std::string &text, std::vector<unsigned> *seeds, std::string *message);
// "I/N" with 0 <= I < N.
bool parseShard(const std::string &text, int *index, int *count, std::string *message);

// Reads an experiment file over the defaults already in `experiment`.
bool loadExperimentFile(const std::string &path, Experiment *experiment, LabError *error);
// Parses experiment text; `name` prefixes locations in messages.
bool parseExperimentText(const std::string &text, const std::string &name, Experiment *experiment, LabError *error);
// The same for a plan the lab wrote back (a shard's runs/plan.toml): condition
// names as older versions allowed them still read.
bool parseRecordedPlan(const std::string &text, const std::string &name, Experiment *experiment, LabError *error);

// Runs (conditions x seeds) an experiment may have.
enum { MAX_RUNS = 10000000 };
// Checks what only the whole experiment can tell (its runs, interventions past the last tick).
bool checkExperiment(const Experiment &experiment, const std::string &name, LabError *error);

// Keeps the conditions named in `list`: a condition's full name, or the name
// of a [[condition]] for all its sweep points; commas separate names.
bool selectConditions(Experiment *experiment, const std::string &list, LabError *error);

// The experiment as run, as TOML our own parser reads back; leaves out the
// output folder, which does not change results.
std::string experimentToToml(const Experiment &experiment);
// What a run's results depend on besides its seed: ticks, every, record_people.
std::string settingsToToml(const Experiment &experiment);
// One condition alone (parameters and interventions), as TOML.
std::string conditionToToml(const Condition &condition);

std::string seedsText(const std::vector<unsigned> &seeds);

// "tick=100 move person=3 bubble=2;tick=200 regenerate"
std::string interventionsText(const std::vector<Intervention> &interventions);

#endif
