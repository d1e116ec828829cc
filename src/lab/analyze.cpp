/*
 * Runs the analyze command over a results folder. readStudy and resolveAnalysis load
 * experiment.json into one Analysis and fix its window, control pairing and outcomes.
 * readOutcomeValues streams bubbles.csv and then activities.csv, reducing each (condition, seed)
 * run to one value per outcome, and computeEffects and computeLevels turn those values into paired
 * tests and per-condition summaries. buildTables and buildReport only append name-and-content
 * pairs to analysis->files, which writeAnalysisFiles places in the folder at the end. Every step
 * reports failure through a LabError holding an exit status and message, and analyzeResults stops
 * at the first failure.
 */
#include "lab/analyze.h"

#include "activity.h"
#include "bubble.h"

#include "lab/analyze_moves.h"
#include "lab/atomic_file.h"
#include "lab/interactions.h"
#include "lab/outcomes_table.h"
#include "lab/lab_message.h"
#include "lab/owned_files.h"
#include "lab/parameters.h"
#include "lab/plot_data.h"
#include "lab/results.h"
#include "lab/table_file.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>

// Always returns false, so a caller can write `return fail(...)` after setting the status and
// message.
static bool fail(LabError *error, int status, const std::string &message)
{
    error->status = status;
    error->message = message;
    return false;
}

// ---- the study ----

bool readStudy(const AnalyzeOptions &options, Analysis *analysis, LabError *error)
{
    // The results folder is verified before experiment.json is read, and a failure there stops
    // with verifyResults' own message.
    std::string message;
    if (!verifyResults(options.dir, &message)) {
        return fail(error, EXIT_FAILURE_LAB, message);
    }
    return readExperimentRecord(options.dir, analysis, error);
}

// A recorded intervention as conditions.csv writes it: "tick 100: regenerate".
static std::string recordedIntervention(const nlohmann::json &i)
{
    std::string text = "tick " + std::to_string(i.at("tick").get<int>());
    // An intervention with no move is a regenerate.
    if (!i.contains("move")) {
        return text + ": regenerate";
    }
    // A person or bubble chosen at the time reads as its rule.
    auto chosen = [](const nlohmann::json &v) {
        // Numbers print as integers, strings as given, and anything else as its JSON text.
        // Example: tick 100 with person 7 and bubble "emptiest" reads "tick 100: move person 7 to
        // bubble emptiest".
        return v.is_number() ? std::to_string(v.get<int>()) : v.is_string() ? v.get<std::string>() : v.dump();
    };
    return text + ": move person " + chosen(i.at("move").at("person")) + " to bubble " +
           chosen(i.at("move").at("bubble"));
}

// Sweep pairs come in the JSON object's key order; orderSweepKeys later puts them in the name's
// order. Interventions are joined with "; ".
static StudyCondition recordedCondition(const nlohmann::json &c)
{
    StudyCondition condition;
    condition.name = c.at("name").get<std::string>();
    condition.base = c.at("base").get<std::string>();
    for (auto &[key, value] : c.at("sweep").items()) {
        condition.sweep.push_back({key, value.get<std::string>()});
    }
    for (const nlohmann::json &i : c.at("interventions")) {
        condition.interventions += condition.interventions.empty() ? "" : "; ";
        condition.interventions += recordedIntervention(i);
    }
    // What the page can replay from a link: the program's parameters, moves of numbered people.
    condition.onPage = c.contains("parameters");
    // The loop stops at the first mismatch. A missing parameter reads as JSON null, which is not a
    // number, so the condition is then not on the page.
    for (int n = 0; n < parameterNumberCount() && condition.onPage; n++) {
        const nlohmann::json &v = c.at("parameters").value(parameterNumberName(n), nlohmann::json());
        double held = parameterNumber(defaultTickParameters, n);
        // Parameters not of double kind are compared after rounding both sides to float.
        bool single = PARAMETER_KEYS[parameterIndex(parameterNumberKey(n))].kind != PARAMETER_DOUBLE;
        condition.onPage = v.is_number() && (single ? (float)v.get<double>() == (float)held : v.get<double>() == held);
    }
    for (const nlohmann::json &i : c.at("interventions")) {
        bool numbered = i.contains("move") && i.at("move").at("person").is_number_integer() &&
                        i.at("move").at("bubble").is_number_integer();
        // Any regenerate, or a move naming a rule instead of a number, takes the whole condition
        // off the page. Numbered moves are still collected into pageMoves.
        condition.onPage = condition.onPage && numbered;
        if (numbered) {
            // Each move is written as tick.person.bubble and joined with commas. Example: tick
            // 120, person 3, bubble 2 gives "120.3.2".
            std::string &moves = condition.pageMoves;
            moves += moves.empty() ? "" : ",";
            moves += std::to_string(i.at("tick").get<int>());
            moves += "." + std::to_string(i.at("move").at("person").get<int>());
            moves += "." + std::to_string(i.at("move").at("bubble").get<int>());
        }
    }
    describeMoves(c.at("interventions"), &condition);
    return condition;
}

// A control that is not a string leaves settings->control unchanged. A from or to that is not a
// number becomes -1, which resolveAnalysis later fills. A missing "control", "from", "to" or
// "outcomes" key throws, and readExperimentRecord catches it.
static void recordedSettings(const nlohmann::json &a, AnalysisSettings *settings)
{
    if (a.contains("question") && a.at("question").is_string()) {
        settings->question = a.at("question").get<std::string>();
    }
    if (a.at("control").is_string()) {
        settings->control = a.at("control").get<std::string>();
    }
    settings->from = a.at("from").is_number() ? a.at("from").get<int>() : -1;
    settings->to = a.at("to").is_number() ? a.at("to").get<int>() : -1;
    settings->correctAll = a.value("correction", std::string()) == "all";
    for (const nlohmann::json &o : a.at("outcomes")) {
        Outcome outcome{o.at("series").get<std::string>(), o.value("activity", std::string()), BUBBLE_ALL,
                        o.at("statistic").get<std::string>() == "final" ? STATISTIC_FINAL : STATISTIC_MEAN};
        if (o.at("bubble").is_number()) {
            outcome.bubble = o.at("bubble").get<int>();
        } else if (!parseBubbleText(o.at("bubble").get<std::string>(), &outcome.bubble)) {
            // A bubble text that does not parse throws, so readExperimentRecord reports the record
            // as unreadable.
            throw std::invalid_argument("bubble");
        }
        settings->outcomes.push_back(outcome);
    }
}

