/*
 * Converts outcomes to text and values and reads them from a study's [analysis] table.
 * readAnalysisTable walks the table's keys and hands each outcome to readOutcome. readOutcome
 * checks it against the series list and against two rules: a people.csv series goes with the moved
 * person, and a per-activity series goes with an activity. reduceRun then turns one run's records
 * into a single number for an outcome, either the value at a given tick or a time-weighted mean
 * over a window. analysisJson writes the settings back out with a fixed set of keys.
 */
#include "lab/outcomes.h"

#include "activity.h"
#include "bubble.h"
#include "person.h"

#include "lab/outcome_list.h"
#include "lab/untrusted.h"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <climits>
#include <cmath>

bool knownSeries(const std::string &series)
{
    return findOutcomeSeries(series) != nullptr;
}

// How many slots a record keeps for this bubble code: PEOPLE_COUNT for BUBBLE_MOVED and
// BUBBLE_COUNT for any other.
int relativeSlots(int bubble)
{
    return bubble == BUBBLE_MOVED ? (int)PEOPLE_COUNT : (int)BUBBLE_COUNT;
}

std::string seriesTable(const std::string &series)
{
    const OutcomeSeries *s = findOutcomeSeries(series);
    // An unknown series gives an empty table name, so comparing it with "people.csv" simply fails
    // and no null entry is dereferenced.
    return s != nullptr ? s->table : "";
}

bool activitySeries(const std::string &series)
{
    const OutcomeSeries *s = findOutcomeSeries(series);
    return s != nullptr && s->perActivity;
}

const char *statisticName(OutcomeStatistic statistic)
{
    return statistic == STATISTIC_FINAL ? "final" : "mean";
}

std::string outcomeUnitText(const Outcome &outcome)
{
    const OutcomeSeries *s = findOutcomeSeries(outcome.series);
    // Empty both for an unknown series and for one with no unit, so callers can append the result
    // without checking.
    return s == nullptr || *s->unit == '\0' ? "" : " (" + std::string(s->unit) + ")";
}

std::string bubbleText(int bubble)
{
    // Named codes become words and any other code becomes its digits, such as "2"; parseBubbleText
    // matches this same text.
    return bubble == BUBBLE_ALL ? "all" : bubble == BUBBLE_JOINED ? "joined" : bubble == BUBBLE_LEFT ? "left" : bubble == BUBBLE_MOVED ? "moved" : std::to_string(bubble);
}

// Inverts bubbleText by trying every code from BUBBLE_MOVED up to BUBBLE_COUNT - 1. *bubble is
// written only on a match, so on false it keeps its old value.
bool parseBubbleText(const std::string &text, int *bubble)
{
    for (int b = BUBBLE_MOVED; b < BUBBLE_COUNT; b++) {
        if (text == bubbleText(b)) {
            *bubble = b;
            return true;
        }
    }
    return false;
}

// The series "partakers", activity "Fishing", statistic final and bubble 2 give
// "partakers[Fishing] final, bubble 2".
std::string outcomeLabel(const Outcome &outcome)
{
    std::string s = outcome.series;
    if (!outcome.activity.empty()) {
        s += "[" + outcome.activity + "]";
    }
    s += std::string(" ") + statisticName(outcome.statistic);
    s += outcome.bubble == BUBBLE_ALL      ? ", all bubbles"
         : outcome.bubble == BUBBLE_JOINED ? ", the bubble joined"
         : outcome.bubble == BUBBLE_LEFT   ? ", the bubble left"
         : outcome.bubble == BUBBLE_MOVED  ? ", the moved person"
                                           : ", bubble " + std::to_string(outcome.bubble);
    return s;
}

std::vector<Outcome> defaultOutcomes()
{
    std::vector<Outcome> outcomes;
    // One mean outcome for each of the three bubbles.csv series at every bubble code from
    // BUBBLE_ALL to BUBBLE_COUNT - 1, grouped by series.
    for (const char *series : {"consensus", "similarity", "population"}) {
        for (int bubble = BUBBLE_ALL; bubble < BUBBLE_COUNT; bubble++) {
            outcomes.push_back(Outcome{series, "", bubble, STATISTIC_MEAN});
        }
    }
    return outcomes;
}

