/*
 * Turns each condition's scheduled interventions into readable move descriptions and move ticks,
 * then links outcomes measured at a relative bubble to the runs' actual moves. readRunMoves reads
 * interventions.csv and keeps, per condition and seed, the first recorded move inside the analysis
 * window, with counts of moved and tied runs. readMovedPeople reads people.csv and reduces each
 * person's strength series over the window into bubbleValues. resolveRelativeValues then picks,
 * per run, the slot that run's move points to, so it needs a->moves and bubbleValues filled first.
 * tieSentence summarises how ties were broken and where the first moves led.
 */
#include "lab/analyze_moves.h"

#include "bubble.h"
#include "person.h"

#include "lab/plot_data.h"
#include "lab/table_file.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unistd.h>

// Fills both fields of *error and returns false, so every caller can report and stop with one
// `return fail(...)`.
static bool fail(LabError *error, int status, const std::string &message)
{
    error->status = status;
    error->message = message;
    return false;
}

// ---- moves in words ----

// "agreeable" for "the most agreeable person"; activities read as strengths.
static std::string personWords(const nlohmann::json &person, std::string *tieBreak)
{
    // A number names a person by id. Otherwise the object names an attribute under "highest" or
    // "lowest": {"highest": "extraversion", "in_bubble": 2} reads "the most extraverted person of
    // bubble 2". An attribute without an adjective, say "cooking", reads "the person with the
    // strongest cooking".
    if (person.is_number()) {
        return "person " + std::to_string(person.get<int>());
    }
    static const std::map<std::string, std::string> ADJECTIVES = {
        {"agreeableness", "agreeable"}, {"extraversion", "extraverted"}, {"openness", "open"},
        {"outdoorsyness", "outdoorsy"}, {"physicality", "physical"}};
    bool highest = person.contains("highest");
    std::string attribute = person.at(highest ? "highest" : "lowest").get<std::string>();
    auto adjective = ADJECTIVES.find(attribute);
    std::string words = adjective != ADJECTIVES.end()
                            ? std::string(highest ? "the most " : "the least ") + adjective->second + " person"
                            : std::string("the person with the ") + (highest ? "strongest " : "weakest ") + attribute;
    if (person.contains("in_bubble")) {
        words += " of bubble " + std::to_string(person.at("in_bubble").get<int>());
    }
    *tieBreak = "the lowest id";
    return words;
}

static std::string bubbleWords(const nlohmann::json &bubble, std::string *tieBreak)
{
    // A numbered bubble and "next"/"previous" involve no choice, so they leave *tieBreak
    // untouched. Any other word W reads "the W other bubble" and adds the bubble tie-break, joined
    // with " and " when the person's tie-break is already there.
    if (bubble.is_number()) {
        return "bubble " + std::to_string(bubble.get<int>());
    }
    std::string word = bubble.get<std::string>();
    if (word == "next" || word == "previous") {
        return std::string("the bubble ") + (word == "next" ? "after" : "before") + " their own";
    }
    *tieBreak += std::string(tieBreak->empty() ? "" : " and ") + "the lowest-numbered bubble";
    return "the " + word + " other bubble";
}

// Appends to c rather than resetting it, so each condition should be described once. Entries are
// joined with "; ". Only entries with a "move" add a tick to moveTicks; other entries read "a new
// population". The condition keeps the first non-empty tie-break among its moves, so moves with
// only numbered people and bubbles leave it for a later move to set.
void describeMoves(const nlohmann::json &interventions, StudyCondition *c)
{
    for (const nlohmann::json &i : interventions) {
        int tick = i.at("tick").get<int>();
        std::string text = "tick " + std::to_string(tick) + ": ";
        if (!i.contains("move")) {
            text += "a new population";
        } else {
            c->moveTicks.push_back(tick);
            std::string tieBreak;
            std::string who = personWords(i.at("move").at("person"), &tieBreak);  // first: the bubble's words add to it
            text += who + " into " + bubbleWords(i.at("move").at("bubble"), &tieBreak);
            if (c->tieBreak.empty()) {
                c->tieBreak = tieBreak;
            }
        }
        c->moveWords += (c->moveWords.empty() ? "" : "; ") + text;
    }
}

// ---- the moves of the runs ----

static bool inWindow(const Analysis &a, long tick)
{
    // The window is half-open: with from = 10 and to = 20, tick 10 counts and tick 20 does not.
    return tick >= a.settings.from && tick < a.settings.to;
}