// The swept keys in the order the first condition's name gives them (JSON
// sorts keys), and every condition's sweep in that order.
static void orderSweepKeys(Analysis *analysis)
{
    // Keys sort by where "key=" first appears in the first condition's name, and a key not found
    // sorts last. Example: name "noisy,rate=0.2,group=big" with JSON keys group, rate gives rate,
    // group.
    if (!analysis->conditions.empty()) {
        std::vector<std::pair<std::string, std::string>> &sweep = analysis->conditions[0].sweep;
        const std::string &name = analysis->conditions[0].name;
        std::sort(sweep.begin(), sweep.end(), [&](const auto &a, const auto &b) {
            return name.find(a.first + "=") < name.find(b.first + "=");
        });
        for (const auto &[key, value] : sweep) {
            analysis->sweepKeys.push_back(key);
        }
    }
    // Each condition's sweep then follows sweepKeys, so two conditions at one sweep point compare
    // equal as vectors in matchControls.
    for (StudyCondition &c : analysis->conditions) {
        std::sort(c.sweep.begin(), c.sweep.end(), [&](const auto &x, const auto &y) {
            return std::find(analysis->sweepKeys.begin(), analysis->sweepKeys.end(), x.first) <
                   std::find(analysis->sweepKeys.begin(), analysis->sweepKeys.end(), y.first);
        });
    }
}

// experiment.json's "experiment" into the analysis; nlohmann's exceptions for
// a record of another shape, and false (with error set) for one that reads
// but cannot be analysed.
static bool readRecordedExperiment(const nlohmann::json &e, const std::string &path, const std::string &dir,
                                   Analysis *analysis, LabError *error)
{
    // Without an "analysis" section, or with a first condition lacking "base", the record is
    // usable but too old, which is a usage error. An empty "conditions" array throws instead.
    if (!e.contains("analysis") || !e.at("conditions").at(0).contains("base")) {
        return fail(error, EXIT_USAGE,
                    shownName(path) + " was written by a quorvel-lab without analyze (version " + analysis->version +
                        "): run the same experiment again into " + shownName(dir) +
                        " with this one (finished runs are kept), then analyze");
    }
    // The seed order here defines each seed's position in every [condition][seed] array.
    for (const nlohmann::json &seed : e.at("seeds")) {
        analysis->seeds.push_back(seed.get<unsigned>());
    }
    analysis->ticks = e.at("ticks").get<int>();
    analysis->every = e.at("every").get<int>();
    for (const nlohmann::json &c : e.at("conditions")) {
        analysis->conditions.push_back(recordedCondition(c));
    }
    // A [sample] section is optional, but one that does not read back stops the analysis.
    if (e.contains("sample") && !readSampleRecord(e.at("sample"), &analysis->sample)) {
        return fail(error, EXIT_FAILURE_LAB,
                    shownName(path) + ": its [sample] does not read back; run the experiment again into " + shownName(dir));
    }
    recordedSettings(e.at("analysis"), &analysis->settings);
    return true;
}

// The file is read up to RECORD_LIMIT. version defaults to "unknown" and is set before
// readRecordedExperiment, whose message quotes it. Any exception while reading becomes
// EXIT_FAILURE_LAB, and orderSweepKeys runs only after a full read.
bool readExperimentRecord(const std::string &dir, Analysis *analysis, LabError *error)
{
    analysis->dir = dir;
    std::string path = dir + "/experiment.json";
    std::string text;
    std::string message;
    if (!readBoundedFile(path, RECORD_LIMIT, &text, &message)) {
        return fail(error, EXIT_FAILURE_LAB, message);
    }
    try {
        nlohmann::json root = nlohmann::json::parse(text);
        analysis->version = root.value("version", std::string("unknown"));
        if (!readRecordedExperiment(root.at("experiment"), path, dir, analysis, error)) {
            return false;
        }
    } catch (const std::exception &) {  // nlohmann's, or a bubble that reads as none
        return fail(error, EXIT_FAILURE_LAB,
                    shownName(path) + " does not read as quorvel-lab's experiment record: run the experiment again into " +
                        shownName(dir));
    }
    orderSweepKeys(analysis);
    return true;
}

// Uses the first shard whose record reads. It copies base and sweep onto experiment conditions
// with the same name, along with the recorded analysis settings, and ignores later shards. If no
// shard reads, the experiment is unchanged.
void restoreSweepPoints(const std::vector<std::string> &shards, Experiment *experiment)
{
    for (const std::string &shard : shards) {
        Analysis record;
        LabError error;
        if (!readExperimentRecord(shard, &record, &error)) {
            continue;
        }
        for (Condition &c : experiment->conditions) {
            for (const StudyCondition &known : record.conditions) {
                if (known.name == c.name) {
                    c.base = known.base;
                    c.sweep = known.sweep;
                }
            }
        }
        experiment->analysis = record.settings;
        return;
    }
}

