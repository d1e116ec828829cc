// The tables quorvel-lab writes, described once: file names, columns in order
// and their types. Writing, reading back, checking and plotting all go by this.
#ifndef QUORVEL_LAB_TABLES_H
#define QUORVEL_LAB_TABLES_H

#include <climits>
#include <string>
#include <vector>

struct TickParameters;
struct RunPrefix;

enum { NO_VALUE = INT_MIN };  // an optional whole number left empty; a float's is NaN

// One row's values, whatever its table: each column's writer takes its own
// field, so a row is written in the order of its table's columns and no other.
struct RowValues {
    const std::string *condition = nullptr;  // already a CSV field
    unsigned seed = 0;
    int tick = 0;
    int generation = 0;
    int person = NO_VALUE;
    int bubble = NO_VALUE;
    int activity = 0;
    int population = 0;
    int partakers = 0;
    int picked = NO_VALUE;
    int left = NO_VALUE;
    int joined = NO_VALUE;
    int tied = NO_VALUE;
    float similarity = 0;
    float consensus = 0;
    float avgStrength = 0;
    float strength = 0;
    const float *traits = nullptr;  // the five, in Personality order
    const char *metric = "";
    float final = 0;
    float min = 0;
    float mean = 0;
    float max = 0;
    const TickParameters *parameters = nullptr;
    const std::string *interventions = nullptr;
    // Condition, seed and tick already formatted (formatRunPrefix), or none.
    const RunPrefix *run = nullptr;
};

typedef void (*ColumnWriter)(std::string *row, const RowValues &values);

enum ColumnType {
    COLUMN_TEXT,   // written as is, quoted when it holds a comma or a quote
    COLUMN_INT,    // a whole number
    COLUMN_FLOAT,  // the shortest text that reads back to the same float (or double)
};

struct ColumnSchema {
    const char *name;
    ColumnType type;
    bool mayBeEmpty;  // empty means "no value" (e.g. avg_strength with no partakers)
    ColumnWriter write;
};

struct TableSchema {
    const char *file;  // e.g. "bubbles.csv"
    const ColumnSchema *columns;
    int count;
    bool perRun;  // true: each run writes its rows; false: written once per experiment
};

enum TableId {
    TABLE_BUBBLES,     // condition,seed,tick,bubble,population,similarity,consensus
    TABLE_ACTIVITIES,  // condition,seed,tick,bubble,activity,partakers,avg_strength,picked
    TABLE_PEOPLE,      // condition,seed,tick,person,bubble,activity,strength (record_people only)
    TABLE_TRAITS,      // condition,seed,generation,tick,person,agreeableness,...,physicality
    TABLE_SUMMARY,     // condition,seed,bubble,metric,final,min,mean,max
    TABLE_CONDITIONS,  // condition, one column per model parameter, interventions
    TABLE_INTERVENTIONS,  // condition,seed,tick,person,left,joined,tied (experiments with moves)
    TABLE_COUNT
};

const TableSchema &tableSchema(TableId table);
// "name,name,...\n"
std::string tableHeader(TableId table);
// The column's position, or -1 when the table has no such column.
int columnIndex(TableId table, const std::string &name);
// The table whose file name this is, or TABLE_COUNT.
TableId tableByFile(const std::string &file);

// ---- writing ----
// The condition, seed and tick that lead a run's rows, formatted once for the
// many rows of a record by their own columns' writers. A row whose values
// name these and whose table starts with those columns, in that order, copies
// the text; any other row writes its columns one by one.
struct RunPrefix {
    std::string text;    // "condition,seed,tick"
    size_t ends[4] = {}; // text's length through its first n columns
    const std::string *condition = nullptr;
    unsigned seed = 0;
    int tick = 0;
};
void formatRunPrefix(RunPrefix *run, const RowValues &values);

// One row of the table, its columns in order, and its line break.
void appendRow(std::string *rows, TableId table, const RowValues &values);
void appendInt(std::string *row, long long value);
// Shortest text that reads back to the same value.
void appendFloat(std::string *row, float value);
void appendDouble(std::string *row, double value);
// A text field, quoted as RFC 4180 asks when it holds a comma, quote or line break.
void appendText(std::string *row, const std::string &text);

// ---- reading ----
// Splits one line (without its newline) into fields, honouring quotes.
// False when a quote is left open.
bool splitCsvRow(const std::string &line, std::vector<std::string> *fields);
// Checks the fields of one row against the table's columns: their number and
// that each reads as its type. False with what is wrong (no location).
bool checkRow(TableId table, const std::vector<std::string> &fields, std::string *message);
// The header line of the table, without its newline, as a check.
bool isTableHeader(TableId table, const std::string &line);

#endif