// The value of one record: a bubble's, or the mean over the bubbles that have one.
static double recordValue(const RunRecords &records, size_t index, int bubble)
{
    // Record index's values sit in BUBBLE_COUNT consecutive slots, and NaN marks a bubble without
    // a value. For BUBBLE_ALL those NaN slots are left out of the mean, which is NaN only when
    // every slot is.
    const double *v = &records.values[index * BUBBLE_COUNT];
    if (bubble != BUBBLE_ALL) {
        return v[bubble];
    }
    double sum = 0;
    int n = 0;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        if (!std::isnan(v[b])) {
            sum += v[b];
            n++;
        }
    }
    return n ? sum / n : std::nan("");
}

bool reduceRun(const RunRecords &records, const Outcome &outcome, long from, long to, double *value,
               std::string *message)
{
    size_t count = records.ticks.size();
    // final takes the first record whose tick is exactly `to`; an earlier record that would still
    // hold at `to` does not count.
    if (outcome.statistic == STATISTIC_FINAL) {
        for (size_t i = 0; i < count; i++) {
            if (records.ticks[i] == to) {
                *value = recordValue(records, i, outcome.bubble);
                return true;
            }
        }
        *message = "no record at tick " + std::to_string(to);
        return false;
    }
    // The mean needs a record already in force at `from`, or the start of the window would have no
    // value.
    if (count == 0 || records.ticks[0] > from) {
        *message = "no record at or before tick " + std::to_string(from);
        return false;
    }
    double sum = 0;
    double weight = 0;
    // Each record holds from its tick until the next record's tick, or until `to` for the last
    // one, clipped to [from, to); records at or past `to` add nothing. With ticks 0, 10, 20, from
    // 5 and to 20, tick 0 weighs 5 and tick 10 weighs 10, so the mean is (5·v0 + 10·v10) / 15.
    for (size_t i = 0; i < count && records.ticks[i] < to; i++) {
        long next = i + 1 < count ? records.ticks[i + 1] : to;
        long start = std::max(records.ticks[i], from);
        long end = std::min(next, to);
        double v = recordValue(records, i, outcome.bubble);
        // NaN stretches are dropped from both the sum and the weight, so they neither count as
        // zero nor dilute the other stretches.
        if (end > start && !std::isnan(v)) {
            sum += v * (double)(end - start);
            weight += (double)(end - start);
        }
    }
    *value = weight > 0 ? sum / weight : std::nan("");
    return true;
}

// ---- [analysis] ----

static std::string at(const std::string &name, const toml::node &node)
{
    // Prefixes messages with shownName(name):line:column, taken from where the node begins in the
    // source.
    return shownName(name) + ":" + std::to_string(node.source().begin.line) + ":" + std::to_string(node.source().begin.column) +
           ": ";
}

static bool readTick(const toml::node &node, const std::string &name, const char *key, int *tick, std::string *message)
{
    const toml::value<int64_t> *v = node.as_integer();
    // Only a TOML integer from 0 to INT_MAX passes, so a float such as 10.0 or a string is
    // refused. The upper bound keeps the int cast from truncating.
    if (v == NULL || v->get() < 0 || v->get() > INT_MAX) {
        *message = at(name, node) + "'analysis." + key + "' must be a tick: a whole number, 0 or more";
        return false;
    }
    *tick = (int)v->get();
    return true;
}

