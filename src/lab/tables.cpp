#include "lab/tables.h"

#include "tick_parameters.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

const ColumnSchema BUBBLES[] = {
    {"condition", COLUMN_TEXT, false}, {"seed", COLUMN_INT, false},         {"tick", COLUMN_INT, false},
    {"bubble", COLUMN_INT, false},     {"population", COLUMN_INT, false},   {"similarity", COLUMN_FLOAT, false},
    {"consensus", COLUMN_FLOAT, true},
};
const ColumnSchema ACTIVITIES[] = {
    {"condition", COLUMN_TEXT, false}, {"seed", COLUMN_INT, false},       {"tick", COLUMN_INT, false},
    {"bubble", COLUMN_INT, false},     {"activity", COLUMN_TEXT, false},  {"partakers", COLUMN_INT, false},
    {"avg_strength", COLUMN_FLOAT, true}, {"picked", COLUMN_INT, true},
};
const ColumnSchema PEOPLE[] = {
    {"condition", COLUMN_TEXT, false}, {"seed", COLUMN_INT, false},      {"tick", COLUMN_INT, false},
    {"person", COLUMN_INT, false},     {"bubble", COLUMN_INT, false},    {"activity", COLUMN_TEXT, false},
    {"strength", COLUMN_FLOAT, false},
};
const ColumnSchema TRAITS[] = {
    {"condition", COLUMN_TEXT, false},     {"seed", COLUMN_INT, false},          {"generation", COLUMN_INT, false},
    {"tick", COLUMN_INT, false},           {"person", COLUMN_INT, false},        {"agreeableness", COLUMN_FLOAT, false},
    {"extraversion", COLUMN_FLOAT, false}, {"openness", COLUMN_FLOAT, false},    {"outdoorsyness", COLUMN_FLOAT, false},
    {"physicality", COLUMN_FLOAT, false},
};
const ColumnSchema SUMMARY[] = {
    {"condition", COLUMN_TEXT, false}, {"seed", COLUMN_INT, false},   {"bubble", COLUMN_INT, false},
    {"metric", COLUMN_TEXT, false},    {"final", COLUMN_FLOAT, true}, {"min", COLUMN_FLOAT, true},
    {"mean", COLUMN_FLOAT, true},      {"max", COLUMN_FLOAT, true},
};
// One column per number of the tick's parameters, a band's ends as key_low and key_high.
#define BAND_COLUMNS(key, low, high, lowDefault, highDefault, unit, meaning) \
    {#key "_low", COLUMN_FLOAT, false}, {#key "_high", COLUMN_FLOAT, false},
#define ONE_COLUMN(key, type, member, value, limit, unit, meaning) {#key, COLUMN_FLOAT, false},
const ColumnSchema CONDITIONS[] = {
    {"condition", COLUMN_TEXT, false},
    TICK_PARAMETERS(BAND_COLUMNS, ONE_COLUMN)
    {"interventions", COLUMN_TEXT, true},
};
#undef BAND_COLUMNS
#undef ONE_COLUMN
const ColumnSchema INTERVENTIONS[] = {
    {"condition", COLUMN_TEXT, false}, {"seed", COLUMN_INT, false}, {"tick", COLUMN_INT, false},
    {"person", COLUMN_INT, true},      {"left", COLUMN_INT, true},  {"joined", COLUMN_INT, true},
};

#define SCHEMA(file, columns, perRun) {file, columns, (int)std::size(columns), perRun}
const TableSchema SCHEMAS[TABLE_COUNT] = {
    SCHEMA("bubbles.csv", BUBBLES, true),  SCHEMA("activities.csv", ACTIVITIES, true),
    SCHEMA("people.csv", PEOPLE, true),    SCHEMA("traits.csv", TRAITS, true),
    SCHEMA("summary.csv", SUMMARY, true),  SCHEMA("conditions.csv", CONDITIONS, false),
    SCHEMA("interventions.csv", INTERVENTIONS, true),
};
#undef SCHEMA

bool readsAsInt(const std::string &text)
{
    long long value = 0;
    const char *end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool readsAsFloat(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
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
    return TABLE_COUNT;
}

void appendInt(std::string *row, long long value)
{
    char buffer[24];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    row->append(buffer, r.ptr);
}

void appendFloat(std::string *row, float value)
{
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    row->append(buffer, r.ptr);
}

void appendDouble(std::string *row, double value)
{
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    row->append(buffer, r.ptr);
}

void appendText(std::string *row, const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        *row += text;
        return;
    }
    *row += '"';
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
    fields->push_back(field);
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
