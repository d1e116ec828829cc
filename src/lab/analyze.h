// quorvel-lab analyze: from a finished results folder to the answer: each
// condition's effect on each outcome against its control, paired by seed,
// with intervals, tests and the correction for many comparisons, as tables
// and a report. Each step is a function of its own over one Analysis, so a
// step can be added between them.
#ifndef QUORVEL_LAB_ANALYZE_H
#define QUORVEL_LAB_ANALYZE_H

#include "lab/analysis.h"
#include "lab/analyze_sensitivity.h"
#include "lab/experiment.h"
#include "lab/report.h"

#include <string>
#include <utility>
#include <vector>

struct AnalyzeOptions {
    std::string dir;
    std::string control;  // empty: [analysis].control
    int from = -1;        // -1: [analysis] or the first tick
    int to = -1;          // -1: [analysis] or the last tick
    std::string interaction;  // --interaction KEY: that swept parameter's interactions alone; empty: every one
    std::string pageUrl;  // the page's address, for links to runs in report.html
};

// The steps, in order; each returns false with the error to report.
// readStudy: the folder verified against its manifest, then readExperimentRecord.
bool readStudy(const AnalyzeOptions &options, Analysis *analysis, LabError *error);
bool resolveAnalysis(const AnalyzeOptions &options, Analysis *analysis, LabError *error);
bool readOutcomeValues(Analysis *analysis, LabError *error);
bool computeEffects(Analysis *analysis, LabError *error);
void computeLevels(Analysis *analysis);
void buildTables(Analysis *analysis);
void buildReport(Analysis *analysis);  // report.html and report.md
bool writeAnalysisFiles(const Analysis &analysis, LabError *error);

// All of the above; the exit status, with one line on standard error on failure.
int analyzeResults(const AnalyzeOptions &options);

// DIR/experiment.json's seeds, ticks, conditions with their sweep points and
// [analysis]; a record from before analyze is refused with status 2.
bool readExperimentRecord(const std::string &dir, Analysis *analysis, LabError *error);
// A merge reads its conditions from a shard's plan, where each sweep point is a
// condition of its own: the first shard's experiment record gives back their
// [[condition]], swept values and [analysis]. Nothing changes without one.
void restoreSweepPoints(const std::vector<std::string> &shards, Experiment *experiment);
// Each condition's control: the one `name` names at the same sweep point
// (-1 for the controls themselves). `source` says where the name came from.
bool matchControls(const std::vector<StudyCondition> &conditions, const std::string &name, const std::string &source,
                   const std::string &dir, std::vector<long> *controlOf, LabError *error);

// A condition named as a researcher would: its full name, its [[condition]]'s
// name, or its [[condition]]'s name with sweep values in any order
// ("move3,peer_factor=0.5-1.5"). The indices it names; empty when none.
std::vector<size_t> conditionsNamed(const std::vector<StudyCondition> &conditions, const std::string &name);
// The [[condition]] names of a study, each quoted once: 'a', 'b'.
std::string baseNames(const std::vector<StudyCondition> &conditions);

#endif