static bool readOutcome(const toml::node &item, const std::string &name, Outcome *outcome, std::string *message)
{
    const toml::table *table = item.as_table();
    if (table == NULL) {
        *message = at(name, item) + "each outcome must be a table, e.g. { series = \"consensus\", statistic = "
                                    "\"mean\", bubble = 2 }";
        return false;
    }
    *outcome = Outcome{"", "", BUBBLE_ALL, STATISTIC_MEAN};
    bool moved = false;
    // Keys are checked one at a time in any order; the rules that tie keys together run only after
    // the loop, once every key is known.
    for (auto &&[key, value] : *table) {
        std::string k(key.str());
        const toml::value<std::string> *text = value.as_string();
        if (k == "series") {
            if (text == NULL || !knownSeries(text->get())) {
                *message = at(name, value) + "'series' must be " + outcomeSeriesNames();
                return false;
            }
            outcome->series = text->get();
        } else if (k == "activity") {
            bool found = false;
            // A value that is not a string leaves found false and gets the same message as an
            // unknown name. Matching against ActivityToString is exact.
            for (int a = 0; a < ACTIVITY_COUNT && text != NULL; a++) {
                found = found || text->get() == ActivityToString((Activity)a);
            }
            if (!found) {
                *message = at(name, value) + "'activity' must be an activity's name as activities.csv writes it, "
                                             "e.g. \"Fishing\"";
                return false;
            }
            outcome->activity = text->get();
        } else if (k == "statistic") {
            if (text == NULL || (text->get() != "final" && text->get() != "mean")) {
                *message = at(name, value) + "'statistic' must be \"final\" or \"mean\"";
                return false;
            }
            outcome->statistic = text->get() == "final" ? STATISTIC_FINAL : STATISTIC_MEAN;
        } else if (k == "bubble") {
            const toml::value<int64_t> *number = value.as_integer();
            // A string gets through only when it parses to a code below 0 and not below
            // BUBBLE_LEFT, so "moved" is refused here and is set only through person. Digits in a
            // string such as "2" also fail, because the integer test needs an integer node. An
            // integer must lie in 0 to BUBBLE_COUNT - 1.
            if (text != NULL && parseBubbleText(text->get(), &outcome->bubble) && outcome->bubble < 0 &&
                outcome->bubble >= BUBBLE_LEFT) {
            } else if (number != NULL && number->get() >= 0 && number->get() < BUBBLE_COUNT) {
                outcome->bubble = (int)number->get();
            } else {
                *message = at(name, value) + "'bubble' must be 0-3, \"all\", \"joined\" or \"left\"";
                return false;
            }
        } else if (k == "person") {
            if (text == NULL || text->get() != "moved") {
                *message = at(name, value) + "'person' must be \"moved\": the person the condition's first move in "
                                             "the window took";
                return false;
            }
            moved = true;
        } else {
            *message = at(name, value) + "unknown key " +
                       quoteValue("analysis.outcomes." + k) + " (there are series, activity, statistic, bubble, person)";
            return false;
        }
    }
    if (outcome->series.empty()) {
        *message = at(name, item) + "an outcome needs a 'series'";
        return false;
    }
    // A people.csv series and person = "moved" must be given together, and either one without the
    // other is refused.
    bool personal = seriesTable(outcome->series) == "people.csv";
    if (personal != moved) {
        *message = at(name, item) + (moved ? "person = \"moved\" takes a series of people.csv (strength)"
                                           : "'" + outcome->series + "' is a person's: give person = \"moved\"");
        return false;
    }
    // For the moved person, BUBBLE_MOVED replaces any bubble the table gave.
    outcome->bubble = moved ? BUBBLE_MOVED : outcome->bubble;
    // An activity must be present exactly when the series is per activity, so partakers needs one
    // and consensus refuses one.
    if (activitySeries(outcome->series) != !outcome->activity.empty()) {
        *message = at(name, item) + (outcome->activity.empty() ? "'" + outcome->series + "' needs an 'activity'"
                                                                : "'" + outcome->series + "' takes no 'activity'");
        return false;
    }
    return true;
}

bool readQuestion(const toml::node &node, const std::string &name, AnalysisSettings *settings, std::string *message)
{
    const toml::value<std::string> *text = node.as_string();
    // The limit of 2000 counts bytes, so multibyte UTF-8 text reaches it in fewer characters.
    if (text == NULL || text->get().empty()) {
        *message = at(name, node) + "'question' must be the study's question in words, e.g. question = \"Does ...?\"";
        return false;
    }
    const std::string &q = text->get();
    if (q.size() > 2000) {
        *message = at(name, node) + "'question' is " + std::to_string(q.size()) +
                   " bytes: keep it to 2,000 (the report's title and first line)";
        return false;
    }
    // Bytes below 0x20, tab and newline included, and DEL are refused. Bytes from 0x80 up pass, so
    // UTF-8 text is kept.
    for (unsigned char ch : q) {
        if (ch < 0x20 || ch == 0x7f) {
            *message = at(name, node) + "'question' holds a control character " + quoteValue(q) +
                       ": give it as one line of text";
            return false;
        }
    }
    settings->question = q;
    return true;
}

