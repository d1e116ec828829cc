/*
 * Reads an experiment's TOML into an Experiment and writes experiments back as TOML.
 * parseExperimentText hands each top-level key to readTopKey, which fills either the Experiment
 * (seeds, run settings, output choice, sample, analysis) or an ExperimentParts holding shared
 * interventions, condition blocks, common parameters and sweep axes. expandConditions then crosses
 * the blocks with the sweep's points and the design's points to make Conditions. Every refusal
 * goes through fail, which sets EXIT_USAGE and a message starting with the file, line and column.
 * parseRecordedPlan relaxes the name rule through the readingRecordedPlan flag, setting it for one
 * parse and clearing it afterwards.
 */
#include "lab/experiment.h"

#include "bubble.h"
#include "person.h"

#include "lab/output_choice.h"
#include "lab/intervene.h"
#include "lab/analysis_window.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Seeds and conditions are replaced, not appended to, so an experiment that already holds values
// is reset to ten seeds (1 to 10), 1000 ticks and one "default" condition.
void setExperimentDefaults(Experiment *experiment)
{
    experiment->seeds.clear();
    for (unsigned s = 1; s <= 10; s++) {
        experiment->seeds.push_back(s);
    }
    experiment->ticks = 1000;
    experiment->every = 10;
    experiment->recordPeople = false;
    experiment->conditions.assign(1, Condition{"default", "default", defaultTickParameters, {}, {}});
    experiment->out = "lab-results";
}

static bool parseUnsigned(const std::string &text, unsigned long long limit, unsigned long long *value)
{
    // Only digits are accepted, so strtoull never sees a sign or a space. Otherwise "-1" would
    // wrap to a huge value. The 20-character cap and the ERANGE check both catch numbers beyond
    // unsigned long long.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), NULL, 10);
    // limit bounds the value, so with UINT_MAX "4294967296" is refused even though it parses.
    if (errno != 0 || v > limit) {
        return false;
    }
    *value = v;
    return true;
}

// Only spaces and tabs are stripped. Other whitespace stays and is then refused as a non-digit.
static std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Sorts and refuses repeats: a seed twice would write its rows twice.
static bool finishSeeds(std::vector<unsigned> *seeds, std::string *message)
{
    std::sort(seeds->begin(), seeds->end());
    // After sorting, equal seeds are adjacent, so one pass finds any repeat. For example "3,1,3"
    // becomes 1,3,3 and gives "seed 3 is listed twice".
    for (size_t i = 1; i < seeds->size(); i++) {
        if ((*seeds)[i] == (*seeds)[i - 1]) {
            *message = "seed " + std::to_string((*seeds)[i]) + " is listed twice";
            return false;
        }
    }
    return true;
}

bool parseSeeds(const std::string &text, std::vector<unsigned> *seeds, std::string *message)
{
    std::string t = trim(text);
    std::vector<unsigned> result;
    if (t.empty()) {
        *message = "empty seed list";
        return false;
    }
    size_t dash = t.find('-');
    // A dash with no comma means a range. "5-9" gives five seeds. "1,3-5" takes the list branch,
    // where "3-5" is refused.
    if (dash != std::string::npos && t.find(',') == std::string::npos) {
        unsigned long long a = 0;
        unsigned long long b = 0;
        if (!parseUnsigned(trim(t.substr(0, dash)), UINT_MAX, &a) ||
            !parseUnsigned(trim(t.substr(dash + 1)), UINT_MAX, &b)) {
            *message = "bad seed range " + quoteValue(t) + ": expected A-B with whole numbers from 0 to 4294967295";
            return false;
        }
        if (a > b) {
            *message = "reversed seed range " + quoteValue(t) + ": the first seed must not exceed the last";
            return false;
        }
        // b − a is one less than the count. "0-9999999" gives 10000000 seeds and is accepted,
        // while "0-10000000" is refused.
        if (b - a >= 10000000ull) {
            *message = "seed range " + quoteValue(t) + " is too large: at most 10000000 runs";
            return false;
        }
        // The counter is unsigned long long, so a range that ends at 4294967295 stops instead of
        // wrapping around.
        for (unsigned long long s = a; s <= b; s++) {
            result.push_back((unsigned)s);
        }
    } else {
        std::stringstream in(t);
        std::string part;
        // getline returns no field after a trailing comma, hence the check below. An empty middle
        // field, as in "1,,2", reaches parseUnsigned and is refused.
        while (std::getline(in, part, ',')) {
            unsigned long long v = 0;
            if (!parseUnsigned(trim(part), UINT_MAX, &v)) {
                *message = "bad seed list " + quoteValue(t) + ": expected A-B or A,B,C with whole numbers from 0 to 4294967295";
                return false;
            }
            result.push_back((unsigned)v);
        }
        if (t.back() == ',') {
            *message = "bad seed list " + quoteValue(t) + ": it ends with a comma";
            return false;
        }
    }
    if (!finishSeeds(&result, message)) {
        return false;
    }
    *seeds = result;
    return true;
}

bool parseShard(const std::string &text, int *index, int *count, std::string *message)
{
    size_t slash = text.find('/');
    unsigned long long i = 0;
    unsigned long long n = 0;
    if (slash == std::string::npos || !parseUnsigned(text.substr(0, slash), 1000000, &i) ||
        !parseUnsigned(text.substr(slash + 1), 1000000, &n) || n == 0 || i >= n) {
        *message = "bad shard " + quoteValue(text) + ": expected I/N with 0 <= I < N";
        return false;
    }
    *index = (int)i;
    *count = (int)n;
    return true;
}