// Refuses a relative-bubble outcome when a compared condition has no move tick in the window,
// because that outcome would have nothing to resolve. Before controls are matched (controlOf
// empty) every condition counts as compared; afterwards the controls (-1) are skipped. Only the
// first failing condition is reported.
bool checkRelativeOutcomes(const Analysis &a, LabError *error)
{
    for (const Outcome &o : a.settings.outcomes) {
        if (!relativeBubble(o.bubble)) {
            continue;
        }
        for (size_t c = 0; c < a.conditions.size(); c++) {
            bool compared = a.controlOf.empty() || a.controlOf[c] >= 0;
            const std::vector<int> &ticks = a.conditions[c].moveTicks;
            bool moved = std::any_of(ticks.begin(), ticks.end(), [&](int t) { return inWindow(a, t); });
            if (compared && !moved) {
                return fail(error, EXIT_USAGE,
                            "outcome " + quoteValue(outcomeLabel(o)) + " needs a move in the window " +
                                std::to_string(a.settings.from) + "-" + std::to_string(a.settings.to) +
                                ", and condition " + quoteValue(a.conditions[c].name) +
                                " has none: give it one, widen the window (--from), or name a fixed bubble");
            }
        }
    }
    return true;
}

namespace {

// Header positions of interventions.csv, -1 while a column is missing; only `tied` may stay
// missing.
struct MoveColumns {
    int condition = -1, seed = -1, tick = -1, person = -1, left = -1, joined = -1, tied = -1;
};

// Truncates toward zero ("3.7" gives 3) and gives -1 for a field that does not parse or is NaN, so
// -1 doubles as "no value" wherever this is used.
int optionalInt(const std::string &field)
{
    double v = 0;
    return parseNumber(field, &v) && !std::isnan(v) ? (int)v : -1;
}

}  // namespace

// A table of the folder opened and its header read; a table that cannot be read is damage.
static bool openTableWithHeader(const std::string &path, const std::string &dir,
                                std::unique_ptr<TableReader, void (*)(TableReader *)> *in,
                                std::vector<std::string> *header, LabError *error)
{
    // Any failure here, opening, reading or splitting the header, is treated as damage to the
    // folder (EXIT_FAILURE_LAB). The reader's own message is preferred when it gave one.
    std::string message, line;
    in->reset(openTableReader(path, &message));
    if (!*in || !readTableLine(in->get(), &line, &message) || !splitCsvRow(line, header)) {
        return fail(error, EXIT_FAILURE_LAB,
                    (message.empty() ? "cannot read " + shownName(path) : message) + ": run the experiment again into " +
                        shownName(dir));
    }
    return true;
}

// Position of the first header cell equal to name, or -1 when none matches.
static int columnOf(const std::vector<std::string> &header, const char *name)
{
    auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : (int)(it - header.begin());
}

