/*
 * Builds the table of outcome series from the OUTCOME_SERIES list and derives lookups and text
 * from it. Each entry is expanded once into OUTCOME_SERIES_LIST in declaration order, and every
 * function here walks or searches that array, so a series added to the macro reaches all of them.
 */
#include "lab/outcome_list.h"

#include "person.h"

// The key is stringized with #key, so the bare identifier in the list becomes the text that
// lookups compare against.
#define OUTCOME_ENTRY(key, table, column, perActivity, kind, unit, label, type, definition) \
    {#key, table, column, perActivity, kind, unit, label, type, definition},
const OutcomeSeries OUTCOME_SERIES_LIST[OUTCOME_SERIES_COUNT] = {OUTCOME_SERIES(OUTCOME_ENTRY)};
#undef OUTCOME_ENTRY

const OutcomeSeries *findOutcomeSeries(const std::string &key)
{
    for (const OutcomeSeries &s : OUTCOME_SERIES_LIST) {
        if (key == s.key) {
            return &s;
        }
    }
    return nullptr;
}

std::string outcomeSeriesNames()
{
    std::string names;
    for (int i = 0; i < OUTCOME_SERIES_COUNT; i++) {
        // Joins with ", " and puts " or " before the last key: keys a, b, c give "a, b or c", and
        // a single key stands alone.
        names += (i == 0 ? "" : i + 1 == OUTCOME_SERIES_COUNT ? " or " : ", ") + std::string(OUTCOME_SERIES_LIST[i].key);
    }
    return names;
}

const char *outcomeKindName(OutcomeKind kind)
{
    return kind == KIND_SHARE ? "share" : kind == KIND_COUNT ? "count" : "strength";
}

double outcomeCeiling(OutcomeKind kind)
{
    return kind == KIND_COUNT ? (double)PEOPLE_COUNT : 1.0;
}

std::string labelWithUnit(const OutcomeSeries &series)
{
    std::string unit = series.unit;
    // The unit is dropped when it is empty or equal to the label; population gives "members
    // (people)".
    return unit.empty() || unit == series.label ? series.label : std::string(series.label) + " (" + unit + ")";
}

std::string outcomeSeriesMarkdown()
{
    std::string s = "| series | table | per | kind | unit | what it is |\n|---|---|---|---|---|---|\n";
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        std::string per = std::string(o.table) == "people.csv" ? "moved person" : "bubble";
        s += "| `" + std::string(o.key) + "` | " + o.table + " | " + per + (o.perActivity ? ", activity" : "") +
             " | " + outcomeKindName(o.kind) + " | " + o.unit + " | " + o.definition + " |\n";
    }
    return s;
}