// The "name:line:column: " prefix that starts every message, so the message text follows it
// directly.
static std::string placeText(const std::string &name, int line, int column)
{
    return shownName(name) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

static std::string where(const std::string &name, const toml::source_region &source)
{
    return placeText(name, (int)source.begin.line, (int)source.begin.column);
}

// It always returns false, so callers write "return fail(...)", and readTopKey can write
// "reader(...) || fail(...)".
static bool fail(LabError *error, const std::string &message)
{
    error->status = EXIT_USAGE;
    error->message = message;
    return false;
}

// An integer key within [low, high].
static bool readInt(const toml::node &node, const std::string &name, const std::string &key, long long low,
                    long long high, long long *value, LabError *error)
{
    // A float such as 3.0 is not an integer node, so it is refused as not a whole number.
    const toml::value<int64_t> *v = node.as_integer();
    if (v == NULL) {
        return fail(error, where(name, node.source()) + "'" + key + "' must be a whole number");
    }
    if (v->get() < low || v->get() > high) {
        return fail(error, where(name, node.source()) + "'" + key + "' is " + std::to_string(v->get()) +
                               ", out of range " + std::to_string(low) + "-" + std::to_string(high));
    }
    *value = v->get();
    return true;
}

// `tables = ["bubbles", ...]` or `compress = "gzip"`.
static bool readOutputChoice(const toml::node &node, const std::string &name, const std::string &key,
                             Experiment *experiment, LabError *error)
{
    std::string text;
    // Both forms are turned into the text that the shared parsers take. For example ["bubbles",
    // "people"] becomes "bubbles,people". Any message they return is placed at this node.
    if (key == "tables" && node.as_array() != NULL) {
        for (const toml::node &item : *node.as_array()) {
            if (item.as_string() == NULL) {
                return fail(error, where(name, item.source()) + "'tables' must be a list of table names");
            }
            text += (text.empty() ? "" : ",") + item.as_string()->get();
        }
    } else if (key == "compress" && node.as_string() != NULL) {
        text = node.as_string()->get();
    } else {
        return fail(error, where(name, node.source()) + (key == "tables" ? "'tables' must be a list of table names"
                                                                          : "'compress' must be \"gzip\" or \"none\""));
    }
    std::string message;
    // The parsers write straight into the experiment, so a later 'tables' or 'compress' key
    // replaces an earlier one.
    if (!(key == "tables" ? parseTableList(text, &experiment->tables, &message)
                          : parseCompression(text, &experiment->gzip, &message))) {
        return fail(error, where(name, node.source()) + message);
    }
    return true;
}

// ---- the model's parameters ----

// A parameter's value as read: one number, or a band's two.
struct ParameterValue {
    int key;
    double low;
    double high;
};

// Integers are accepted as numbers, so 1 and 1.0 both read as 1.0.
static bool readNumber(const toml::node &node, double *value)
{
    if (const toml::value<int64_t> *i = node.as_integer()) {
        *value = (double)i->get();
        return true;
    }
    if (const toml::value<double> *d = node.as_floating_point()) {
        *value = d->get();
        return true;
    }
    return false;
}

// Reads and checks one value of parameter `key`; every refusal names its place.
static bool readParameterValue(const toml::node &node, int key, const std::string &name, ParameterValue *value,
                               LabError *error)
{
    const ParameterKey &p = PARAMETER_KEYS[key];
    // Every message for this value starts with its place and the parameter's name in quotes.
    std::string at = where(name, node.source()) + "'" + p.key + "' ";
    value->key = key;
    if (p.kind == PARAMETER_BAND) {
        // A band must be exactly two numbers. Its ends get no parameterRefusal check, only
        // finiteness and order.
        const toml::array *band = node.as_array();
        if (band == NULL || band->size() != 2 || !readNumber(*band->get(0), &value->low) ||
            !readNumber(*band->get(1), &value->high)) {
            return fail(error, at + "must be a band [low, high] of two numbers");
        }
        // Checked as the model will hold them, in single precision.
        if (!std::isfinite((float)value->low) || !std::isfinite((float)value->high)) {
            return fail(error, at + "must be finite numbers");
        }
        // The ends are compared in single precision. Two doubles that round to the same float
        // pass, even when the low one is slightly larger.
        if ((float)value->low > (float)value->high) {
            return fail(error, at + "has its low end above its high end");
        }
        return true;
    }
    if (!readNumber(node, &value->low)) {
        return fail(error, at + "must be a number");
    }
    // A single value is stored as a degenerate band with both ends equal, so applyParameter and
    // sweep naming can treat every kind alike.
    value->high = value->low;
    // Only FLOAT values are rounded to float before checking. For example 1e39 is finite as a
    // double but infinite as a float, so it is refused.
    double held = p.kind == PARAMETER_FLOAT ? (double)(float)value->low : value->low;
    if (!std::isfinite(held)) {
        return fail(error, at + "must be a finite number");
    }
    const char *refusal = parameterRefusal(key, held);
    if (refusal != NULL) {
        return fail(error, at + refusal);
    }
    return true;
}

// Writes through the member pointers in PARAMETER_KEYS. DOUBLE kinds use `wide`, every other kind
// stores `low` as a float, and only bands also store `high`.
static void applyParameter(TickParameters *parameters, const ParameterValue &value)
{
    const ParameterKey &p = PARAMETER_KEYS[value.key];
    if (p.kind == PARAMETER_DOUBLE) {
        parameters->*p.wide = value.low;
        return;
    }
    parameters->*p.low = (float)value.low;
    if (p.kind == PARAMETER_BAND) {
        parameters->*p.high = (float)value.high;
    }
}

// A [parameters] table (or a condition's parameters = { ... }).
static bool readParameterTable(const toml::node &node, const std::string &name, const std::string &context,
                               std::vector<ParameterValue> *values, LabError *error)
{
    const toml::table *table = node.as_table();
    if (table == NULL) {
        return fail(error, where(name, node.source()) + "'" + context + "' must be a table of parameters");
    }
    // Values are kept in the file's order. Applying them in order means a later assignment to the
    // same parameter wins.
    for (auto &&[key, value] : *table) {
        std::string k(key.str());
        int index = parameterIndex(k);
        if (index < 0) {
            return fail(error, where(name, key.source()) + "unknown parameter " + quoteValue(k) + " (" +
                                   parameterKeyList() + ")");
        }
        ParameterValue v;
        if (!readParameterValue(value, index, name, &v, error)) {
            return false;
        }
        values->push_back(v);
    }
    return true;
}

// ---- interventions ----

// person = { highest = "agreeableness", in_bubble = 2 }
static bool readChosenPersonTable(const toml::table &table, const std::string &name, Intervention *intervention,
                                  LabError *error)
{
    // in_bubble is optional. Exactly one of highest or lowest must be given, and a second one is
    // refused at its own key.
    bool haveAttribute = false;
    for (auto &&[key, value] : table) {
        std::string k(key.str());
        long long v = 0;
        if (k == "in_bubble") {
            if (!readInt(value, name, "in_bubble", 0, BUBBLE_COUNT - 1, &v, error)) {
                return false;
            }
            intervention->inBubble = (int)v;
            continue;
        }
        std::string message;
        if (k != "highest" && k != "lowest") {
            return fail(error, where(name, key.source()) + "unknown key " + quoteValue("move.person." + k) +
                                   " (highest, lowest, in_bubble)");
        }
        // readChosenPerson's own message is used when it gives one, otherwise a generic one. The
        // offending value is quoted only when it was a string.
        if (!value.is_string() || !readChosenPerson(k, value.as_string()->get(), intervention, &message)) {
            return fail(error, where(name, value.source()) + "'" + k + "' " +
                                   (value.is_string() ? quoteValue(value.as_string()->get()) + " " : "") +
                                   (message.empty() ? "must be a trait's or an activity's name" : message));
        }
        if (haveAttribute) {
            return fail(error, where(name, key.source()) + "'person' takes one of 'highest' or 'lowest'");
        }
        haveAttribute = true;
    }
    if (!haveAttribute) {
        return fail(error, where(name, table.source()) + "'person' needs 'highest' or 'lowest'");
    }
    return true;
}

// move's person or bubble by number.
static bool readNumbered(const toml::node &node, const std::string &name, const std::string &key,
                         Intervention *intervention, LabError *error)
{
    bool person = key == "person";
    long long v = 0;
    // Persons run from 0 to PEOPLE_COUNT − 1 and bubbles from 0 to BUBBLE_COUNT − 1.
    if (!readInt(node, name, key, 0, (person ? (int)PEOPLE_COUNT : (int)BUBBLE_COUNT) - 1, &v, error)) {
        return false;
    }
    (person ? intervention->person : intervention->bubble) = (int)v;
    return true;
}

// move = { person = P, bubble = B }, each by number or chosen by a rule.
static bool readMove(const toml::node &value, const std::string &name, Intervention *intervention, LabError *error)
{
    const toml::table *move = value.as_table();
    if (move == NULL) {
        return fail(error, where(name, value.source()) + "'move' must be { person = P, bubble = B }");
    }
    bool havePerson = false;
    bool haveBubble = false;
    for (auto &&[mk, mv] : *move) {
        std::string m(mk.str());
        std::string message;
        if (m != "person" && m != "bubble") {
            return fail(error, where(name, mk.source()) + "unknown key " + quoteValue("move." + m));
        }
        // A person given as a table is chosen by a rule, and a bubble given as a string by
        // readBubbleWord. Everything else must be a whole number in range, so a bubble given as a
        // table is refused as not a whole number.
        if (m == "person" && mv.is_table()) {
            if (!readChosenPersonTable(*mv.as_table(), name, intervention, error)) {
                return false;
            }
        } else if (m == "bubble" && mv.is_string()) {
            if (!readBubbleWord(mv.as_string()->get(), intervention, &message)) {
                return fail(error, where(name, mv.source()) + "'bubble' " + message);
            }
        } else if (!readNumbered(mv, name, m, intervention, error)) {
            return false;
        }
        (m == "person" ? havePerson : haveBubble) = true;
    }
    if (!havePerson || !haveBubble) {
        return fail(error, where(name, value.source()) + "'move' needs both person and bubble");
    }
    // The kind is set only after both keys are read, so a refused move leaves it untouched.
    intervention->kind = INTERVENTION_MOVE;
    return true;
}

static bool readInterventions(const toml::node &node, const std::string &name, const std::string &context,
                              std::vector<Intervention> *interventions, LabError *error)
{
    const toml::array *list = node.as_array();
    // The array-of-tables check is what lets the loop below dereference as_table() without a null
    // check.
    if (list == NULL || !list->is_array_of_tables()) {
        return fail(error, where(name, node.source()) + "'" + context + "' must be written as [[" + context +
                               "]] tables");
    }
    for (const toml::node &item : *list) {
        const toml::table &table = *item.as_table();
        // Value-initialised, so kind, person and bubble start at zero before the keys fill them.
        Intervention intervention{};
        // The table's own position is kept for checkExperiment, which reports ticks past the end
        // long after parsing.
        intervention.line = (int)item.source().begin.line;
        intervention.column = (int)item.source().begin.column;
        bool haveTick = false;
        int actions = 0;
        for (auto &&[key, value] : table) {
            std::string k(key.str());
            long long v = 0;
            if (k == "tick") {
                if (!readInt(value, name, k, 0, INT_MAX, &v, error)) {
                    return false;
                }
                intervention.tick = (int)v;
                haveTick = true;
            } else if (k == "move") {
                if (!readMove(value, name, &intervention, error)) {
                    return false;
                }
                actions++;
            } else if (k == "regenerate") {
                // regenerate = false is refused rather than ignored, so the key always means an
                // action.
                if (value.as_boolean() == NULL || !value.as_boolean()->get()) {
                    return fail(error, where(name, value.source()) + "'regenerate' must be true");
                }
                intervention.kind = INTERVENTION_REGENERATE;
                actions++;
            } else {
                return fail(error, where(name, key.source()) + "unknown key " + quoteValue(context + "." + k));
            }
        }
        if (!haveTick) {
            return fail(error, where(name, item.source()) + "intervention without a 'tick'");
        }
        // A table with both move and regenerate, or with neither, is refused. Otherwise kind would
        // be whichever was read last, or the zero default.
        if (actions != 1) {
            return fail(error, where(name, item.source()) + "an intervention needs exactly one of 'move' or 'regenerate'");
        }
        interventions->push_back(intervention);
    }
    return true;
}

// ---- conditions and sweeps ----

// A [[condition]] as the file gives it.
struct ConditionBlock {
    std::string name;
    std::vector<ParameterValue> parameters;
    std::vector<Intervention> interventions;
    int line;
    int column;
};

// A plan the lab wrote (merge reading a shard's runs/plan.toml) rather than
// a file of the user's: its names were checked when it was written.
static bool readingRecordedPlan = false;

// Names become folder names and table fields: plain characters only, and no
// first character a spreadsheet reads as a formula (= + - @), no comma.
// Sweep points add '=' and ',' to them, and folders of older versions may
// hold such names: a plan the lab wrote back is read by the older rule.
static bool validConditionName(const std::string &s)
{
    // Empty names, names over 200 characters and names starting with '.' or '-' are refused in
    // both modes, so no name is hidden or read as an option.
    if (s.empty() || s.size() > 200 || s[0] == '.' || s[0] == '-') {
        return false;
    }
    // For a user's file, the first character must be a letter, digit or '_', and the rest letters,
    // digits or "_-.+". A recorded plan skips this check, so names such as
    // "peer_factor=0.5,sample-00001" pass only there.
    if (!readingRecordedPlan) {
        if (!isalnum((unsigned char)s[0]) && s[0] != '_') {
            return false;
        }
        for (char c : s) {
            if (!isalnum((unsigned char)c) && strchr("_-.+", c) == NULL) {
                return false;
            }
        }
    }
    // The results folder's own files sit beside the condition folders.
    for (const char *taken : {"lock", "settings.toml", "plan.toml", "invocations.jsonl", "pruned"}) {
        // The reserved names are refused in both modes, because a condition folder of that name
        // would collide with the results folder's own files.
        if (s == taken) {
            return false;
        }
    }
    // This looser set applies in both modes, so even a recorded plan cannot bring in a NUL byte, a
    // slash, a space or a quote.
    for (char c : s) {
        if (c == 0 || (!isalnum((unsigned char)c) && strchr("_-.+=,", c) == NULL)) {
            return false;
        }
    }
    return true;
}

static bool readConditions(const toml::node &node, const std::string &name, std::vector<ConditionBlock> *blocks,
                           LabError *error)
{
    const toml::array *list = node.as_array();
    if (list == NULL || !list->is_array_of_tables()) {
        return fail(error, where(name, node.source()) + "'condition' must be written as [[condition]] tables");
    }
    for (const toml::node &item : *list) {
        ConditionBlock block;
        block.line = (int)item.source().begin.line;
        block.column = (int)item.source().begin.column;
        for (auto &&[key, value] : *item.as_table()) {
            std::string k(key.str());
            if (k == "name") {
                if (value.as_string() == NULL || !validConditionName(value.as_string()->get())) {
                    return fail(error, where(name, value.source()) +
                                           "'name' must be letters, digits, '_', '-', '.' or '+', starting with a "
                                           "letter, digit or '_' (no '=', '@' or comma: a spreadsheet would run it "
                                           "as a formula or split it)");
                }
                block.name = value.as_string()->get();
            } else if (k == "parameters") {
                if (!readParameterTable(value, name, "parameters", &block.parameters, error)) {
                    return false;
                }
            } else if (k == "intervention") {
                if (!readInterventions(value, name, "condition.intervention", &block.interventions, error)) {
                    return false;
                }
            } else {
                return fail(error, where(name, key.source()) + "unknown key " + quoteValue("condition." + k));
            }
        }
        if (block.name.empty()) {
            return fail(error, where(name, item.source()) + "a [[condition]] needs a 'name'");
        }
        // The repeat is reported at the second block's position.
        for (const ConditionBlock &other : *blocks) {
            if (other.name == block.name) {
                return fail(error, where(name, item.source()) + "condition " + quoteValue(block.name) + " is given twice");
            }
        }
        blocks->push_back(block);
    }
    return true;
}

// One swept parameter and its values in the file's order. Each value is checked as a single
// parameter value would be.
struct SweepAxis {
    int key;
    std::vector<ParameterValue> values;
};

static bool readSweep(const toml::node &node, const std::string &name, std::vector<SweepAxis> *axes, LabError *error)
{
    const toml::table *table = node.as_table();
    if (table == NULL) {
        return fail(error, where(name, node.source()) + "'sweep' must be a table of lists");
    }
    for (auto &&[key, value] : *table) {
        std::string k(key.str());
        SweepAxis axis;
        axis.key = parameterIndex(k);
        if (axis.key < 0) {
            return fail(error, where(name, key.source()) + "unknown parameter " + quoteValue("sweep." + k));
        }
        const toml::array *list = value.as_array();
        // An empty list would make zero sweep points and so no conditions at all.
        if (list == NULL || list->empty()) {
            return fail(error, where(name, value.source()) + "'sweep." + k + "' must be a list of values");
        }
        for (const toml::node &item : *list) {
            ParameterValue v;
            if (!readParameterValue(item, axis.key, name, &v, error)) {
                return false;
            }
            axis.values.push_back(v);
        }
        axes->push_back(axis);
    }
    return true;
}

// [sample]'s range of one number, as conditions.csv names it: peer_factor_low = [0.4, 0.7].
static bool readSampleRange(const toml::key &key, const toml::node &value, const std::string &name,
                            SampleDesign *design, LabError *error)
{
    std::string k(key.str());
    // The key names a single number, such as a band's end (peer_factor_low), not a parameter key.
    // That is why a band is explored one end at a time.
    int number = parameterNumberByName(k);
    if (number < 0) {
        return fail(error, where(name, key.source()) + "unknown key " + quoteValue("sample." + k) +
                               " (method, n, levels, seed, or a number as conditions.csv names it, "
                               "e.g. peer_factor_low)");
    }
    SampleRange range{number, 0, 0, (int)value.source().begin.line, (int)value.source().begin.column};
    const toml::array *ends = value.as_array();
    if (ends == NULL || ends->size() != 2 || !readNumber(*ends->get(0), &range.low) ||
        !readNumber(*ends->get(1), &range.high) || !(range.low < range.high)) {
        return fail(error, where(name, value.source()) + "'sample." + k +
                               "' must be a range [low, high] of two numbers, low below high");
    }
    // Only the two ends are checked against the number's refusal, each on its own.
    for (double end : {range.low, range.high}) {
        if (const char *refusal = parameterNumberRefusal(number, end)) {
            std::string text;
            appendDouble(&text, end);
            return fail(error, where(name, value.source()) + "'sample." + k + "' reaches " + text + ", where '" + k +
                                   "' " + refusal);
        }
    }
    design->ranges.push_back(range);
    return true;
}

// [sample]: method, n, levels, seed, and a [low, high] range per explored number.
static bool readSample(const toml::node &node, const std::string &name, SampleDesign *design, LabError *error)
{
    const toml::table *table = node.as_table();
    if (table == NULL) {
        return fail(error, where(name, node.source()) + "'sample' must be a table");
    }
    design->line = (int)node.source().begin.line;
    design->column = (int)node.source().begin.column;
    // Kept so that a too-small n is reported at n's own position. A missing n is reported at
    // [sample].
    const toml::node *nNode = NULL;
    for (auto &&[key, value] : *table) {
        std::string k(key.str());
        long long v = 0;
        if (k == "method") {
            // A non-string method becomes SAMPLE_NONE and gets the same message as an unknown
            // name.
            design->method = value.is_string() ? sampleMethodByName(value.as_string()->get()) : SAMPLE_NONE;
            if (design->method == SAMPLE_NONE) {
                return fail(error, where(name, value.source()) + "'method' must be \"lhs\", \"sobol\" or \"morris\"");
            }
        } else if (k == "n") {
            if (!readInt(value, name, "n", 1, 1000000, &v, error)) {
                return false;
            }
            design->n = (int)v;
            nNode = &value;
        } else if (k == "levels") {
            if (!readInt(value, name, "levels", 2, 1000, &v, error)) {
                return false;
            }
            // With odd levels, jump = levels / 2 would not be a step of levels / (2 (levels − 1)).
            // For example, levels = 5 would give 2 grid steps of 1/4, which is 1/2 rather than
            // 5/8.
            if (v % 2 != 0) {
                return fail(error, where(name, value.source()) +
                                       "'levels' must be even, so that a step of levels / (2 (levels - 1)) stays on the grid");
            }
            design->levels = (int)v;
        } else if (k == "seed") {
            if (!readInt(value, name, "seed", 0, UINT_MAX, &v, error)) {
                return false;
            }
            design->seed = (unsigned long)v;
        } else if (!readSampleRange(key, value, name, design, error)) {
            return false;
        }
    }
    if (design->method == SAMPLE_NONE) {
        return fail(error, where(name, node.source()) + "[sample] needs a 'method' (\"lhs\", \"sobol\" or \"morris\")");
    }
    if (design->ranges.empty()) {
        return fail(error, where(name, node.source()) + "[sample] explores no number: give a range such as "
                                                        "revival_strength = [0.05, 0.4]");
    }
    // A missing n also fails here, because nNode is then NULL, whatever n's default is.
    if (nNode == NULL || design->n < designMinimumN(design->method)) {
        return fail(error, where(name, nNode != NULL ? nNode->source() : node.source()) + "[sample] needs 'n' of at least " +
                               std::to_string(designMinimumN(design->method)) +
                               (design->method == SAMPLE_MORRIS ? " trajectories" : " points"));
    }
    if (design->method == SAMPLE_SOBOL && design->ranges.size() > 20) {
        return fail(error, where(name, node.source()) + "a sobol [sample] explores at most 20 numbers");
    }
    // Sorting by number makes each unit column stand for the same number however the file orders
    // its keys, so the same [sample] always gives the same conditions.
    std::sort(design->ranges.begin(), design->ranges.end(),
              [](const SampleRange &a, const SampleRange &b) { return a.number < b.number; });
    return true;
}

static long long sweepPoints(const std::vector<SweepAxis> &axes)
{
    // The product stops growing once it passes 100000, so many long axes cannot overflow. Past
    // that point the result is only a "too many" mark for the caller's 10000 limit. For example,
    // axes of 1000, 1000 and 1000 values return 1000000 after the second axis.
    long long n = 1;
    for (const SweepAxis &axis : axes) {
        n *= (long long)axis.values.size();
        if (n > 100000) {
            return n;
        }
    }
    return n;
}

// A design draws a band's two ends apart: a point with its low end above its
// high end is refused rather than sorted, which would bend the design.
static bool bandsInOrder(const TickParameters &parameters, const std::string &at, LabError *error)
{
    // Each number whose name ends in "_low" is compared with the number after it, which is taken
    // to be the same band's high end.
    for (int n = 0; n + 1 < parameterNumberCount(); n++) {
        std::string low = parameterNumberName(n);
        std::string high = parameterNumberName(n + 1);
        if (low.size() > 4 && low.compare(low.size() - 4, 4, "_low") == 0 &&
            parameterNumber(parameters, n) > parameterNumber(parameters, n + 1)) {
            // %g keeps the message short and can round the values shown. The comparison itself
            // uses the exact values.
            char values[80];
            snprintf(values, sizeof values, " %g above %s %g", parameterNumber(parameters, n), high.c_str(),
                     parameterNumber(parameters, n + 1));
            return fail(error, at + low + values + ": keep the two ends' ranges apart");
        }
    }
    return true;
}

// What the file gives, before its conditions are made.
struct ExperimentParts {
    // Applied before each block's own interventions, and kept ahead of them among interventions at
    // the same tick.
    std::vector<Intervention> everywhere;  // [[intervention]]: every condition's
    std::vector<ConditionBlock> blocks;
    // Applied to every condition before the block's own parameters, which therefore override it.
    std::vector<ParameterValue> common;  // [parameters]
    std::vector<SweepAxis> axes;
    // Defaults to the root's position, so sweep-related messages point at the file's start when
    // there is no [sweep].
    toml::source_region sweepSource;
};

// A number the design explores is the design's alone.
static bool checkSampleAlone(const ExperimentParts &parts, const SampleDesign &sample, const std::string &name,
                             LabError *error)
{
    for (const SampleRange &range : sample.ranges) {
        // The comparison is by the parameter key a number belongs to. Exploring peer_factor_low
        // therefore clashes with any sweep or condition that sets peer_factor. [parameters] may
        // still set it, because design values are applied after it.
        std::string key = parameterNumberKey(range.number);
        std::string at = placeText(name, range.line, range.column) + "'" + parameterNumberName(range.number) +
                         "' is explored by [sample], ";
        for (const SweepAxis &axis : parts.axes) {
            if (key == PARAMETER_KEYS[axis.key].key) {
                return fail(error, at + "and [sweep] also varies '" + key + "'");
            }
        }
        for (const ConditionBlock &block : parts.blocks) {
            for (const ParameterValue &own : block.parameters) {
                if (key == PARAMETER_KEYS[own.key].key) {
                    return fail(error, at + "and condition " + quoteValue(block.name) + " also sets '" + key + "'");
                }
            }
        }
    }
    return true;
}

// What [sweep] varies, a condition does not set.
static bool checkSweepAlone(const std::vector<SweepAxis> &axes, const ConditionBlock &block, const std::string &name,
                            LabError *error)
{
    // Compared by key index. A block that sets a swept parameter is refused instead of being
    // silently overridden by the sweep.
    for (const SweepAxis &axis : axes) {
        for (const ParameterValue &own : block.parameters) {
            if (own.key == axis.key) {
                return fail(error, placeText(name, block.line, block.column) + "condition " + quoteValue(block.name) +
                                       " sets '" + PARAMETER_KEYS[axis.key].key + "', which [sweep] also varies");
            }
        }
    }
    return true;
}

// The sweep point's values over the condition's own, named in the sweep's order.
static std::string applySweepPoint(const std::vector<SweepAxis> &axes, long long sweepPoint, Condition *c)
{
    // sweepPoint is read as a mixed-radix number with the last axis changing fastest. With axes of
    // 2 and 3 values, point 4 takes value 4 % 3 = 1 of the last axis, leaving 1, and value 1 % 2 =
    // 1 of the first.
    long long rest = sweepPoint;
    for (size_t a = axes.size(); a-- > 0;) {
        size_t n = axes[a].values.size();
        const ParameterValue &v = axes[a].values[(size_t)(rest % (long long)n)];
        rest /= (long long)n;
        applyParameter(&c->parameters, v);
    }
    std::string pointName;
    for (const SweepAxis &axis : axes) {
        pointName += pointName.empty() ? "" : ",";
        // The name uses the value as stored after applying, with a band's ends joined by "-". For
        // example "peer_factor=0.5-1.5", and axes are joined by commas in the file's order.
        c->sweep.push_back({PARAMETER_KEYS[axis.key].key, parameterValueText(c->parameters, axis.key, "-")});
        pointName += c->sweep.back().first + "=" + c->sweep.back().second;
    }
    return pointName;
}

// One point of the crossing: the block's parameters over [parameters], the
// sweep's values, the design's, and the interventions by tick.
static bool makeCondition(const ExperimentParts &parts, const ConditionBlock &block, long long point,
                          const SampleDesign &sample, const std::vector<std::vector<double>> &unit,
                          const std::string &sampleAt, Condition *c, LabError *error)
{
    // With no design each sweep point has one point, so point / 1 is the sweep point and nothing
    // is added for a sample.
    long long samplePoints = sample.method == SAMPLE_NONE ? 1 : designPointCount(sample);
    c->base = block.name;
    // Layers are applied lowest first: defaults, [parameters], the block's own, the sweep point,
    // then the design point. Each later layer overwrites the earlier ones.
    c->parameters = defaultTickParameters;
    for (const ParameterValue &v : parts.common) {
        applyParameter(&c->parameters, v);
    }
    for (const ParameterValue &v : block.parameters) {
        applyParameter(&c->parameters, v);
    }
    std::string pointName = applySweepPoint(parts.axes, point / samplePoints, c);
    if (sample.method != SAMPLE_NONE) {
        long long p = point % samplePoints;
        for (size_t r = 0; r < sample.ranges.size(); r++) {
            // unit row p gives one value per range in sorted-number order, mapped onto that
            // range's [low, high].
            setParameterNumber(&c->parameters, sample.ranges[r].number, designValue(sample.ranges[r], unit[(size_t)p][r]));
        }
        // Bands are checked only after the design has written its values. A design point that puts
        // a band's low end above its high end stops the whole parse.
        if (!bandsInOrder(c->parameters, sampleAt + samplePointName(p) + " of [sample] has ", error)) {
            return false;
        }
        pointName += (pointName.empty() ? "" : ",") + samplePointName(p);
    }
    // The block's name is left out only for the lone implicit-or-named "default" block when the
    // point already names the condition. A single default block with a sweep is named
    // "peer_factor=0.5", while two blocks give "a,peer_factor=0.5". With no sweep and no design
    // the name stays "default".
    bool named = parts.blocks.size() > 1 || block.name != "default" || pointName.empty();
    c->name = named ? block.name : "";
    if (!pointName.empty()) {
        c->name += (c->name.empty() ? "" : ",") + pointName;
    }
    // Shared interventions go first and the block's own follow, then a stable sort by tick. At the
    // same tick the shared ones therefore still run first.
    c->interventions = parts.everywhere;
    c->interventions.insert(c->interventions.end(), block.interventions.begin(), block.interventions.end());
    // Stable: interventions at the same tick keep the file's order, the shared ones first.
    std::stable_sort(c->interventions.begin(), c->interventions.end(),
                     [](const Intervention &x, const Intervention &y) { return x.tick < y.tick; });
    return true;
}

// Crosses every condition with the sweep's full factorial product: the first
// axis changes slowest. A point is named by its values, after its condition's name.
static bool expandConditions(const ExperimentParts &parts, const SampleDesign &sample, const std::string &name,
                             std::vector<Condition> *conditions, LabError *error)
{
    long long blocks = (long long)parts.blocks.size();
    long long points = sweepPoints(parts.axes);
    // Checking the sweep and blocks first keeps their product at 10000 or less before it is
    // multiplied by the design's count, which keeps the second product within range.
    if (points * blocks > 10000) {
        return fail(error, where(name, parts.sweepSource) + "the sweep makes more than 10000 conditions");
    }
    std::string sampleAt = placeText(name, sample.line, sample.column);
    long long samplePoints = sample.method == SAMPLE_NONE ? 1 : designPointCount(sample);
    if (points * samplePoints * blocks > 10000) {
        return fail(error, sampleAt + "the [sample] makes " + std::to_string(points * samplePoints * blocks) +
                               " conditions, more than 10000: a smaller 'n' or fewer numbers");
    }
    std::vector<std::vector<double>> unit;
    if (sample.method != SAMPLE_NONE) {
        // The points are made once and shared by every block, so each block runs the same design
        // points.
        unit = designUnitPoints(sample);
    }
    if (!checkSampleAlone(parts, sample, name, error)) {
        return false;
    }
    conditions->clear();
    for (const ConditionBlock &block : parts.blocks) {
        if (!checkSweepAlone(parts.axes, block, name, error)) {
            return false;
        }
        // Blocks are outermost, then sweep points, then design points. Point p of block b
        // therefore has the sweep point p / samplePoints and the design point p % samplePoints.
        for (long long point = 0; point < points * samplePoints; point++) {
            Condition c;
            if (!makeCondition(parts, block, point, sample, unit, sampleAt, &c, error)) {
                return false;
            }
            // Two sweep values that render to the same text, for example 0.5 listed twice, would
            // give one name to two conditions.
            for (const Condition &other : *conditions) {
                if (other.name == c.name) {
                    return fail(error, where(name, parts.sweepSource) + "the sweep names condition " +
                                           quoteValue(c.name) + " twice: a value is listed twice");
                }
            }
            conditions->push_back(c);
        }
    }
    return true;
}

// seeds = "A-B", "A,B,C", [A, B, ...] or A.
static bool readSeedsKey(const toml::node &node, const std::string &name, Experiment *experiment, LabError *error)
{
    std::string message;
    long long v = 0;
    // A string goes through parseSeeds. An array and a single integer are checked one item at a
    // time against 0 to UINT_MAX.
    if (node.is_string()) {
        if (!parseSeeds(node.as_string()->get(), &experiment->seeds, &message)) {
            return fail(error, where(name, node.source()) + message);
        }
    } else if (node.is_array()) {
        std::vector<unsigned> seeds;
        for (const toml::node &item : *node.as_array()) {
            if (!readInt(item, name, "seeds", 0, UINT_MAX, &v, error)) {
                return false;
            }
            seeds.push_back((unsigned)v);
        }
        // An empty array is refused here, since finishSeeds would accept it.
        if (seeds.empty()) {
            return fail(error, where(name, node.source()) + "empty seed list");
        }
        if (!finishSeeds(&seeds, &message)) {
            return fail(error, where(name, node.source()) + message);
        }
        experiment->seeds = seeds;
    } else if (node.is_integer()) {
        if (!readInt(node, name, "seeds", 0, UINT_MAX, &v, error)) {
            return false;
        }
        // A single integer is one seed, so seeds = 7 runs only seed 7.
        experiment->seeds.assign(1, (unsigned)v);
    } else {
        return fail(error, where(name, node.source()) + "'seeds' must be \"A-B\", \"A,B,C\" or a list of numbers");
    }
    return true;
}

// The settings of a run: ticks, every, record_people, out.
static bool readRunSetting(const std::string &k, const toml::node &node, const std::string &name,
                           Experiment *experiment, LabError *error)
{
    long long v = 0;
    // Both must be at least 1. An interval of 0 would never record.
    if (k == "ticks" || k == "every") {
        if (!readInt(node, name, k, 1, INT_MAX, &v, error)) {
            return false;
        }
        (k == "ticks" ? experiment->ticks : experiment->every) = (int)v;
    } else if (k == "record_people") {
        if (node.as_boolean() == NULL) {
            return fail(error, where(name, node.source()) + "'record_people' must be true or false");
        }
        experiment->recordPeople = node.as_boolean()->get();
    } else {
        // out must be a non-empty string, and checkFolderName decides what such a string may hold.
        if (node.as_string() == NULL || node.as_string()->get().empty()) {
            return fail(error, where(name, node.source()) + "'out' must be a folder name");
        }
        std::string message;
        if (!checkFolderName(node.as_string()->get(), "'out'", &message)) {
            return fail(error, where(name, node.source()) + message);
        }
        experiment->out = node.as_string()->get();
    }
    return true;
}

// One key at the top of the file, into the experiment or the parts its conditions are made of.
static bool readTopKey(const toml::key &key, const toml::node &node, const std::string &name, Experiment *experiment,
                       ExperimentParts *parts, LabError *error)
{
    std::string k(key.str());
    std::string message;
    if (k == "seeds") {
        return readSeedsKey(node, name, experiment, error);
    } else if (k == "ticks" || k == "every" || k == "record_people" || k == "out") {
        return readRunSetting(k, node, name, experiment, error);
    } else if (k == "tables" || k == "compress") {
        return readOutputChoice(node, name, k, experiment, error);
    } else if (k == "intervention") {
        return readInterventions(node, name, "intervention", &parts->everywhere, error);
    } else if (k == "parameters") {
        return readParameterTable(node, name, "parameters", &parts->common, error);
    } else if (k == "sweep") {
        // The sweep's position is stored before reading it, so later messages about conditions it
        // makes can point at it.
        parts->sweepSource = node.source();
        return readSweep(node, name, &parts->axes, error);
    } else if (k == "sample") {
        return readSample(node, name, &experiment->sample, error);
    } else if (k == "analysis") {
        // The analysis readers report through `message` only, so fail turns a refusal into
        // EXIT_USAGE with that message as it is.
        return readAnalysisTable(node, name, &experiment->analysis, &message) || fail(error, message);
    } else if (k == "question") {
        return readQuestion(node, name, &experiment->analysis, &message) || fail(error, message);
    } else if (k == "condition") {
        return readConditions(node, name, &parts->blocks, error);
    }
    // Any key not listed above is refused, so a misspelt key never passes silently.
    return fail(error, where(name, key.source()) + "unknown key " + quoteValue(k));
}

bool parseExperimentText(const std::string &text, const std::string &name, Experiment *experiment, LabError *error)
{
    // Deep nesting would exhaust the parser's stack before it could refuse it.
    if (!prescanExperimentText(text, name, error)) {
        return false;
    }
    toml::table root;
    try {
        // toml::parse throws on malformed text. The description is cut to 200 characters and its
        // control characters escaped before it reaches the message.
        root = toml::parse(text, name);
    } catch (const toml::parse_error &e) {
        std::string description(e.description());
        return fail(error,
                    where(name, e.source()) + "malformed experiment: " + escapeControls(description.substr(0, 200)));
    }
    ExperimentParts parts;
    parts.sweepSource = root.source();
    for (auto &&[key, node] : root) {
        if (!readTopKey(key, node, name, experiment, &parts, error)) {
            return false;
        }
    }
    if (parts.blocks.empty()) {
        parts.blocks.push_back(ConditionBlock{"default", {}, {}, 1, 1});
    }
    // The conditions are rebuilt from scratch, since expandConditions clears them first.
    return expandConditions(parts, experiment->sample, name, &experiment->conditions, error);
}

bool parseRecordedPlan(const std::string &text, const std::string &name, Experiment *experiment, LabError *error)
{
    // The flag is set only for this one parse and cleared afterwards. validConditionName reads it
    // while the parse runs.
    readingRecordedPlan = true;
    bool ok = parseExperimentText(text, name, experiment, error);
    readingRecordedPlan = false;
    return ok;
}

bool loadExperimentFile(const std::string &path, Experiment *experiment, LabError *error)
{
    std::string text;
    if (!readExperimentFile(path, &text, error)) {
        return false;
    }
    return parseExperimentText(text, path, experiment, error);
}

// Checks that need the whole parsed experiment: the run count, interventions against the last
// tick, and the analysis window against the run's length.
bool checkExperiment(const Experiment &experiment, const std::string &name, LabError *error)
{
    // Counted before anything is made of them: runs are numbered in an int.
    unsigned long long runs = (unsigned long long)experiment.conditions.size() * experiment.seeds.size();
    // The product is formed in unsigned long long, so it cannot wrap before the comparison even
    // when both counts are large.
    if (runs > MAX_RUNS) {
        return fail(error, shownName(name) + ": " + std::to_string(experiment.conditions.size()) + " conditions x " +
                               std::to_string(experiment.seeds.size()) + " seeds = " + std::to_string(runs) +
                               " runs, more than the " + std::to_string(MAX_RUNS) +
                               " an experiment may have: fewer seeds, conditions or sweep values");
    }
    for (const Condition &c : experiment.conditions) {
        for (const Intervention &i : c.interventions) {
            // An intervention at exactly the last tick is allowed. Only ticks beyond it are
            // refused.
            if (i.tick > experiment.ticks) {
                return fail(error, placeText(name, i.line, i.column) + "intervention at tick " + std::to_string(i.tick) +
                                       " comes after the last tick (" + std::to_string(experiment.ticks) + ")");
            }
        }
    }
    std::string message;
    if (!checkAnalysisWindow(experiment.analysis, experiment.ticks, &message)) {
        return fail(error, shownName(name) + ": " + message);
    }
    return true;
}

bool selectConditions(Experiment *experiment, const std::string &list, LabError *error)
{
    std::vector<bool> keep(experiment->conditions.size(), false);
    // Every condition whose full name or base name matches is kept, so naming a block selects all
    // its sweep and sample points.
    auto pick = [&](const std::string &wanted) {
        bool found = false;
        for (size_t i = 0; i < keep.size(); i++) {
            const Condition &c = experiment->conditions[i];
            if (c.name == wanted || c.base == wanted) {
                keep[i] = true;
                found = true;
            }
        }
        return found;
    };
    // A full name may itself hold commas (a sweep point): try it whole first.
    if (!pick(list)) {
        // Reached only when the whole text names nothing. Each comma-separated part must then
        // match at least one condition.
        std::stringstream in(list);
        std::string part;
        while (std::getline(in, part, ',')) {
            if (!pick(trim(part))) {
                std::string names;
                for (const Condition &c : experiment->conditions) {
                    names += (names.empty() ? "" : ", ") + c.name;
                    // The list of names stops after about 200 characters, so a large experiment
                    // gives a message of bounded length.
                    if (names.size() > 200) {
                        names += ", ...";
                        break;
                    }
                }
                return fail(error, "--conditions: no condition " + quoteValue(trim(part)) + " (there are: " + names + ")");
            }
        }
    }
    // Kept conditions stay in the experiment's order, whatever order the list uses. Naming one
    // twice does not duplicate it.
    std::vector<Condition> kept;
    for (size_t i = 0; i < keep.size(); i++) {
        if (keep[i]) {
            kept.push_back(experiment->conditions[i]);
        }
    }
    experiment->conditions = kept;
    return true;
}

std::string seedsText(const std::vector<unsigned> &seeds)
{
    // A contiguous run reads back as a range; anything else as a list.
    if (seeds.size() > 1 && seeds.back() - seeds.front() == seeds.size() - 1) {
        // The seeds are sorted and have no repeats, so a span equal to size − 1 means no gaps. For
        // example {3,4,5} gives "3-5", while a single seed or {3,5} is written as a list.
        return std::to_string(seeds.front()) + "-" + std::to_string(seeds.back());
    }
    std::string s;
    for (size_t i = 0; i < seeds.size(); i++) {
        s += (i ? "," : "") + std::to_string(seeds[i]);
    }
    return s;
}

std::string interventionsText(const std::vector<Intervention> &interventions)
{
    std::string s;
    // Entries are joined by ';', for example "tick=100 move person=3 bubble=2;tick=300
    // regenerate".
    for (const Intervention &i : interventions) {
        s += s.empty() ? "" : ";";
        s += "tick=" + std::to_string(i.tick);
        if (i.kind == INTERVENTION_MOVE) {
            s += " move " + moveText(i);
        } else {
            s += " regenerate";
        }
    }
    return s;
}

static std::string interventionsToml(const char *table, const std::vector<Intervention> &interventions)
{
    std::string s;
    for (const Intervention &i : interventions) {
        s += std::string("\n[[") + table + "]]\ntick = " + std::to_string(i.tick) + "\n";
        if (i.kind == INTERVENTION_MOVE) {
            s += "move = " + moveToml(i) + "\n";
        } else {
            s += "regenerate = true\n";
        }
    }
    return s;
}

// Every parameter written out, so a condition reads back the same whatever the defaults become.
static std::string parametersToml(const TickParameters &parameters)
{
    // A band is written as [low, high] using parameterValueText with ", " between the ends. Every
    // other value is written bare.
    std::string s = "{ ";
    for (int k = 0; k < PARAMETER_KEY_COUNT; k++) {
        s += k ? ", " : "";
        s += std::string(PARAMETER_KEYS[k].key) + " = ";
        bool band = PARAMETER_KEYS[k].kind == PARAMETER_BAND;
        s += band ? "[" : "";
        std::string value = parameterValueText(parameters, k, ", ");
        s += value;
        s += band ? "]" : "";
    }
    return s + " }";
}

std::string settingsToToml(const Experiment &experiment)
{
    std::string s;
    s += "ticks = " + std::to_string(experiment.ticks) + "\n";
    s += "every = " + std::to_string(experiment.every) + "\n";
    s += std::string("record_people = ") + (experiment.recordPeople ? "true" : "false") + "\n";
    return s;
}

std::string conditionToToml(const Condition &condition)
{
    // Names accepted by validConditionName hold only letters, digits and "_-.+=,", never a quote
    // or backslash, so plain quoting reads back the same.
    std::string s = "[[condition]]\nname = \"" + condition.name + "\"\n";
    s += "parameters = " + parametersToml(condition.parameters) + "\n";
    return s + interventionsToml("condition.intervention", condition.interventions);
}

std::string experimentToToml(const Experiment &experiment)
{
    // Conditions are written fully expanded, with no [sweep] or [sample]. Reading them back gives
    // the same list, with sweep-made names containing '=' and ',', which is why recorded plans use
    // the looser name rule.
    std::string s = "seeds = \"" + seedsText(experiment.seeds) + "\"\n" + settingsToToml(experiment);
    s += outputChoiceToml(experiment);
    for (const Condition &c : experiment.conditions) {
        s += "\n" + conditionToToml(c);
    }
    return s;
}
