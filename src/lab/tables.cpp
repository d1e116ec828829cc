/*
 * Describes each CSV table as an array of columns. Each column pairs a name and a type with a
 * function that writes its field from a RowValues. That one description serves to write headers
 * and rows and to check rows read back. formatRunPrefix formats condition, seed and tick once, and
 * appendRow copies that prefix into every row of the same run and tick. Rows read back go through
 * splitCsvRow, which undoes appendText's quoting and formula guard, and then checkRow.
 */
#include "lab/tables.h"

#include "activity.h"
#include "personality.h"
#include "tick_parameters.h"

#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// The shortest text that reads back to the same value; inline, so a column's writer formats in place.
template <typename T>
inline void appendShortest(std::string *row, T value)
{
    // std::to_chars without a precision writes the shortest text that reads back exactly, and 32
    // bytes hold any double or 64-bit integer.
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    row->append(buffer, r.ptr);
}

void appendOptional(std::string *row, int value)
{
    // NO_VALUE or NaN writes nothing, leaving an empty field between the commas.
    if (value != NO_VALUE) {
        appendShortest(row, value);
    }
}

void appendOptional(std::string *row, float value)
{
    if (!std::isnan(value)) {
        appendShortest(row, value);
    }
}

// A column and the field of RowValues it writes; an empty field is NO_VALUE or NaN.
#define INT_COLUMN(name, field, mayBeEmpty) \
    {name, COLUMN_INT, mayBeEmpty, [](std::string *row, const RowValues &v) { appendOptional(row, v.field); }}
#define FLOAT_COLUMN(name, field, mayBeEmpty) \
    {name, COLUMN_FLOAT, mayBeEmpty, [](std::string *row, const RowValues &v) { appendOptional(row, v.field); }}
#define TRAIT_COLUMN(name, trait) \
    {name, COLUMN_FLOAT, false, [](std::string *row, const RowValues &v) { appendShortest(row, v.traits[trait]); }}

// The columns several tables share.
constexpr ColumnSchema CONDITION = {"condition", COLUMN_TEXT, false,
                                    [](std::string *row, const RowValues &v) { *row += *v.condition; }};
constexpr ColumnSchema SEED = {"seed", COLUMN_INT, false,
                               [](std::string *row, const RowValues &v) { appendShortest(row, v.seed); }};
constexpr ColumnSchema TICK = INT_COLUMN("tick", tick, false);
constexpr ColumnSchema BUBBLE = INT_COLUMN("bubble", bubble, false);
constexpr ColumnSchema PERSON = INT_COLUMN("person", person, false);
constexpr ColumnSchema ACTIVITY = {"activity", COLUMN_TEXT, false, [](std::string *row, const RowValues &v) {
                                       *row += ActivityToString((Activity)v.activity);
                                   }};

const ColumnSchema BUBBLES[] = {
    CONDITION, SEED, TICK, BUBBLE, INT_COLUMN("population", population, false),
    FLOAT_COLUMN("similarity", similarity, false), FLOAT_COLUMN("consensus", consensus, true),
};
const ColumnSchema ACTIVITIES[] = {
    CONDITION, SEED, TICK, BUBBLE, ACTIVITY, INT_COLUMN("partakers", partakers, false),
    FLOAT_COLUMN("avg_strength", avgStrength, true), INT_COLUMN("picked", picked, true),
};
const ColumnSchema PEOPLE[] = {
    CONDITION, SEED, TICK, PERSON, BUBBLE, ACTIVITY, FLOAT_COLUMN("strength", strength, false),
};
const ColumnSchema TRAITS[] = {
    CONDITION, SEED, INT_COLUMN("generation", generation, false), TICK, PERSON,
    TRAIT_COLUMN("agreeableness", PERSONALITY_AGREEABLENESS), TRAIT_COLUMN("extraversion", PERSONALITY_EXTRAVERSION),
    TRAIT_COLUMN("openness", PERSONALITY_OPENNESS), TRAIT_COLUMN("outdoorsyness", PERSONALITY_OUTDOORSYNESS),
    TRAIT_COLUMN("physicality", PERSONALITY_PHYSICALITY),
};
const ColumnSchema SUMMARY[] = {
    CONDITION, SEED, BUBBLE, {"metric", COLUMN_TEXT, false, [](std::string *row, const RowValues &v) { *row += v.metric; }},
    FLOAT_COLUMN("final", final, true), FLOAT_COLUMN("min", min, true), FLOAT_COLUMN("mean", mean, true),
    FLOAT_COLUMN("max", max, true),
};
// One column per number of the tick's parameters, a band's ends as key_low and key_high.
#define PARAMETER_COLUMN(name, member) \
    {name, COLUMN_FLOAT, false, [](std::string *row, const RowValues &v) { appendShortest(row, v.parameters->member); }},