// An exact condition name returns only that condition. Otherwise the first comma part must equal
// the base, and every further part must equal one of the condition's "key=value" texts. Example:
// "ctrl,rate=0.2" matches every ctrl condition at rate 0.2, whatever its other keys. Values are
// compared as text, so "0.20" does not match "0.2".
std::vector<size_t> conditionsNamed(const std::vector<StudyCondition> &conditions, const std::string &name)
{
    std::vector<size_t> found;
    for (size_t i = 0; i < conditions.size(); i++) {
        if (conditions[i].name == name) {
            return {i};
        }
    }
    // "base,key=value,..." in any order, any subset of the sweep.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = name.find(',', start);
        parts.push_back(name.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    for (size_t i = 0; i < conditions.size(); i++) {
        const StudyCondition &c = conditions[i];
        bool match = c.base == parts[0];
        for (size_t p = 1; p < parts.size() && match; p++) {
            match = false;
            for (const auto &[key, value] : c.sweep) {
                match = match || parts[p] == key + "=" + value;
            }
        }
        if (match) {
            found.push_back(i);
        }
    }
    return found;
}

// Each base appears once, quoted, in first-seen order; a base whose quoted text is already in the
// list is skipped.
std::string baseNames(const std::vector<StudyCondition> &conditions)
{
    std::string names;
    for (const StudyCondition &c : conditions) {
        if (names.find(quoteValue(c.base)) == std::string::npos) {
            names += (names.empty() ? "" : ", ") + quoteValue(c.base);
        }
    }
    return names;
}

// Command-line --from and --to override the record, and a still-negative bound becomes the run's
// first or last tick. Each bound's source is kept for messages. Example: 1000 ticks, no from and
// --to 500 give the window 0 to 500. The checks then require to ≤ ticks, from < to, at least two
// seeds, and an --interaction key that is swept. The control flag overrides the record's control.
bool resolveAnalysis(const AnalyzeOptions &options, Analysis *analysis, LabError *error)
{
    AnalysisSettings &s = analysis->settings;
    std::string file = "[analysis] in " + shownName(analysis->dir + "/experiment.json");
    std::string fromSource = options.from >= 0 ? "--from" : "'from' of " + file;
    std::string toSource = options.to >= 0 ? "--to" : "'to' of " + file;
    if (options.from >= 0) {
        s.from = options.from;
    }
    if (options.to >= 0) {
        s.to = options.to;
    }
    if (s.from < 0) {
        s.from = 0;
        fromSource = "the run's first tick";
    }
    if (s.to < 0) {
        s.to = analysis->ticks;
        toSource = "the run's last tick";
    }
    if (s.to > analysis->ticks) {
        return fail(error, EXIT_USAGE,
                    toSource + " = " + std::to_string(s.to) + " is after the runs' last tick (" +
                        std::to_string(analysis->ticks) + "): give a tick from 1 to " + std::to_string(analysis->ticks));
    }
    if (s.from >= s.to) {
        return fail(error, EXIT_USAGE,
                    fromSource + " = " + std::to_string(s.from) + " is not before " + toSource + " = " +
                        std::to_string(s.to) + ": the window needs from < to");
    }
    if (analysis->seeds.size() < 2) {
        return fail(error, EXIT_USAGE,
                    shownName(analysis->dir) + " holds " + std::to_string(analysis->seeds.size()) +
                        " seed: a paired interval needs at least two; run more seeds into it (e.g. --seeds 1-20)");
    }
    if (!options.interaction.empty() &&
        std::find(analysis->sweepKeys.begin(), analysis->sweepKeys.end(), options.interaction) == analysis->sweepKeys.end()) {
        std::string swept;
        for (const std::string &key : analysis->sweepKeys) {
            swept += (swept.empty() ? "" : ", ") + key;
        }
        return fail(error, EXIT_USAGE,
                    "--interaction " + quoteValue(options.interaction) + ": " +
                        (swept.empty() ? shownName(analysis->dir) + " has no [sweep], so no effect can change along one"
                                       : "not swept in " + shownName(analysis->dir) + " (swept: " + swept + ")"));
    }
    analysis->controlName = options.control.empty() ? s.control : options.control;
    if (s.outcomes.empty()) {
        // With no outcomes given, the defaults are used, before the relative outcomes are checked.
        s.outcomes = defaultOutcomes();
    }
    std::string controlSource = options.control.empty() ? "'control' of " + file : "--control";
    // A sampled study answers with sensitivity indices; effects only against a control named.
    if (analysis->controlName.empty() && analysis->sample.method != SAMPLE_NONE) {
        analysis->controlOf.assign(analysis->conditions.size(), -1);
        return checkRelativeOutcomes(*analysis, error);
    }
    if (analysis->controlName.empty()) {
        return fail(error, EXIT_USAGE,
                    "no control: give --control NAME or control = \"NAME\" in the experiment's [analysis] (conditions: " +
                        baseNames(analysis->conditions) + ")");
    }
    if (!matchControls(analysis->conditions, analysis->controlName, controlSource, analysis->dir,
                       &analysis->controlOf, error)) {
        return false;
    }
    // Every condition being a control leaves nothing to compare.
    if (std::count(analysis->controlOf.begin(), analysis->controlOf.end(), -1) == (long)analysis->controlOf.size()) {
        return fail(error, EXIT_USAGE,
                    shownName(analysis->dir) + " holds only the control " + quoteValue(analysis->controlName) +
                        ": nothing to compare; add a [[condition]] to the experiment and run it into the same folder");
    }
    return checkRelativeOutcomes(*analysis, error);
}

bool matchControls(const std::vector<StudyCondition> &conditions, const std::string &name, const std::string &source,
                   const std::string &dir, std::vector<long> *controlOf, LabError *error)
{
    std::vector<size_t> controls = conditionsNamed(conditions, name);
    if (controls.empty()) {
        return fail(error, EXIT_USAGE,
                    source + " " + quoteValue(name) + " is no condition in " + shownName(dir) + " (there are: " +
                        baseNames(conditions) + ")");
    }
    size_t count = conditions.size();
    controlOf->assign(count, -1);
    for (size_t c = 0; c < count; c++) {
        if (std::find(controls.begin(), controls.end(), c) != controls.end()) {
            continue;
        }
        // The control at the same sweep point; one named control serves every point.
        for (size_t k : controls) {
            if (controls.size() == 1 || conditions[k].sweep == conditions[c].sweep) {
                (*controlOf)[c] = (long)k;
            }
        }
        if ((*controlOf)[c] < 0) {
            return fail(error, EXIT_USAGE,
                        source + " " + quoteValue(name) + " has no condition at the sweep point of " +
                            quoteValue(conditions[c].name) + ": name a [[condition]] (all its sweep points) or one condition");
        }
    }
    return true;
}

// ---- outcome values ----

namespace {

// The records of one run being read, by the series the outcomes need.
struct RunBeingRead {
    // -1 until the first row: finishRun then has nothing to reduce.
    long condition = -1;
    long seed = -1;
    // Records per series, keyed by seriesKey; finishRun clears it after each run.
    std::map<std::string, RunRecords> series;  // "consensus", "partakers[Fishing]"
};

// Example: "partakers" with "Fishing" gives "partakers[Fishing]"; an empty activity gives the
// series alone.
std::string seriesKey(const std::string &series, const std::string &activity)
{
    return activity.empty() ? series : series + "[" + activity + "]";
}

}  // namespace

// Reduces a finished run for every outcome read from this table.
static bool finishRun(Analysis *analysis, RunBeingRead *run, const std::map<long, size_t> &seedIndex,
                      bool activities, std::map<std::pair<long, long>, RunRecords> *populations, LabError *error)
{
    if (run->condition < 0) {
        return true;
    }
    // In the bubbles.csv pass, the run's population records are kept by (condition, seed) for the
    // activities.csv pass. Shares therefore need bubbles.csv read first.
    if (!activities && populations != nullptr) {
        (*populations)[{run->condition, run->seed}] = run->series["population"];
    }
    const AnalysisSettings &s = analysis->settings;
    for (size_t o = 0; o < s.outcomes.size(); o++) {
        const Outcome &outcome = s.outcomes[o];
        // An outcome is reduced only in the pass over the table its series comes from.
        if (seriesTable(outcome.series) != (activities ? "activities.csv" : "bubbles.csv")) {
            continue;
        }
        RunRecords records;
        // Share is partakers over population, record by record. Example: 3 partakers among 6
        // members gives 0.5. A population of 0 or no record gives NaN, and a missing (condition,
        // seed) entry is created empty, which also gives NaN.
        if (outcome.series == "share") {
            // Partakers over members, record by record; an empty bubble has no share.
            records = run->series[seriesKey("partakers", outcome.activity)];
            const RunRecords &population = (*populations)[{run->condition, run->seed}];
            for (size_t i = 0; i < records.values.size(); i++) {
                double members = i < population.values.size() ? population.values[i] : 0;
                records.values[i] = members > 0 ? records.values[i] / members : std::nan("");
            }
        } else {
            records = run->series[seriesKey(outcome.series, outcome.activity)];
        }
        double value = 0;
        std::string problem;
        // Joined and left: every bubble's value, one chosen per run once the moves are read.
        for (int b = 0; b < BUBBLE_COUNT && relativeBubble(outcome.bubble); b++) {
            Outcome one = outcome;
            one.bubble = b;
            if (reduceRun(records, one, s.from, s.to, &value, &problem)) {
                analysis->bubbleValues[o][(size_t)run->condition][seedIndex.at(run->seed) * BUBBLE_COUNT + (size_t)b] = value;
            }
        }
        Outcome checked = outcome;  // joined and left: the window checked on bubble 0's records, as on every bubble's
        checked.bubble = relativeBubble(outcome.bubble) ? 0 : outcome.bubble;
        // A run whose records do not reach the window stops the analysis with the table's record
        // spacing in the message.
        if (!reduceRun(records, checked, s.from, s.to, &value, &problem)) {
            return fail(error, EXIT_USAGE,
                        "the window " + std::to_string(s.from) + "-" + std::to_string(s.to) + ": " + problem +
                            " in " + shownName(analysis->dir + (activities ? "/activities.csv" : "/bubbles.csv")) +
                            " (records are at tick 0, every " + std::to_string(analysis->every) +
                            " ticks and at the last tick, " + std::to_string(analysis->ticks) + ")");
        }
        // A fixed-bubble outcome stores one value per run, replacing any earlier value for the
        // same (condition, seed).
        if (!relativeBubble(outcome.bubble)) {
            analysis->values[o][(size_t)run->condition][seedIndex.at(run->seed)] = value;
        }
    }
    run->series.clear();
    return true;
}

namespace {

typedef std::map<std::pair<long, long>, RunRecords> Populations;  // (condition, seed)

// One table being read for the outcomes: its columns, and the run in hand.
struct OutcomeTable {
    bool activities;
    std::string path;
    std::vector<std::pair<std::string, std::string>> wanted;  // column, activity
    std::vector<std::string> header;
    // Column positions in the header, -1 until findOutcomeColumns checks them.
    int conditionColumn;
    int seedColumn;
    int tickColumn;
    int bubbleColumn;
    int activityColumn;
    std::vector<int> valueColumns;  // by wanted
    // Maps condition name to its index and seed number to its position in analysis.seeds.
    std::map<std::string, long> conditionIndex;
    std::map<long, size_t> seedIndex;
    RunBeingRead run;
    // Cache of the last row's condition text, so consecutive rows of a run skip the map lookup.
    std::string lastCondition;
    long conditionNow = -1;
    // Starts at 1 for the header, so messages give the file's line numbers.
    long lineNumber = 1;
};

}  // namespace

// The columns (and activities) the outcomes read from this table; with the
// shares, bubbles.csv's population too.
static std::vector<std::pair<std::string, std::string>> wantedColumns(const Analysis &analysis, bool activities,
                                                                      bool needPopulation)
{
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const Outcome &o : analysis.settings.outcomes) {
        if (seriesTable(o.series) != (activities ? "activities.csv" : "bubbles.csv")) {
            continue;
        }
        // Share reads the partakers column. Each (column, activity) pair is read once. Example:
        // share[Fishing] and partakers[Fishing] both want ("partakers", "Fishing").
        std::string column = o.series == "share" ? "partakers" : o.series;
        if (std::find(wanted.begin(), wanted.end(), std::make_pair(column, o.activity)) == wanted.end()) {
            wanted.push_back({column, o.activity});
        }
    }
    if (needPopulation && std::find(wanted.begin(), wanted.end(), std::make_pair(std::string("population"),
                                                                                  std::string())) == wanted.end()) {
        wanted.push_back({"population", ""});
    }
    return wanted;
}

