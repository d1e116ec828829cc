// The series an outcome of [analysis] may name, each declared once: the table
// and column it is read from, what kind of number it is, its unit, the
// codebook's words and how figures draw it. analyze, plot, the codebook and
// the table in docs/lab.md are all made from this list.
#ifndef QUORVEL_LAB_OUTCOME_LIST_H
#define QUORVEL_LAB_OUTCOME_LIST_H

#include <string>

// What a series counts; its kind bounds its bands and says how it is drawn.
enum OutcomeKind {
    KIND_SHARE,     // a share in [0, 1]: lines, bands cut to [0, 1]
    KIND_COUNT,     // people: steps (a record holds until the next), bands cut to [0, 20]
    KIND_STRENGTH,  // a strength or likeness in [0, 1]: lines, bands cut to [0, 1]
};

// SERIES(key, table, column, perActivity, kind, unit, label, type, definition)
// key: what an outcome's `series` says; table, column: where it is read (an
// empty column: worked out from others, see the definition); perActivity: it
// needs an `activity`; label: its axis label; type and definition: the
// codebook's words for the column. In the order analyze and plot list them.
#define OUTCOME_SERIES(SERIES)                                                                                         \
    SERIES(population, "bubbles.csv", "population", false, KIND_COUNT, "people", "members", "integer",                  \
           "members of the bubble")                                                                                    \
    SERIES(similarity, "bubbles.csv", "similarity", false, KIND_STRENGTH, "", "group similarity",               \
           "float in [0, 1]",                                                                                          \
           "mean of s(a, b) over ordered pairs of two different members, 0 with fewer than two; s(a, b) = (1 - "       \
           "sqrt(sum over Extraversion, Openness, Outdoorsyness, Physicality of (a - b)^2) / 4) ^ 1.5")                \
    SERIES(consensus, "bubbles.csv", "consensus", false, KIND_SHARE, "share of members", "consensus",                   \
           "float in [0, 1], empty for an empty bubble",                                                               \
           "share of the members whose strongest activity is the bubble's most common strongest activity (lowest "    \
           "index among equals)")                                                                                      \
    SERIES(partakers, "activities.csv", "partakers", true, KIND_COUNT, "people", "partakers", "integer",                \
           "members whose strength for it is above 0")                                                                 \
    SERIES(avg_strength, "activities.csv", "avg_strength", true, KIND_STRENGTH, "strength", "mean strength of partakers", \
           "float in (0, 1], empty when partakers is 0", "mean strength among the partakers")                          \
    SERIES(picked, "activities.csv", "picked", true, KIND_COUNT, "people", "picks", "integer, empty at tick 0",          \
           "members who picked it in the tick just run, in the membership that tick saw")                              \
    SERIES(share, "activities.csv", "", true, KIND_SHARE, "share of members", "share of members partaking", "float in [0, 1]", \
           "the activity's partakers over the bubble's members (bubbles.csv's population); none for an empty bubble") \
    SERIES(strength, "people.csv", "strength", true, KIND_STRENGTH, "strength", "strength", "float in [0, 1]",            \
           "the person's strength for the activity; an outcome follows the moved person (person = \"moved\")")

struct OutcomeSeries {
    const char *key;
    const char *table;
    const char *column;
    bool perActivity;
    OutcomeKind kind;
    const char *unit;
    const char *label;
    const char *type;
    const char *definition;
};

#define OUTCOME_SERIES_ONE(...) +1
enum { OUTCOME_SERIES_COUNT = 0 OUTCOME_SERIES(OUTCOME_SERIES_ONE) };
#undef OUTCOME_SERIES_ONE
extern const OutcomeSeries OUTCOME_SERIES_LIST[OUTCOME_SERIES_COUNT];

// The entry of that key, or NULL.
const OutcomeSeries *findOutcomeSeries(const std::string &key);
// "population, similarity, ... or share", for messages.
std::string outcomeSeriesNames();
const char *outcomeKindName(OutcomeKind kind);
// The highest value a band of this kind can reach.
double outcomeCeiling(OutcomeKind kind);
// "consensus (share of members)": an axis label with its unit.
std::string labelWithUnit(const OutcomeSeries &series);
// The table docs/lab.md shows and codebook.md holds.
std::string outcomeSeriesMarkdown();

#endif