#define BAND_COLUMNS(key, low, high, lowDefault, highDefault, unit, meaning) \
    PARAMETER_COLUMN(#key "_low", low) PARAMETER_COLUMN(#key "_high", high)
#define ONE_COLUMN(key, type, member, value, limit, unit, meaning) PARAMETER_COLUMN(#key, member)
// TICK_PARAMETERS expands to one entry per parameter. A band named key becomes key_low and
// key_high, and a single value becomes its key. Each is written from the tick parameters RowValues
// points to.
const ColumnSchema CONDITIONS[] = {
    CONDITION,
    TICK_PARAMETERS(BAND_COLUMNS, ONE_COLUMN)
    {"interventions", COLUMN_TEXT, true, [](std::string *row, const RowValues &v) { appendText(row, *v.interventions); }},
};
#undef PARAMETER_COLUMN
#undef BAND_COLUMNS
#undef ONE_COLUMN
const ColumnSchema INTERVENTIONS[] = {
    CONDITION, SEED, TICK, INT_COLUMN("person", person, true), INT_COLUMN("left", left, true),
    INT_COLUMN("joined", joined, true), INT_COLUMN("tied", tied, true),
};
#undef INT_COLUMN
#undef FLOAT_COLUMN
#undef TRAIT_COLUMN

// The columns RunPrefix holds, in its order.
const ColumnSchema RUN_COLUMNS[] = {CONDITION, SEED, TICK};

// The column count is taken from the array itself, so adding a column needs no count edited here.
#define SCHEMA(file, columns, perRun) {file, columns, (int)std::size(columns), perRun}
const TableSchema SCHEMAS[TABLE_COUNT] = {
    SCHEMA("bubbles.csv", BUBBLES, true),  SCHEMA("activities.csv", ACTIVITIES, true),
    SCHEMA("people.csv", PEOPLE, true),    SCHEMA("traits.csv", TRAITS, true),
    SCHEMA("summary.csv", SUMMARY, true),  SCHEMA("conditions.csv", CONDITIONS, false),
    SCHEMA("interventions.csv", INTERVENTIONS, true),
};
#undef SCHEMA

struct LeadingRunColumns {
    int count[TABLE_COUNT];  // how many of each table's first columns are RUN_COLUMNS' first, in order
};

// Matches each table's leading columns against RUN_COLUMNS by both name and writer. bubbles,
// activities, people and interventions match all three. traits and summary stop after seed,
// because generation or bubble comes next. conditions stops after condition.
LeadingRunColumns leadingRunColumns(void)
{
    LeadingRunColumns leading{};
    for (int t = 0; t < TABLE_COUNT; t++) {
        const TableSchema &schema = SCHEMAS[t];
        int &n = leading.count[t];
        while (n < (int)std::size(RUN_COLUMNS) && n < schema.count &&
               schema.columns[n].write == RUN_COLUMNS[n].write &&
               strcmp(schema.columns[n].name, RUN_COLUMNS[n].name) == 0) {
            n++;
        }
    }
    return leading;
}

bool readsAsInt(const std::string &text)
{
    long long value = 0;
    const char *end = text.data() + text.size();
    // from_chars takes no '+' sign, no spaces and no trailing text, and it fails on values outside
    // long long.
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool readsAsFloat(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    // isfinite rejects inf and nan, which from_chars would otherwise accept.
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

}  // namespace

const TableSchema &tableSchema(TableId table)
{
    return SCHEMAS[table];
}

std::string tableHeader(TableId table)
{
    std::string s;
    const TableSchema &schema = SCHEMAS[table];
    for (int c = 0; c < schema.count; c++) {
        s += c ? "," : "";
        s += schema.columns[c].name;
    }
    return s + "\n";
}

bool isTableHeader(TableId table, const std::string &line)
{
    std::string header = tableHeader(table);
    // line comes without its newline while tableHeader ends with one, hence the size plus one.
    return line.size() + 1 == header.size() && header.compare(0, line.size(), line) == 0;
}

int columnIndex(TableId table, const std::string &name)
{
    const TableSchema &schema = SCHEMAS[table];
    for (int c = 0; c < schema.count; c++) {
        if (name == schema.columns[c].name) {
            return c;
        }
    }
    return -1;
}

TableId tableByFile(const std::string &file)
{
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (file == SCHEMAS[t].file) {
            return (TableId)t;
        }
    }
    // TABLE_COUNT doubles as the not-found result.
    return TABLE_COUNT;
}

void formatRunPrefix(RunPrefix *run, const RowValues &values)
{
    run->text.clear();
    for (int c = 0; c < (int)std::size(RUN_COLUMNS); c++) {
        if (c > 0) {
            run->text += ',';
        }
        RUN_COLUMNS[c].write(&run->text, values);
        // ends[c + 1] is where column c ends in text. Example: condition base, seed 7 and tick 120
        // make base,7,120 with ends 4, 6 and 10.
        run->ends[c + 1] = run->text.size();
    }
    run->condition = values.condition;
    run->seed = values.seed;
    run->tick = values.tick;
}

void appendRow(std::string *rows, TableId table, const RowValues &values)
{
    const TableSchema &schema = SCHEMAS[table];
    int c = 0;
    const RunPrefix *run = values.run;
    // Only for the values the text was made from: a row of another tick writes its own.
    if (run != nullptr && run->condition == values.condition && run->seed == values.seed && run->tick == values.tick) {
        // Computed once, on first use.
        static const LeadingRunColumns leading = leadingRunColumns();
        c = leading.count[table];
        // Copies the prefix up to the last shared column. The loop then writes the rest, each
        // field after a comma because c is already past zero. For bubbles with base,7,120, the row
        // continues with the bubble, population and the other fields.
        rows->append(run->text, 0, run->ends[c]);
    }
    const ColumnSchema *columns = schema.columns;
    for (int count = schema.count; c < count; c++) {
        if (c > 0) {
            rows->push_back(',');
        }
        columns[c].write(rows, values);
    }
    rows->push_back('\n');
}

void appendInt(std::string *row, long long value)
{
    appendShortest(row, value);
}

void appendFloat(std::string *row, float value)
{
    appendShortest(row, value);
}

void appendDouble(std::string *row, double value)
{
    appendShortest(row, value);
}

// A field a spreadsheet would run as a formula: its first character one of
// OWASP's list, or behind the apostrophes that guard it.
static bool startsFormula(const std::string &text)
{
    size_t first = text.find_first_not_of('\'');
    // strchr also matches the string's terminating NUL, so the last test keeps a NUL character
    // from counting as a formula start. Leading apostrophes are skipped, so '=x is still caught,
    // while text made only of apostrophes is not.
    return first != std::string::npos && strchr("=+-@\t\r", text[first]) != NULL && text[first] != '\0';
}

void appendText(std::string *row, const std::string &text)
{
    bool formula = startsFormula(text);
    // Text stays plain unless it is a formula or holds a comma, quote, CR or LF. Examples: a,b
    // becomes "a,b", =SUM(A1) becomes "'=SUM(A1)", and each quote inside is doubled.
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) {
        *row += text;
        return;
    }
    // Quoted, and a formula's text behind an apostrophe (as OWASP advises);
    // splitCsvRow takes the apostrophe off again.
    *row += formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"') {
            *row += '"';
        }
        *row += c;
    }
    *row += '"';
}