// A wanted column that is missing is reported by name before the fixed columns are checked. The
// activity column is required only in activities.csv.
static bool findOutcomeColumns(const Analysis &analysis, OutcomeTable *t, LabError *error)
{
    auto column = [&](const std::string &name) {
        auto it = std::find(t->header.begin(), t->header.end(), name);
        return it == t->header.end() ? -1 : (int)(it - t->header.begin());
    };
    t->conditionColumn = column("condition");
    t->seedColumn = column("seed");
    t->tickColumn = column("tick");
    t->bubbleColumn = column("bubble");
    t->activityColumn = column("activity");
    for (const auto &[name, activity] : t->wanted) {
        t->valueColumns.push_back(column(name));
        if (t->valueColumns.back() < 0) {
            return fail(error, EXIT_USAGE,
                        "outcome series " + quoteValue(name) + " is not recorded: " + shownName(t->path) + " has no " +
                            name + " column (an older quorvel-lab?); run the experiment again with this one");
        }
    }
    if (t->conditionColumn < 0 || t->seedColumn < 0 || t->tickColumn < 0 || t->bubbleColumn < 0 ||
        (t->activities && t->activityColumn < 0)) {
        return fail(error, EXIT_USAGE, shownName(t->path) + " lacks condition, seed, tick or bubble columns: it comes from an "
                                                 "older quorvel-lab; run the experiment again with this one");
    }
    for (size_t c = 0; c < analysis.conditions.size(); c++) {
        t->conditionIndex[analysis.conditions[c].name] = (long)c;
    }
    for (size_t s = 0; s < analysis.seeds.size(); s++) {
        t->seedIndex[analysis.seeds[s]] = s;
    }
    return true;
}