bool readRunMoves(Analysis *a, LabError *error)
{
    size_t conditions = a->conditions.size();
    a->moves.assign(conditions, std::vector<RunMove>(a->seeds.size()));
    a->tiedRuns.assign(conditions, 0);
    a->movedRuns.assign(conditions, 0);
    std::string path = tablePath(a->dir, "interventions.csv");
    if (access(path.c_str(), F_OK) != 0) {
        return true;
    }
    std::string message, line;
    std::unique_ptr<TableReader, void (*)(TableReader *)> in(NULL, closeTableReader);
    std::vector<std::string> header, fields;
    if (!openTableWithHeader(path, a->dir, &in, &header, error)) {
        return false;
    }
    auto column = [&](const char *name) { return columnOf(header, name); };
    MoveColumns k{column("condition"), column("seed"), column("tick"), column("person"),
                  column("left"),      column("joined"), column("tied")};
    if (k.condition < 0 || k.seed < 0 || k.tick < 0 || k.person < 0 || k.left < 0 || k.joined < 0) {
        return fail(error, EXIT_FAILURE_LAB, shownName(path) + " lacks the columns of interventions.csv: run the "
                                                               "experiment again into " + shownName(a->dir));
    }
    std::map<std::string, size_t> conditionIndex;
    for (size_t c = 0; c < conditions; c++) {
        conditionIndex[a->conditions[c].name] = c;
    }
    std::vector<std::vector<bool>> tiedSeen(conditions, std::vector<bool>(a->seeds.size(), false));
    std::vector<std::vector<bool>> movedSeen = tiedSeen;
    long lineNumber = 1;
    while (readTableLine(in.get(), &line, &message)) {
        lineNumber++;
        bool ok = splitCsvRow(line, &fields) && fields.size() == header.size() &&
                  conditionIndex.count(fields[(size_t)k.condition]) > 0;
        long seed = ok ? optionalInt(fields[(size_t)k.seed]) : -1;
        auto seedIt = std::find(a->seeds.begin(), a->seeds.end(), (unsigned)seed);
        if (!ok || seed < 0 || seedIt == a->seeds.end()) {
            return fail(error, EXIT_FAILURE_LAB,
                        shownName(path) + " line " + std::to_string(lineNumber) +
                            ": not a move of this study's conditions and seeds; run the experiment again into " +
                            shownName(a->dir));
        }
        size_t c = conditionIndex[fields[(size_t)k.condition]];
        size_t s = (size_t)(seedIt - a->seeds.begin());
        int tied = k.tied >= 0 ? optionalInt(fields[(size_t)k.tied]) : -1;
        movedSeen[c][s] = true;
        tiedSeen[c][s] = tiedSeen[c][s] || tied > 1;
        RunMove &move = a->moves[c][s];
        if (!move.found && inWindow(*a, optionalInt(fields[(size_t)k.tick]))) {
            move = RunMove{true, optionalInt(fields[(size_t)k.person]), optionalInt(fields[(size_t)k.left]),
                           optionalInt(fields[(size_t)k.joined]), std::max(tied, 0)};
        }
    }
    // readTableLine returns false both at the end and on a read error; only a non-empty message
    // tells the two apart.
    if (!message.empty()) {
        return fail(error, EXIT_FAILURE_LAB, message + ": run the experiment again into " + shownName(a->dir));
    }
    // Counts seeds, not rows: several moves in one run still add 1.
    for (size_t c = 0; c < conditions; c++) {
        a->tiedRuns[c] = (size_t)std::count(tiedSeen[c].begin(), tiedSeen[c].end(), true);
        a->movedRuns[c] = (size_t)std::count(movedSeen[c].begin(), movedSeen[c].end(), true);
    }
    return true;
}

// Picks the joined bubble, the left bubble or the person, depending on the outcome's relative
// bubble. Returns -1 when the run had no move in the window, its person is unknown, or the index
// lies outside relativeSlots(bubble). For example, joined = 3 with 4 slots gives 3, and joined = 4
// gives -1.
int resolvedPlace(const RunMove &move, int bubble)
{
    int b = bubble == BUBBLE_JOINED ? move.joined : bubble == BUBBLE_LEFT ? move.left : move.person;
    return move.found && move.person >= 0 && b >= 0 && b < relativeSlots(bubble) ? b : -1;
}

// Fills pairedControl (outcomes x conditions x seeds, NaN by default). For a fixed bubble it is
// the control's value at the same seed. For a relative outcome the condition's own value is
// overwritten with its bubbleValues entry at the slot its move chose, index s * slots + b (seed 2,
// 4 slots, b = 1 gives 9). The control is read at that same slot b, because controls have no move
// of their own.
void resolveRelativeValues(Analysis *a)
{
    const std::vector<Outcome> &outcomes = a->settings.outcomes;
    size_t seeds = a->seeds.size();
    a->pairedControl.assign(outcomes.size(), std::vector<std::vector<double>>(
                                                 a->conditions.size(), std::vector<double>(seeds, std::nan(""))));
    for (size_t o = 0; o < outcomes.size(); o++) {
        bool relative = relativeBubble(outcomes[o].bubble);
        for (size_t c = 0; c < a->conditions.size(); c++) {
            // An empty or shorter controlOf is read as "no control".
            long k = c < a->controlOf.size() ? a->controlOf[c] : -1;
            for (size_t s = 0; s < seeds; s++) {
                if (!relative) {
                    a->pairedControl[o][c][s] = k >= 0 ? a->values[o][(size_t)k][s] : std::nan("");
                    continue;
                }
                // When readRunMoves has not filled moves, every relative value becomes NaN.
                int b = a->moves.empty() ? -1 : resolvedPlace(a->moves[c][s], outcomes[o].bubble);
                size_t slots = (size_t)relativeSlots(outcomes[o].bubble);
                a->values[o][c][s] = b >= 0 ? a->bubbleValues[o][c][s * slots + (size_t)b] : std::nan("");
                if (k >= 0 && b >= 0) {
                    a->pairedControl[o][c][s] = a->bubbleValues[o][(size_t)k][s * slots + (size_t)b];
                }
            }
        }
    }
}

