// Outcomes: a recorded series reduced to one number per run over a window of
// ticks, and the [analysis] table of an experiment file that names them.
#ifndef QUORVEL_LAB_OUTCOMES_H
#define QUORVEL_LAB_OUTCOMES_H

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

enum OutcomeStatistic { STATISTIC_FINAL, STATISTIC_MEAN };

// An outcome's bubble besides 0-3: all of them, or the bubble the condition's
// first move in the window took its person into (joined) or out of (left),
// resolved per run.
// BUBBLE_MOVED: not a bubble but the person that move took (person = "moved").
enum { BUBBLE_ALL = -1, BUBBLE_JOINED = -2, BUBBLE_LEFT = -3, BUBBLE_MOVED = -4 };

// Resolved per run from its move: the bubble joined or left, or the person moved.
inline bool relativeBubble(int bubble) { return bubble <= BUBBLE_JOINED; }
// How many places such an outcome is read at in every run: bubbles, or people.
int relativeSlots(int bubble);

struct Outcome {
    std::string series;    // population, similarity, consensus, partakers, share, picked
    std::string activity;  // partakers, share and picked only: the activity's display name
    int bubble;            // 0-3, BUBBLE_ALL (the mean over the bubbles with a value), BUBBLE_JOINED or BUBBLE_LEFT
    OutcomeStatistic statistic;
};

// [analysis]; from/to of -1 mean the run's first and last tick.
struct AnalysisSettings {
    std::string question;  // the top-level `question`: the report's title and first line
    std::string control;
    int from = -1;
    int to = -1;
    std::vector<Outcome> outcomes;  // empty: the default outcomes
    bool correctAll = false;        // correction = "all": Holm over every comparison, not within each outcome
};

// Mean of population, similarity and consensus for each bubble and all of them.
std::vector<Outcome> defaultOutcomes();

// True for the series that need an activity.
bool activitySeries(const std::string &series);
// The table a series is read from ("bubbles.csv", "activities.csv", "people.csv").
std::string seriesTable(const std::string &series);
bool knownSeries(const std::string &series);
// "consensus mean bubble 2", "partakers[Fishing] final all bubbles"
std::string outcomeLabel(const Outcome &outcome);
const char *statisticName(OutcomeStatistic statistic);
// " (share of members)": the outcome's unit from the outcome list, or "" for none.
std::string outcomeUnitText(const Outcome &outcome);
std::string bubbleText(int bubble);  // "2", "all", "joined", "left"
// A bubble as bubbleText writes it; false for anything else.
bool parseBubbleText(const std::string &text, int *bubble);

// One run's records of one series: value per bubble at each recorded tick,
// NaN where the table holds no value.
struct RunRecords {
    std::vector<long> ticks;
    std::vector<double> values;  // ticks.size() x 4
};

// The run's value of an outcome over [from, to]: `final` is the record at
// `to`; `mean` weighs each record by the ticks until the next record (or
// `to`), the record at `to` by none, and leaves out records without a value.
// NaN when no record in the window has a value; false (with why) when the
// run holds no record at `to` or none at or before `from`.
bool reduceRun(const RunRecords &records, const Outcome &outcome, long from, long to, double *value,
               std::string *message);

// The [analysis] table as the experiment JSON holds it, and back.
nlohmann::ordered_json analysisJson(const AnalysisSettings &settings);

#endif

namespace toml {
inline namespace v3 {
class node;
}
}
// The top-level `question`: text of at most 2,000 bytes without control
// characters. False with a one-line message.
bool readQuestion(const toml::node &node, const std::string &name, AnalysisSettings *settings, std::string *message);
// Reads [analysis]; `name` prefixes locations. False with a one-line message.
bool readAnalysisTable(const toml::node &node, const std::string &name, AnalysisSettings *settings,
                       std::string *message);