// Always returns false, with EXIT_FAILURE_LAB and the current line number.
static bool damagedLine(const Analysis &analysis, const OutcomeTable &t, const std::string &what, LabError *error)
{
    return fail(error, EXIT_FAILURE_LAB,
                shownName(t.path) + " line " + std::to_string(t.lineNumber) + ": " + what +
                    "; the file is damaged: run the experiment again into " + shownName(analysis.dir));
}

// One row into the run in hand; a new (condition, seed) finishes the one before.
static bool addOutcomeRow(Analysis *analysis, OutcomeTable *t, const std::vector<std::string> &fields,
                          Populations *populations, LabError *error)
{
    // The condition text is looked up only when it differs from the previous row's.
    if (fields[t->conditionColumn] != t->lastCondition) {
        auto it = t->conditionIndex.find(fields[t->conditionColumn]);
        if (it == t->conditionIndex.end()) {
            return damagedLine(*analysis, *t, "condition " + quoteValue(fields[t->conditionColumn]) + " is not in experiment.json",
                               error);
        }
        t->lastCondition = fields[t->conditionColumn];
        t->conditionNow = it->second;
    }
    char *end = nullptr;
    long seed = strtol(fields[t->seedColumn].c_str(), &end, 10);
    long tick = strtol(fields[t->tickColumn].c_str(), &end, 10);
    long bubble = strtol(fields[t->bubbleColumn].c_str(), &end, 10);
    // The seed must be one from experiment.json and the bubble must be 0 to BUBBLE_COUNT-1.
    if (t->seedIndex.count(seed) == 0 || bubble < 0 || bubble >= BUBBLE_COUNT) {
        return damagedLine(*analysis, *t, "seed or bubble out of range", error);
    }
    RunBeingRead &run = t->run;
    // A new (condition, seed) finishes the run before it, so each run's rows must be contiguous. A
    // later group for the same pair is reduced on its own, and its values replace the earlier
    // ones.
    if (t->conditionNow != run.condition || seed != run.seed) {
        if (!finishRun(analysis, &run, t->seedIndex, t->activities, populations, error)) {
            return false;
        }
        run.condition = t->conditionNow;
        run.seed = seed;
    }
    for (size_t w = 0; w < t->wanted.size(); w++) {
        // In activities.csv a row belongs to one activity, so only wanted entries naming that
        // activity take its value. bubbles.csv skips this check.
        if (t->activities && fields[t->activityColumn] != t->wanted[w].second) {
            continue;
        }
        RunRecords &records = run.series[seriesKey(t->wanted[w].first, t->wanted[w].second)];
        // A new tick opens a record of BUBBLE_COUNT NaN slots, and other rows at that tick fill
        // the same record. Example: tick 100, bubble 2, value 0.4 sets the third slot of the
        // newest record.
        if (records.ticks.empty() || records.ticks.back() != tick) {
            records.ticks.push_back(tick);
            records.values.resize(records.values.size() + BUBBLE_COUNT, std::nan(""));
        }
        double value = 0;
        if (!parseNumber(fields[t->valueColumns[w]], &value)) {
            return damagedLine(*analysis, *t,
                               t->wanted[w].first + " is not a finite number: " + quoteValue(fields[t->valueColumns[w]]),
                               error);
        }
        records.values[records.values.size() - BUBBLE_COUNT + (size_t)bubble] = value;
    }
    return true;
}

