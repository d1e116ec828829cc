// Which final tables an experiment writes and whether they are compressed:
// choices of output that leave every run's results as they are.
#ifndef QUORVEL_LAB_OUTPUT_CHOICE_H
#define QUORVEL_LAB_OUTPUT_CHOICE_H

#include "lab/experiment.h"

#include <string>

// "bubbles,summary" (".csv" allowed): the final tables to write, a bit per
// TableId; false with a one-line message naming the unknown or repeated one.
bool parseTableList(const std::string &text, unsigned *tables, std::string *message);
// "gzip" or "none".
bool parseCompression(const std::string &text, bool *gzip, std::string *message);
// The final table's file as written: "bubbles.csv" or "bubbles.csv.gz".
std::string finalTableFile(const Experiment &experiment, int table);
// The final tables this experiment writes, by TableId (people.csv only with record_people).
bool writesTable(const Experiment &experiment, int table);
// `tables = [...]` and `compress = "gzip"` lines when they differ from the defaults.
std::string outputChoiceToml(const Experiment &experiment);

#endif
