// Outcomes: a recorded series reduced to one number per run over a window of
// ticks, and the [analysis] table of an experiment file that names them.
#ifndef QUORVEL_LAB_OUTCOMES_H
#define QUORVEL_LAB_OUTCOMES_H

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

enum OutcomeStatistic { STATISTIC_FINAL, STATISTIC_MEAN };

enum { BUBBLE_ALL = -1 };

struct Outcome {
    std::string series;    // population, similarity, consensus, partakers, share, picked
    std::string activity;  // partakers, share and picked only: the activity's display name
    int bubble;            // 0-3 or BUBBLE_ALL (the mean over the bubbles with a value)
    OutcomeStatistic statistic;
};

// [analysis]; from/to of -1 mean the run's first and last tick.
struct AnalysisSettings {
    std::string control;
    int from = -1;
    int to = -1;
    std::vector<Outcome> outcomes;  // empty: the default outcomes
};

// Mean of population, similarity and consensus for each bubble and all of them.
std::vector<Outcome> defaultOutcomes();

// True for the series of activities.csv (they need an activity).
bool activitySeries(const std::string &series);
bool knownSeries(const std::string &series);
// "consensus mean bubble 2", "partakers[Fishing] final all bubbles"
std::string outcomeLabel(const Outcome &outcome);
const char *statisticName(OutcomeStatistic statistic);
std::string bubbleText(int bubble);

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
// Reads [analysis]; `name` prefixes locations. False with a one-line message.
bool readAnalysisTable(const toml::node &node, const std::string &name, AnalysisSettings *settings,
                       std::string *message);