static bool readOutcomeTable(Analysis *analysis, bool activities, Populations *populations, LabError *error)
{
    OutcomeTable t;
    t.activities = activities;
    t.wanted = wantedColumns(*analysis, activities, !activities && populations != nullptr);
    // With nothing wanted, the table is never opened, so its absence is no error.
    if (t.wanted.empty()) {
        return true;
    }
    t.path = tablePath(analysis->dir, activities ? "activities.csv" : "bubbles.csv");
    std::string readError;
    std::unique_ptr<TableReader, void (*)(TableReader *)> in(openTableReader(t.path, &readError), closeTableReader);
    std::string line;
    // A missing file is told apart from an unreadable one, so the message can suggest --tables.
    if (!in && access(t.path.c_str(), F_OK) != 0 && errno == ENOENT) {
        // The tables were chosen when it ran (--tables): the runs can give this one.
        std::string table = activities ? "activities" : "bubbles";
        return fail(error, EXIT_FAILURE_LAB,
                    shownName(analysis->dir) + " has no " + table + ".csv, which the outcomes need: run the experiment "
                        "again into it with --tables naming " + table + " (finished runs are kept), then analyze");
    }
    if (!in || !readTableLine(in.get(), &line, &readError) || !splitCsvRow(line, &t.header)) {
        return fail(error, EXIT_FAILURE_LAB,
                    (readError.empty() ? "cannot read " + shownName(t.path) : readError) + ": run the experiment again into " +
                        shownName(analysis->dir));
    }
    if (!findOutcomeColumns(*analysis, &t, error)) {
        return false;
    }
    std::vector<std::string> fields;
    while (readTableLine(in.get(), &line, &readError)) {
        t.lineNumber++;
        if (!splitCsvRow(line, &fields) || fields.size() != t.header.size()) {
            return damagedLine(*analysis, t, "not " + std::to_string(t.header.size()) + " fields", error);
        }
        if (!addOutcomeRow(analysis, &t, fields, populations, error)) {
            return false;
        }
    }
    // The loop ends on a false read; a non-empty readError means it failed rather than reached the
    // end.
    if (!readError.empty()) {
        return fail(error, EXIT_FAILURE_LAB, readError + ": run the experiment again into " + shownName(analysis->dir));
    }
    // The last run has no following row to finish it, so it is finished here.
    return finishRun(analysis, &t.run, t.seedIndex, activities, populations, error);
}

// Values start as NaN per [outcome][condition][seed], and bubbleValues are sized only for relative
// outcomes. bubbles.csv is read before activities.csv so shares find their populations, and it
// keeps populations only when some outcome is a share. The moves are read next, then
// resolveRelativeValues.
bool readOutcomeValues(Analysis *analysis, LabError *error)
{
    const AnalysisSettings &s = analysis->settings;
    analysis->values.assign(s.outcomes.size(), std::vector<std::vector<double>>(
                                                   analysis->conditions.size(),
                                                   std::vector<double>(analysis->seeds.size(), std::nan(""))));
    analysis->bubbleValues.assign(s.outcomes.size(), {});
    bool share = false;
    for (size_t o = 0; o < s.outcomes.size(); o++) {
        share = share || s.outcomes[o].series == "share";
        if (relativeBubble(s.outcomes[o].bubble)) {
            size_t slots = (size_t)relativeSlots(s.outcomes[o].bubble);
            analysis->bubbleValues[o].assign(analysis->conditions.size(),
                                             std::vector<double>(analysis->seeds.size() * slots, std::nan("")));
        }
    }
    std::map<std::pair<long, long>, RunRecords> populations;
    if (!readOutcomeTable(analysis, false, share ? &populations : nullptr, error) ||
        !readOutcomeTable(analysis, true, &populations, error) || !readRunMoves(analysis, error) ||
        !readMovedPeople(analysis, error)) {
        return false;
    }
    resolveRelativeValues(analysis);
    // Every outcome needs at least one non-NaN value in some run after resolveRelativeValues has
    // run, or the analysis stops with a usage error.
    for (size_t o = 0; o < s.outcomes.size(); o++) {
        bool any = false;
        for (const std::vector<double> &seeds : analysis->values[o]) {
            for (double v : seeds) {
                any = any || !std::isnan(v);
            }
        }
        if (!any) {
            std::string why = s.outcomes[o].series == "picked" ? " (picked counts the tick just run: tick 0 has none)" : "";
            return fail(error, EXIT_USAGE,
                        "outcome " + quoteValue(outcomeLabel(s.outcomes[o])) + " has no value in the window " +
                            std::to_string(s.from) + "-" + std::to_string(s.to) + " in any run" + why +
                            ": choose another window (--from, --to) or outcome");
        }
    }
    return true;
}

// ---- statistics ----