bool readAnalysisTable(const toml::node &node, const std::string &name, AnalysisSettings *settings,
                       std::string *message)
{
    const toml::table *table = node.as_table();
    if (table == NULL) {
        *message = at(name, node) + "'analysis' must be a table: [analysis]";
        return false;
    }
    // Fields whose keys are absent keep whatever the caller put in settings, and a failure can
    // leave earlier keys already written.
    for (auto &&[key, value] : *table) {
        std::string k(key.str());
        if (k == "control") {
            if (value.as_string() == NULL || value.as_string()->get().empty()) {
                *message = at(name, value) + "'analysis.control' must be a condition's name";
                return false;
            }
            settings->control = value.as_string()->get();
        } else if (k == "from" || k == "to") {
            if (!readTick(value, name, k == "from" ? "from" : "to", k == "from" ? &settings->from : &settings->to,
                          message)) {
                return false;
            }
        } else if (k == "correction") {
            const toml::value<std::string> *text = value.as_string();
            if (text == NULL || (text->get() != "all" && text->get() != "outcome")) {
                *message = at(name, value) + "'analysis.correction' must be \"outcome\" (Holm within each outcome, "
                                             "the default) or \"all\" (Holm over every comparison)";
                return false;
            }
            // Any value other than "all" that gets this far is "outcome", which clears correctAll.
            settings->correctAll = text->get() == "all";
        } else if (k == "outcomes") {
            const toml::array *list = value.as_array();
            if (list == NULL || list->empty()) {
                *message = at(name, value) + "'analysis.outcomes' must be a list of outcomes";
                return false;
            }
            // Outcomes are appended after any already in settings, and the first bad outcome stops
            // the read.
            for (const toml::node &item : *list) {
                Outcome outcome;
                if (!readOutcome(item, name, &outcome, message)) {
                    return false;
                }
                settings->outcomes.push_back(outcome);
            }
        } else {
            *message = at(name, value) + "unknown key " + quoteValue("analysis." + k) +
                       " (there are control, from, to, outcomes, correction)";
            return false;
        }
    }
    // A negative from or to counts as unset, so the order check runs only when both are given;
    // equal ticks are refused.
    if (settings->from >= 0 && settings->to >= 0 && settings->from >= settings->to) {
        *message = at(name, node) + "'analysis.from' (" + std::to_string(settings->from) +
                   ") must come before 'analysis.to' (" + std::to_string(settings->to) + ")";
        return false;
    }
    return true;
}

nlohmann::ordered_json analysisJson(const AnalysisSettings &settings)
{
    using Json = nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so every record lists them in the order written
    // here.
    Json outcomes = Json::array();
    for (const Outcome &o : settings.outcomes) {
        Json outcome = Json::object({{"series", o.series}});
        if (!o.activity.empty()) {
            outcome["activity"] = o.activity;
        }
        outcome["statistic"] = statisticName(o.statistic);
        // Negative codes are written as their bubbleText name and the others as plain numbers.
        outcome["bubble"] = o.bubble < 0 ? Json(bubbleText(o.bubble)) : Json(o.bubble);
        outcomes.push_back(outcome);
    }
    // An unset control or end is null, not left out: every record has the same keys.
    return Json::object({{"question", settings.question.empty() ? Json() : Json(settings.question)},
                         {"control", settings.control.empty() ? Json() : Json(settings.control)},
                         {"from", settings.from < 0 ? Json() : Json(settings.from)},
                         {"to", settings.to < 0 ? Json() : Json(settings.to)},
                         {"outcomes", outcomes},
                         {"correction", settings.correctAll ? "all" : "outcome"}});
}