// Adds up the runs of every condition with this base and a tie-break description; the tie-break
// text kept is the last such condition's. It returns "" when none qualifies or no run moved.
// Example: "move3: the choice was a tie in 2 of 10 runs, broken to the lowest id; the first move
// in the window joined bubble 0 in 6, 2 in 3; nobody to move in 1." A run counts as "nobody" when
// its move was found but its person or joined bubble is unusable.
std::string tieSentence(const Analysis &a, const std::string &base)
{
    std::string tieBreak;
    size_t tied = 0, moved = 0, nobody = 0;
    size_t counts[BUBBLE_COUNT] = {};
    for (size_t c = 0; c < a.conditions.size() && !a.movedRuns.empty(); c++) {
        if (a.conditions[c].base != base || a.conditions[c].tieBreak.empty()) {
            continue;
        }
        tieBreak = a.conditions[c].tieBreak;
        tied += a.tiedRuns[c];
        moved += a.movedRuns[c];
        // Where the first move of the window took people.
        for (const RunMove &m : a.moves[c]) {
            if (m.found && m.person >= 0 && m.joined >= 0 && m.joined < BUBBLE_COUNT) {
                counts[m.joined]++;
            } else if (m.found) {
                nobody++;
            }
        }
    }
    if (tieBreak.empty() || moved == 0) {
        return "";
    }
    std::string s = base + ": the choice was a tie in " + std::to_string(tied) + " of " + std::to_string(moved) + " runs";
    s += tied > 0 ? ", broken to " + tieBreak : "";
    std::string joined;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        if (counts[b] > 0) {
            joined += (joined.empty() ? "" : ", ") + std::to_string(b) + " in " + std::to_string(counts[b]);
        }
    }
    s += joined.empty() ? "" : "; the first move in the window joined bubble " + joined;
    s += nobody > 0 ? "; nobody to move in " + std::to_string(nobody) : "";
    return s + ".";
}

// ---- the moved person's series ----

namespace {

// One run of people.csv being read: per wanted activity, each record's strengths of all twenty.
struct PeopleRun {
    // -1 while no run is open; finishPeopleRun does nothing then.
    long condition = -1;
    // Index into a->seeds, not the seed itself.
    size_t seed = 0;
    // Distinct ticks in row order; a new tick starts only when it differs from the last one.
    std::vector<long> ticks;
    // NaN marks a person with no row at that tick.
    std::vector<std::vector<double>> values;  // per activity: ticks x PEOPLE_COUNT
};

// Lays each person's series into bubble 0 of a records table, with NaN elsewhere, so reduceRun
// reduces it over the window exactly as it would a bubble. The result lands at seed * PEOPLE_COUNT
// + person. A failed reduction leaves the earlier value in place and drops its problem text. The
// activity lookup always succeeds, because readMovedPeople gathered every moved-person outcome's
// activity.
void finishPeopleRun(Analysis *a, const std::vector<std::string> &activities, PeopleRun *run)
{
    if (run->condition < 0) {
        return;
    }
    const AnalysisSettings &s = a->settings;
    for (size_t o = 0; o < s.outcomes.size(); o++) {
        const Outcome &outcome = s.outcomes[o];
        if (outcome.bubble != BUBBLE_MOVED) {
            continue;
        }
        size_t w = (size_t)(std::find(activities.begin(), activities.end(), outcome.activity) - activities.begin());
        for (int p = 0; p < PEOPLE_COUNT; p++) {
            // Each person as a bubble 0 of its own, so the window's reduction is the bubbles' one.
            RunRecords records;
            records.ticks = run->ticks;
            records.values.assign(run->ticks.size() * BUBBLE_COUNT, std::nan(""));
            for (size_t i = 0; i < run->ticks.size(); i++) {
                records.values[i * BUBBLE_COUNT] = run->values[w][i * PEOPLE_COUNT + (size_t)p];
            }
            // Pointing the copy at bubble 0 makes reduceRun read the column where the person's
            // series was put.
            Outcome one = outcome;
            one.bubble = 0;
            double value = std::nan("");
            std::string problem;
            if (reduceRun(records, one, s.from, s.to, &value, &problem)) {
                a->bubbleValues[o][(size_t)run->condition][run->seed * PEOPLE_COUNT + (size_t)p] = value;
            }
        }
    }
    *run = PeopleRun();
}

}  // namespace