bool computeEffects(Analysis *analysis, LabError *error)
{
    (void)error;
    // Always returns true.
    const AnalysisSettings &s = analysis->settings;
    for (size_t o = 0; o < s.outcomes.size(); o++) {
        size_t first = analysis->effects.size();
        for (size_t c = 0; c < analysis->conditions.size(); c++) {
            if (analysis->controlOf[c] < 0) {
                continue;
            }
            size_t k = (size_t)analysis->controlOf[c];
            const std::vector<double> &mine = analysis->values[o][c];
            const std::vector<double> &theirs = analysis->pairedControl[o][c];
            std::vector<double> differences;
            double sumMine = 0, sumTheirs = 0;
            size_t nobody = 0;
            // Seeds where either side is NaN are dropped, and both means cover only the kept
            // pairs. Example: mine [2, 3, NaN] and theirs [1, 1, 4] give differences [1, 2],
            // conditionMean 2.5 and controlMean 1.
            for (size_t seed = 0; seed < mine.size(); seed++) {
                const RunMove &move = analysis->moves[c][seed];
                // nobody counts runs of joined and left outcomes whose move row named no person.
                nobody += relativeBubble(s.outcomes[o].bubble) && move.found && move.person < 0;
                if (!std::isnan(mine[seed]) && !std::isnan(theirs[seed])) {
                    differences.push_back(mine[seed] - theirs[seed]);
                    sumMine += mine[seed];
                    sumTheirs += theirs[seed];
                }
            }
            EffectRow row{c, k, o, std::nan(""), std::nan(""), pairedTest(differences), std::nan(""), std::nan(""), nobody};
            if (!differences.empty()) {
                row.controlMean = sumTheirs / (double)differences.size();
                row.conditionMean = sumMine / (double)differences.size();
            }
            analysis->effects.push_back(row);
        }
        // Holm within one outcome and statistic: every condition's comparison in
        // it; with correction = "all", once over every row, after the last outcome.
        if (s.correctAll) {
            if (o + 1 < s.outcomes.size()) {
                continue;
            }
            first = 0;
        }
        std::vector<double> pT, pW;
        for (size_t i = first; i < analysis->effects.size(); i++) {
            pT.push_back(analysis->effects[i].test.pT);
            pW.push_back(analysis->effects[i].test.pWilcoxon);
        }
        pT = holmAdjust(pT);
        pW = holmAdjust(pW);
        for (size_t i = first; i < analysis->effects.size(); i++) {
            analysis->effects[i].pTHolm = pT[i - first];
            analysis->effects[i].pWilcoxonHolm = pW[i - first];
        }
    }
    return true;
}

// A control's values of a joined or left outcome: read at the bubbles of the
// one condition paired with it (none when several share it).
static std::vector<double> relativeControlValues(const Analysis &a, size_t o, size_t k)
{
    // Returns the pairedControl values of the sole condition paired with control k; with none or
    // several, all NaN.
    std::vector<double> values(a.seeds.size(), std::nan(""));
    size_t paired = 0;
    for (size_t c = 0; c < a.conditions.size() && !a.pairedControl.empty(); c++) {
        if (c < a.controlOf.size() && a.controlOf[c] == (long)k) {
            values = a.pairedControl[o][c];
            paired++;
        }
    }
    return paired == 1 ? values : std::vector<double>(a.seeds.size(), std::nan(""));
}

// Adds one row per (outcome, condition), dropping NaN values before summarizing. A control in a
// joined or left outcome takes its values from relativeControlValues.
void computeLevels(Analysis *analysis)
{
    for (size_t o = 0; o < analysis->settings.outcomes.size(); o++) {
        bool relative = relativeBubble(analysis->settings.outcomes[o].bubble);
        for (size_t c = 0; c < analysis->conditions.size(); c++) {
            bool control = relative && isControl(*analysis, c);
            std::vector<double> present;
            for (double v : control ? relativeControlValues(*analysis, o, c) : analysis->values[o][c]) {
                if (!std::isnan(v)) {
                    present.push_back(v);
                }
            }
            analysis->levels.push_back(LevelRow{c, o, summarizeSample(present)});
        }
    }
}

// ---- tables ----

static void appendNumber(std::string *row, double value)
{
    // NaN leaves the field empty.
    if (!std::isnan(value)) {
        appendDouble(row, value);
    }
}

// Sweep values follow the order orderSweepKeys gave, matching the header's key columns.
static void appendConditionColumns(std::string *row, const Analysis &analysis, size_t c)
{
    const StudyCondition &condition = analysis.conditions[c];
    appendText(row, condition.name);
    *row += ',';
    appendText(row, condition.base);
    for (const auto &[key, value] : condition.sweep) {
        *row += ',' + value;
    }
}

// The window is repeated on every row.
static void appendOutcomeColumns(std::string *row, const Analysis &analysis, size_t o)
{
    const Outcome &outcome = analysis.settings.outcomes[o];
    *row += ',' + outcome.series + ',' + outcome.activity + ',' + bubbleText(outcome.bubble) + ',' +
            statisticName(outcome.statistic) + ',' + std::to_string(analysis.settings.from) + ',' +
            std::to_string(analysis.settings.to);
}

void buildTables(Analysis *analysis)
{
    std::string sweepHeader;
    for (const std::string &key : analysis->sweepKeys) {
        sweepHeader += "," + key;
    }
    std::string effects = "condition,base" + sweepHeader +
                          ",control,outcome,activity,bubble,statistic,from,to,n,control_mean,condition_mean,"
                          "difference,ci_low,ci_high,t,p_t,p_wilcoxon,wilcoxon,d_z,p_t_holm,p_wilcoxon_holm,note\n";
    for (const EffectRow &row : analysis->effects) {
        appendConditionColumns(&effects, *analysis, row.condition);
        effects += ',';
        appendText(&effects, analysis->conditions[row.control].name);
        appendOutcomeColumns(&effects, *analysis, row.outcome);
        const SampleSummary &d = row.test.difference;
        bool interval = d.valid;
        effects += ',' + std::to_string(d.n);
        for (double v : {row.controlMean, row.conditionMean, d.n ? d.mean : std::nan(""),
                         interval ? d.low : std::nan(""), interval ? d.high : std::nan(""), row.test.t, row.test.pT,
                         row.test.pWilcoxon}) {
            effects += ',';
            // Without a valid interval, the difference, bounds, t and p values print empty while
            // both means are still written.
            appendNumber(&effects, interval || v == row.controlMean || v == row.conditionMean ? v : std::nan(""));
        }
        // The Wilcoxon column reads "exact" or "normal", or is empty when there is no Wilcoxon p.
        effects += std::string(",") + (std::isnan(row.test.pWilcoxon) ? "" : row.test.wilcoxonExact ? "exact" : "normal");
        for (double v : {row.test.dz, row.pTHolm, row.pWilcoxonHolm}) {
            effects += ',';
            appendNumber(&effects, interval ? v : std::nan(""));
        }
        effects += ',';
        appendText(&effects, effectNote(row));
        effects += '\n';
    }
    std::string levels = "condition,base" + sweepHeader + ",outcome,activity,bubble,statistic,from,to,n,mean,sd,ci_low,ci_high\n";
    for (const LevelRow &row : analysis->levels) {
        appendConditionColumns(&levels, *analysis, row.condition);
        appendOutcomeColumns(&levels, *analysis, row.outcome);
        levels += ',' + std::to_string(row.level.n) + ',';
        // The mean needs n > 0, while sd and the interval need a valid summary.
        appendNumber(&levels, row.level.n ? row.level.mean : std::nan(""));
        for (double v : {row.level.sd, row.level.low, row.level.high}) {
            levels += ',';
            appendNumber(&levels, row.level.valid ? v : std::nan(""));
        }
        levels += '\n';
    }
    analysis->files.push_back({"effects.csv", effects});
    analysis->files.push_back({"levels.csv", levels});
    analysis->files.push_back({"outcomes.csv", outcomesCsv(*analysis)});
    // interactions.csv is added only when some interaction was computed.
    if (!analysis->interactions.empty()) {
        analysis->files.push_back({"interactions.csv", interactionsCsv(*analysis)});
    }
}

