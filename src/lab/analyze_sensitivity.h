// A sampled study's part of analyze: sensitivity.csv, sensitivity.svg and the
// report's section on them.
#ifndef QUORVEL_LAB_ANALYZE_SENSITIVITY_H
#define QUORVEL_LAB_ANALYZE_SENSITIVITY_H

#include "lab/analysis.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

// From the outcomes averaged over seeds per point; nothing for a study
// without a [sample].
void computeSensitivity(Analysis *analysis);
// experiment.json's "sample": false when it names a method or number this
// quorvel-lab does not know (nlohmann's exceptions for another shape).
bool readSampleRecord(const nlohmann::json &sample, SampleDesign *design);
// The [sample] an experiment.json records; leaves `design` as it is without one.
void readSampleOfRecord(const std::string &path, SampleDesign *design);

#endif
