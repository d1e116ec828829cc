/*
 * Reads and writes the output choices: a table list held as one bit per TableId, and a gzip flag.
 * The list is parsed and written back with the same names, a table's file without its ".csv", so a
 * `tables` line written here reads back to the same bits. writesTable combines the chosen bits
 * with what a run writes at all.
 */
#include "lab/output_choice.h"

#include "lab/lab_run.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

// Drops the last four characters of each file name (".csv") to list the names a user may type.
static std::string tableNames()
{
    std::string names;
    for (int t = 0; t < TABLE_COUNT; t++) {
        std::string file = tableSchema((TableId)t).file;
        names += (t ? ", " : "") + file.substr(0, file.size() - 4);
    }
    return names;
}

// Pieces between commas are taken exactly as typed, with no spaces trimmed, so "bubbles, summary"
// looks up " summary.csv".
bool parseTableList(const std::string &text, unsigned *tables, std::string *message)
{
    unsigned chosen = 0;
    size_t pos = 0;
    for (;;) {
        size_t comma = text.find(',', pos);
        std::string name = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Adds ".csv" unless the name already ends in it, so "bubbles" and "bubbles.csv" name the
        // same table; ".csv" alone is too short to count and becomes ".csv.csv".
        TableId t = tableByFile(name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0 ? name : name + ".csv");
        if (t == TABLE_COUNT) {
            *message = "unknown table " + quoteValue(name) + ": choose from " + tableNames();
            return false;
        }
        // The bit already being set means the same table was named twice, even once with and once
        // without ".csv".
        if (chosen & (1u << t)) {
            *message = "table " + quoteValue(name) + " is named twice";
            return false;
        }
        chosen |= 1u << t;
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    *tables = chosen;
    return true;
}

bool parseCompression(const std::string &text, bool *gzip, std::string *message)
{
    if (text != "gzip" && text != "none") {
        *message = "compression " + quoteValue(text) + " is not one quorvel-lab writes: use gzip or none";
        return false;
    }
    *gzip = text == "gzip";
    return true;
}

std::string finalTableFile(const Experiment &e, int table)
{
    return std::string(tableSchema((TableId)table).file) + (e.gzip ? ".gz" : "");
}

// A table chosen in e.tables is still skipped when runWritesTable says a run does not produce it.
bool writesTable(const Experiment &e, int table)
{
    return (e.tables & (1u << table)) != 0 && runWritesTable(e, (TableId)table);
}

std::string outputChoiceToml(const Experiment &e)
{
    std::string s;
    // Compares only the low TABLE_COUNT bits against all of them set; when every table is chosen
    // no line is written, which is the default.
    if ((e.tables & ((1u << TABLE_COUNT) - 1)) != (1u << TABLE_COUNT) - 1) {
        s += "tables = [";
        for (int t = 0, n = 0; t < TABLE_COUNT; t++) {
            if (e.tables & (1u << t)) {
                std::string file = tableSchema((TableId)t).file;
                s += (n++ ? ", \"" : "\"") + file.substr(0, file.size() - 4) + "\"";
            }
        }
        s += "]\n";
    }
    if (e.gzip) {
        s += "compress = \"gzip\"\n";
    }
    return s;
}