bool splitCsvRow(const std::string &line, std::vector<std::string> *fields)
{
    fields->clear();
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        // A formula's guard, as appendText writes it: "'=..." reads as =...
        if (c == '"' && field.empty() && !quoted && i + 1 < line.size() && line[i + 1] == '\'' &&
            startsFormula(line.substr(i + 2, line.find_first_not_of('\'', i + 2) - i - 1))) {
            quoted = true;
            i++;
            continue;
        }
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                i++;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields->push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always pushed, so an empty line gives one empty field and a,b, gives
    // three.
    fields->push_back(field);
    // An unclosed quote still leaves the fields filled, but the call returns false.
    return !quoted;
}

bool checkRow(TableId table, const std::vector<std::string> &fields, std::string *message)
{
    const TableSchema &schema = SCHEMAS[table];
    if ((int)fields.size() != schema.count) {
        *message = std::to_string(fields.size()) + " fields where " + std::to_string(schema.count) + " belong";
        return false;
    }
    for (int c = 0; c < schema.count; c++) {
        const ColumnSchema &column = schema.columns[c];
        const std::string &text = fields[(size_t)c];
        if (text.empty()) {
            // Text columns may always be empty. Number columns may be empty only when marked
            // mayBeEmpty, matching how optional values are written.
            if (!column.mayBeEmpty && column.type != COLUMN_TEXT) {
                *message = std::string("empty ") + column.name;
                return false;
            }
            continue;
        }
        bool ok = column.type == COLUMN_TEXT || (column.type == COLUMN_INT ? readsAsInt(text) : readsAsFloat(text));
        if (!ok) {
            *message = std::string(column.name) + " '" + text.substr(0, 40) + "' is not a " +
                       (column.type == COLUMN_INT ? "whole number" : "number");
            return false;
        }
    }
    return true;
}