// The reports follow the tables in analysis->files.
void buildReport(Analysis *analysis)
{
    analysis->files.push_back({"report.html", reportHtml(*analysis)});
    analysis->files.push_back({"report.md", reportMarkdown(*analysis)});
}

// Every file analyze may write into a results folder, each listed in
// ANALYSIS_FILES_LIST once written: a file by one of these names that analyze
// did not write is the user's, and is refused, never replaced. A new output
// of analyze is added here.
static const char *const ANALYSIS_OUTPUTS[] = {
    "effects.csv", "levels.csv", "outcomes.csv", "interactions.csv", "sensitivity.csv", "sensitivity.svg",
    "report.html", "report.md",
};
// The folder's list of files analyze wrote, read by checkFilesOurs and written by listFilesOurs.
#define ANALYSIS_FILES_LIST "analysis-files.tsv"

// Every file under a temporary name first, synced, then all renamed: a failure leaves the previous ones.
bool writeAnalysisFiles(const Analysis &analysis, LabError *error)
{
    // Holds every file finished under its temporary name, so a later failure can abandon them all.
    std::vector<AtomicFile *> files;
    std::string message;
    std::vector<std::string> names;
    for (const auto &[name, content] : analysis.files) {
        if (std::find_if(std::begin(ANALYSIS_OUTPUTS), std::end(ANALYSIS_OUTPUTS),
                         [&](const char *own) { return name == own; }) == std::end(ANALYSIS_OUTPUTS)) {
            // Every name must be in ANALYSIS_OUTPUTS, or the program aborts before touching the
            // folder.
            fprintf(stderr, "quorvel-lab: %s is not in ANALYSIS_OUTPUTS\n", name.c_str());
            abort();  // an output nobody listed: a programming error
        }
        names.push_back(name);
    }
    // Refuses when an output name exists in the folder but is not in analyze's list.
    if (!checkFilesOurs(analysis.dir, ANALYSIS_FILES_LIST, names, "analyze", " and analyze again", &message)) {
        return fail(error, EXIT_FAILURE_LAB, message);
    }
    for (const auto &[name, content] : analysis.files) {
        AtomicFile *f = atomicOpen(analysis.dir + "/" + name, false, &message);
        bool ok = f != NULL;
        if (ok) {
            atomicWrite(f, content.data(), content.size());
            ok = atomicFinish(f, &message);
            if (ok) {
                files.push_back(f);
            } else {
                atomicAbandon(f);
            }
        }
        // A failed write or finish abandons every file finished so far, so no output is replaced.
        if (!ok) {
            for (AtomicFile *written : files) {
                atomicAbandon(written);
            }
            return fail(error, EXIT_FAILURE_LAB, message + "; nothing of the analysis was written");
        }
    }
    // The list is written before any file is placed, so every output that lands in the folder is
    // already listed as analyze's.
    if (!listFilesOurs(analysis.dir, ANALYSIS_FILES_LIST, names, &message)) {
        for (AtomicFile *written : files) {
            atomicAbandon(written);
        }
        return fail(error, EXIT_FAILURE_LAB, message + "; nothing of the analysis was written");
    }
    for (size_t i = 0; i < files.size(); i++) {
        // A failed rename abandons the files after it, while the files placed before it stay.
        if (!atomicPlace(files[i], &message)) {
            for (size_t k = i + 1; k < files.size(); k++) {
                atomicAbandon(files[k]);
            }
            return fail(error, EXIT_FAILURE_LAB, message);
        }
    }
    syncFolder(analysis.dir);
    return true;
}

// pageUrl is set before the steps so the report can link runs. The && chain stops at the first
// failing step, and its error goes to report with that step's status. Interactions run only with a
// control and no sampled design. On success, each written file's path is printed.
int analyzeResults(const AnalyzeOptions &options)
{
    Analysis analysis;
    analysis.pageUrl = options.pageUrl;
    LabError error{0, ""};
    bool ok = readStudy(options, &analysis, &error) && resolveAnalysis(options, &analysis, &error) &&
              readOutcomeValues(&analysis, &error) && computeEffects(&analysis, &error);
    if (ok) {
        computeLevels(&analysis);
        // A sampled design's points are no sweep's levels: no interactions there.
        if (!analysis.controlName.empty() && analysis.sample.method == SAMPLE_NONE) {
            computeInteractions(&analysis, options.interaction);
        }
        computeSensitivity(&analysis);
        buildTables(&analysis);
        buildReport(&analysis);
        ok = writeAnalysisFiles(analysis, &error);
    }
    if (!ok) {
        return report(error.status, error.message);
    }
    for (const auto &[name, content] : analysis.files) {
        printf("%s/%s\n", analysis.dir.c_str(), name.c_str());
    }
    return 0;
}
