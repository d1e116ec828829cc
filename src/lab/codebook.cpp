/*
 * Builds codebook.md as Markdown: a preamble, then one table of columns for each table the
 * experiment writes, then the outcome series and a note on experiment.json. Each column's type,
 * unit and definition come from noteFor. noteFor looks first in the outcome series list, then in
 * NOTES, then in the parameter keys for conditions.csv, and finally falls back to a generic trait
 * note for traits.csv. A column with no note still gets a row that points to docs/lab.md.
 */
#include "lab/codebook.h"

#include "lab/outcome_list.h"
#include "lab/output_choice.h"
#include "lab/parameters.h"
#include "lab/tables.h"

#include <cstring>

namespace {

// One row of the codebook. The unit and definition are inserted into a Markdown table as they are.
struct ColumnNote {
    const char *table;  // NULL: the column of that name in any table
    const char *column;
    const char *type;
    const char *unit;
    const char *definition;
};

// The first note that matches a table and column wins: a table's own before the shared one.
const ColumnNote NOTES[] = {
    {NULL, "condition", "text", "", "the condition's name, as in conditions.csv"},
    {NULL, "seed", "integer", "", "the seed the generator is seeded with (the program's start-up second)"},
    {"traits.csv", "tick", "integer", "ticks", "when that population was made"},
    {NULL, "tick", "integer", "ticks",
     "ticks run; a record at tick t is taken after the interventions at t (records at 0, every K ticks and the last)"},
    {NULL, "bubble", "integer 0-3", "", "the bubble"},
    {NULL, "activity", "text", "", "the activity's display name, in enumeration order (Fishing first)"},
    {NULL, "person", "integer 0-19", "", "the person's id"},
    {"interventions.csv", "tied", "integer, may be empty", "moves",
     "how many moves were equally good by the move's rule (equal people times equal bubbles): 1 no tie, above 1 a "
     "tie broken to the lowest id and the lowest-numbered bubble; empty for a fixed person and bubble or nobody moved"},
    {"people.csv", "strength", "float in [0, 1]", "strength", "the person's strength for the activity"},
    {"traits.csv", "generation", "integer", "", "0 for the population made at start, +1 at each regenerate"},
    {"summary.csv", "metric", "text", "", "population, similarity or consensus of bubbles.csv"},
    {"summary.csv", "final", "float, may be empty", "as the metric", "its value at the last record"},
    {"summary.csv", "min", "float, may be empty", "as the metric", "lowest over the records"},
    {"summary.csv", "max", "float, may be empty", "as the metric", "highest over the records"},
    {"summary.csv", "mean", "float, may be empty", "as the metric",
     "mean over time: each record's value holds until the next record (the last for no time); records without a "
     "value left out"},
    {"conditions.csv", "interventions", "text", "",
     "e.g. tick=100 move person=3 bubble=2;tick=300 regenerate, empty for none"},
};

// A band's ends (activity_fit_low) are described by their band (activity_fit).
bool noteFor(const std::string &table, const std::string &column, ColumnNote *found)
{
    // The band is the column with a trailing "_low" or "_high" removed. For example
    // "activity_fit_low" gives "activity_fit", and a name that is only "_low" is left unchanged
    // because the size must exceed the suffix.
    std::string band = column;
    for (const char *end : {"_low", "_high"}) {
        size_t n = strlen(end);
        if (band.size() > n && band.compare(band.size() - n, n, end) == 0) {
            band = band.substr(0, band.size() - n);
        }
    }
    // The series outcomes are made of, as their list describes them.
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        if (table == o.table && column == o.column) {
            *found = {o.table, o.column, o.type, o.unit, o.definition};
            return true;
        }
    }
    for (const ColumnNote &note : NOTES) {
        // Array order decides which note wins. The traits.csv "tick" entry comes before the shared
        // "tick" entry, so traits.csv gets "when that population was made" and every other table
        // gets the ticks-run definition.
        if ((note.table == NULL || table == note.table) && (column == note.column || band == note.column)) {
            *found = note;
            return true;
        }
    }
    // The tick's parameters, as their list describes them.
    int key = parameterIndex(column) >= 0 ? parameterIndex(column) : parameterIndex(band);
    // A parameter column is tried by its full name first, then by its band. Only conditions.csv
    // describes columns this way.
    if (table == "conditions.csv" && key >= 0) {
        const ParameterKey &p = PARAMETER_KEYS[key];
        *found = {"conditions.csv", p.key, parameterTypeText(key), p.unit, p.meaning};
        return true;
    }
    // traits.csv's other columns are the five traits, agreeableness to physicality.
    *found = {"traits.csv", "", "float in [-1, 1]", "", "the person's trait of that name"};
    // `found` is filled even when false is returned, and the caller then ignores it. Only
    // traits.csv reaches true through this fallback.
    return table == "traits.csv";
}

}  // namespace

std::string codebookText(const Experiment &e)
{
    std::string s = "# Codebook\n\n"
                    "Every table is comma-separated with a header line (RFC 4180 quoting), rows in the order of "
                    "conditions.csv, then seed, then tick. Numbers are the shortest text that reads back to the same "
                    "float; an empty field is no value. `.csv.gz` files are the same tables compressed with gzip.\n";
    // Tables that writesTable rejects for this experiment get no section, so the codebook lists
    // exactly what the folder holds.
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (!writesTable(e, t)) {
            continue;
        }
        const TableSchema &schema = tableSchema((TableId)t);
        // The heading uses finalTableFile, which may differ from schema.file (for example a
        // compressed name), while notes are looked up by schema.file.
        s += "\n## " + finalTableFile(e, t) + "\n\n| column | type | unit | definition |\n|---|---|---|---|\n";
        for (int c = 0; c < schema.count; c++) {
            ColumnNote note;
            std::string column = schema.columns[c].name;
            // A column with no note still gets a row, typed only as text or number from its
            // schema.
            if (!noteFor(schema.file, column, &note)) {
                s += "| " + column + " | " + (schema.columns[c].type == COLUMN_TEXT ? "text" : "number") +
                     " | | see the Codebook section of docs/lab.md |\n";
                continue;
            }
            std::string definition = note.definition;
            // For a band's end, its band's definition gets the end appended. For example
            // "activity_fit_high" reads as the activity_fit definition followed by ": its high
            // end".
            if (column.size() > 4 && column.compare(column.size() - 4, 4, "_low") == 0) {
                definition += ": its low end";
            } else if (column.size() > 5 && column.compare(column.size() - 5, 5, "_high") == 0) {
                definition += ": its high end";
            }
            s += "| " + column + " | " + note.type + " | " + note.unit + " | " + definition + " |\n";
        }
    }
    // outcomeSeriesMarkdown supplies the same series that noteFor consulted for individual
    // columns.
    s += "\n## Outcomes\n\nThe series an outcome of [analysis] (and analyze's outcomes.csv) may name:\n\n" +
         outcomeSeriesMarkdown();
    s += "\n## experiment.json\n\nThe version and source commit, the experiment with every setting and every "
         "condition's parameters, every command run on the folder, `seeds_in_tables` (per condition, the seeds "
         "whose rows the tables hold, counted from the rows) and this file's name.\n";
    return s;
}