// Reads only the activities that moved-person outcomes use; without such outcomes people.csv need
// not exist. A missing file is a usage error, since the study was run without recording people,
// while a bad file is damage. Rows of other activities are skipped after only the column count is
// checked.
bool readMovedPeople(Analysis *a, LabError *error)
{
    std::vector<std::string> activities;
    std::string first;
    for (const Outcome &o : a->settings.outcomes) {
        if (o.bubble == BUBBLE_MOVED && std::find(activities.begin(), activities.end(), o.activity) == activities.end()) {
            activities.push_back(o.activity);
            first = first.empty() ? outcomeLabel(o) : first;
        }
    }
    if (activities.empty()) {
        return true;
    }
    std::string path = tablePath(a->dir, "people.csv");
    if (access(path.c_str(), F_OK) != 0) {
        return fail(error, EXIT_USAGE,
                    "outcome " + quoteValue(first) + " follows the moved person in people.csv, which " +
                        shownName(a->dir) + " does not hold: run the experiment with record_people = true");
    }
    std::string message, line;
    std::unique_ptr<TableReader, void (*)(TableReader *)> in(NULL, closeTableReader);
    std::vector<std::string> header, fields;
    if (!openTableWithHeader(path, a->dir, &in, &header, error)) {
        return false;
    }
    auto column = [&](const char *name) { return columnOf(header, name); };
    int conditionColumn = column("condition"), seedColumn = column("seed"), tickColumn = column("tick"),
        personColumn = column("person"), activityColumn = column("activity"), strengthColumn = column("strength");
    if (conditionColumn < 0 || seedColumn < 0 || tickColumn < 0 || personColumn < 0 || activityColumn < 0 ||
        strengthColumn < 0) {
        return fail(error, EXIT_FAILURE_LAB, shownName(path) + " lacks the columns of people.csv: run the experiment "
                                                               "again into " + shownName(a->dir));
    }
    std::map<std::string, size_t> conditionIndex;
    for (size_t c = 0; c < a->conditions.size(); c++) {
        conditionIndex[a->conditions[c].name] = c;
    }
    PeopleRun run;
    long lineNumber = 1;
    while (readTableLine(in.get(), &line, &message)) {
        lineNumber++;
        if (!splitCsvRow(line, &fields) || fields.size() != header.size()) {
            return fail(error, EXIT_FAILURE_LAB, shownName(path) + " line " + std::to_string(lineNumber) +
                                                     ": not a row of people.csv; run the experiment again into " +
                                                     shownName(a->dir));
        }
        size_t w = (size_t)(std::find(activities.begin(), activities.end(), fields[(size_t)activityColumn]) -
                            activities.begin());
        if (w == activities.size()) {
            continue;
        }
        auto c = conditionIndex.find(fields[(size_t)conditionColumn]);
        int seed = optionalInt(fields[(size_t)seedColumn]);
        auto s = std::find(a->seeds.begin(), a->seeds.end(), (unsigned)seed);
        int person = optionalInt(fields[(size_t)personColumn]);
        long tick = optionalInt(fields[(size_t)tickColumn]);
        double strength = 0;
        if (c == conditionIndex.end() || seed < 0 || s == a->seeds.end() || person < 0 || person >= PEOPLE_COUNT ||
            tick < 0 || !parseNumber(fields[(size_t)strengthColumn], &strength)) {
            return fail(error, EXIT_FAILURE_LAB, shownName(path) + " line " + std::to_string(lineNumber) +
                                                     ": not a row of this study; run the experiment again into " +
                                                     shownName(a->dir));
        }
        size_t seedAt = (size_t)(s - a->seeds.begin());
        // A run's rows are gathered while they come one after another; a change of condition or
        // seed finishes the run before the new one starts.
        if ((long)c->second != run.condition || seedAt != run.seed) {
            finishPeopleRun(a, activities, &run);
            run.condition = (long)c->second;
            run.seed = seedAt;
            run.values.assign(activities.size(), {});
        }
        // Every activity's array grows together, filled with NaN, so all of them keep one row per
        // tick.
        if (run.ticks.empty() || run.ticks.back() != tick) {
            run.ticks.push_back(tick);
            for (std::vector<double> &v : run.values) {
                v.resize(run.ticks.size() * PEOPLE_COUNT, std::nan(""));
            }
        }
        // A repeated tick, person and activity keeps the last strength read.
        run.values[w][(run.ticks.size() - 1) * PEOPLE_COUNT + (size_t)person] = strength;
    }
    if (!message.empty()) {
        return fail(error, EXIT_FAILURE_LAB, message + ": run the experiment again into " + shownName(a->dir));
    }
    // The loop finishes a run only when the next one begins, so the last run is finished here.
    finishPeopleRun(a, activities, &run);
    return true;
}
