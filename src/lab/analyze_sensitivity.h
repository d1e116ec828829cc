// A sampled study's part of analyze: sensitivity.csv, sensitivity.svg and the
// report's section on them.
#ifndef QUORVEL_LAB_ANALYZE_SENSITIVITY_H
#define QUORVEL_LAB_ANALYZE_SENSITIVITY_H

#include "lab/analysis.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

// A sampled study: sensitivity.csv, sensitivity.svg and the report's section
// (analyze_sensitivity.cpp), from the outcomes averaged over seeds per point.
bool readSampleRecord(const nlohmann::json &sample, SampleDesign *design);
void computeSensitivity(Analysis *analysis);
// The [sample] an experiment.json records; leaves `design` as it is without one.
void readSampleOfRecord(const std::string &path, SampleDesign *design);

#endif
