// One of plot's tables being read: a stream of rows with its columns found by
// name, and the steps every reader of plot_tables.cpp and plot_people.cpp shares.
#ifndef QUORVEL_LAB_PLOT_TABLE_STREAM_H
#define QUORVEL_LAB_PLOT_TABLE_STREAM_H

#include "lab/plot_data.h"
#include "lab/table_file.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

const double NOT_A_NUMBER = std::nan("");

// Reads one table line by line, its columns found by name in its own header,
// so an older table (no condition column) or another order reads the same.
class TableStream {
  public:
    ~TableStream() { closeTableReader(in_); }
    bool open(const std::string &path, TableId table, std::string *message)
    {
        path_ = path;
        table_ = table;
        in_ = openTableReader(path, message);
        if (in_ == nullptr) {
            return false;
        }
        std::string line;
        if (!readTableLine(in_, &line, message)) {
            if (message->empty()) {
                *message = shownName(path) + " is empty; rerun the experiment that wrote it";
            }
            return false;
        }
        splitCsvRow(line, &header.names);
        return true;
    }
    // False at the end; a row with another number of fields than the header is an error.
    bool next(std::vector<std::string> *fields, std::string *message)
    {
        if (!readTableLine(in_, &line_, message)) {
            bad_ = !message->empty();
            return false;
        }
        lineNumber_++;
        if (!splitCsvRow(line_, fields) || fields->size() != header.names.size()) {
            *message = shownName(path_) + " line " + std::to_string(lineNumber_ + 1) + " has " + std::to_string(fields->size()) +
                       " fields, its header " + std::to_string(header.names.size()) +
                       "; the file is damaged: rerun the experiment";
            bad_ = true;
            return false;
        }
        return true;
    }
    bool bad() const { return bad_; }
    std::string where() const { return shownName(path_) + " line " + std::to_string(lineNumber_ + 1); }
    // The file's position of a column the table's schema names; -1 when the file lacks it.
    int column(const char *name) const
    {
        if (columnIndex(table_, name) < 0) {
            fprintf(stderr, "quorvel-lab: %s has no column %s in its schema\n", tableSchema(table_).file, name);
            abort();  // a reader out of step with the writer: a programming error
        }
        return header.column(name);
    }
    // Looks up required columns; names the first one missing.
    bool columns(std::initializer_list<std::pair<const char *, int *>> wanted, std::string *message) const
    {
        for (const auto &[name, index] : wanted) {
            *index = column(name);
            if (*index < 0) {
                *message = shownName(path_) + " has no " + name + " column: is it a quorvel-lab table?";
                return false;
            }
        }
        return true;
    }

    CsvHeader header;

  private:
    TableId table_ = TABLE_COUNT;
    std::string path_;
    TableReader *in_ = nullptr;
    std::string line_;
    long lineNumber_ = 0;
    bool bad_ = false;
};

// False, with the message, when a table holds more values (conditions x
// groups x ticks x seeds) than plot keeps: far above a real study's, far
// below what would exhaust memory.
bool withinPlotLimit(const std::string &path, double conditions, double groups, double ticks, double seeds,
                     std::string *message);
bool parseInteger(const std::string &text, long *value);
// NAME's place in NAMES, added at the end when new.
size_t indexOf(std::vector<std::string> *names, const std::string &name);
int activityIndex(const std::string &name);  // -1 for none
std::vector<std::string> activityNameList();
size_t positionOf(const std::vector<long> &sorted, long key);

template <typename Key> std::vector<long> sortedKeys(const std::map<Key, bool> &seen)
{
    std::vector<long> keys;
    for (const auto &[key, unused] : seen) {
        keys.push_back(key);
    }
    return keys;
}

// The columns every per-run table has: seed and tick, and the condition
// (absent from tables of before conditions: one condition, "default").
struct RunColumns {
    int condition;
    int seed;
    int tick;
};

// Opens a per-run table and finds its columns: seed, tick, then `more`; an
// error names the first one missing.
bool openRunTable(TableStream *table, const std::string &path, TableId id, RunColumns *run,
                  std::initializer_list<std::pair<const char *, int *>> more, std::string *message);
// A row's condition (numbered in the order first met), seed and tick; false
// when the seed or the tick is no integer.
bool readRunKey(const std::vector<std::string> &fields, const RunColumns &run, std::vector<std::string> *conditions,
                size_t *condition, long *seed, long *tick);

#endif
