// What analyze reads and works out of a study, step by step: the records its
// steps (analyze.cpp), the sensitivity section and the report share.
#ifndef QUORVEL_LAB_ANALYSIS_H
#define QUORVEL_LAB_ANALYSIS_H

#include "lab/block_tests.h"
#include "lab/design.h"
#include "lab/outcomes.h"
#include "lab/statistics.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

// A condition as experiment.json records it.
struct StudyCondition {
    std::string name;
    std::string base;  // its [[condition]]
    std::vector<std::pair<std::string, std::string>> sweep;
    std::string interventions;  // as conditions.csv writes them
    std::vector<int> moveTicks;  // its moves' ticks
    std::string moveWords;       // "tick 500: the most agreeable person into the emptiest bubble"
    std::string tieBreak;        // how its moves' ties are broken, "" when nothing is chosen
    // The page replays it from a link (?seed=S&moves=...): numbered moves only,
    // at the program's own parameters.
    bool onPage = false;
    std::string pageMoves = "";  // "120.3.2,300.7.0"
};

// A run's first move in the window, from interventions.csv.
struct RunMove {
    bool found = false;  // a row in the window
    int person = -1;     // -1: nobody to move
    int left = -1;
    int joined = -1;
    int tied = 0;        // equally good moves (0: nothing chosen)
};

// A condition's line in a dose-response figure of sweep key `key`: its
// [[condition]] and the values of the other swept parameters.
inline std::string doseGroup(const StudyCondition &c, size_t key)
{
    std::string group = c.base;
    for (size_t k = 0; k < c.sweep.size(); k++) {
        group += k == key ? "" : "," + c.sweep[k].first + "=" + c.sweep[k].second;
    }
    return group;
}

// plot's dose figure of an outcome against a swept key, without its extension
// ("dose_consensus_mean_all_peer_factor"); the report names it and its _difference.
inline std::string doseFileName(const Outcome &outcome, const std::string &key)
{
    std::string file = "dose_" + outcome.series + (outcome.activity.empty() ? "" : "_" + outcome.activity) + "_" +
                       statisticName(outcome.statistic) + "_" + bubbleText(outcome.bubble) + "_" + key;
    for (char &ch : file) {
        ch = isalnum((unsigned char)ch) || ch == '_' ? ch : '_';
    }
    return file;
}

struct EffectRow {
    size_t condition;
    size_t control;
    size_t outcome;
    double controlMean;
    double conditionMean;
    PairedTest test;
    double pTHolm;
    double pWilcoxonHolm;
    size_t nobody = 0;  // runs whose move found nobody (joined and left outcomes): no value
};

struct LevelRow {
    size_t condition;
    size_t outcome;
    SampleSummary level;
};

// Whether condition `group`'s paired difference on `outcome` changes along
// sweep key `key` (the other keys held at the values the group names).
struct InteractionRow {
    size_t condition;  // the group's first condition (its base and held values)
    size_t outcome;
    size_t key;
    bool numeric;      // the key's values are numbers or bands: a slope
    BlockTests tests;
};

struct Analysis {
    std::string dir;
    std::string version;
    std::vector<unsigned> seeds;
    int ticks = 0;
    int every = 0;
    std::vector<StudyCondition> conditions;
    std::vector<std::string> sweepKeys;  // in the order of the names
    AnalysisSettings settings;           // flags applied, window resolved
    std::string controlName;             // as given
    std::vector<long> controlOf;         // per condition: its control, or -1 for a control itself
    // Per outcome, [condition][seed]: the run's value (NaN: no value).
    std::vector<std::vector<std::vector<double>>> values;
    // Joined and left outcomes: per outcome, [condition][seed * 4 + bubble] each bubble's value.
    std::vector<std::vector<std::vector<double>>> bubbleValues;
    // Per outcome, [condition][seed]: its control's value paired with it (the
    // control's own for a fixed bubble, at the condition's bubble for joined and left).
    std::vector<std::vector<std::vector<double>>> pairedControl;
    std::vector<std::vector<RunMove>> moves;  // [condition][seed], when interventions.csv is there
    std::vector<size_t> tiedRuns;             // per condition: runs with a tied choice in any move
    std::vector<size_t> movedRuns;            // per condition: runs with a move row
    std::vector<EffectRow> effects;
    std::vector<LevelRow> levels;
    std::vector<InteractionRow> interactions;
    std::vector<std::pair<std::string, std::string>> files;  // written at the end: name, content
    SampleDesign sample;          // the [sample] the conditions came from, if any
    std::string sensitivityHtml;  // the report's section on it
    std::string sensitivityMarkdown;
    std::string pageUrl;          // analyze --page-url: the page the report links runs to
};

// A control: a condition others are compared with (a sampled study without one has none).
inline bool isControl(const Analysis &a, size_t c)
{
    return std::find(a.controlOf.begin(), a.controlOf.end(), (long)c) != a.controlOf.end();
}

#endif
