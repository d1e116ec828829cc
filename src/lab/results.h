// The results folder: one folder per finished run with a manifest of its files,
// the markers that say which experiment the runs belong to, the lock, and the
// final tables, written whole or not at all.
//
//   DIR/bubbles.csv ... conditions.csv, experiment.json, manifest.tsv
//   DIR/runs/lock, settings.toml, plan.toml, invocations.jsonl
//   DIR/runs/CONDITION/condition.toml
//   DIR/runs/CONDITION/SEED/{bubbles,activities,people,traits,summary}.csv, manifest.tsv
#ifndef QUORVEL_LAB_RESULTS_H
#define QUORVEL_LAB_RESULTS_H

#include "lab/experiment.h"
#include "lab/lab_run.h"

#include <string>
#include <vector>

struct ManifestEntry {
    std::string file;
    long long bytes;
    long long rows;  // lines
    std::string sha256;
};

std::string runDirectory(const std::string &dir, const std::string &condition, unsigned seed);

// Holds DIR/runs/lock for this process (and its workers) until it exits.
// Refuses, naming the holder's process id, while another process holds it.
bool lockResults(const std::string &dir, LabError *error);
// Lets the lock go before this process ends (plot handing over to its helper, which takes it).
void releaseResultsLock();
// True, with the one-line refusal naming the holder, while another process holds DIR's lock.
bool folderInUse(const std::string &dir, std::string *message);

// Left in DIR/runs once --prune-runs removed the runs: the folder's tables stand, nothing more can be run.
#define PRUNED_FILE "pruned"
// Removes the run folders of verified final tables (resume, growing and
// --redo-damaged then refuse, saying so). False with a one-line message.
bool pruneRuns(const std::string &dir, const Experiment &experiment, std::string *message);

// Refuses, reading only, a folder whose runs have other settings or whose
// conditions of the same name differ, and final tables quorvel-lab did not write.
bool checkResultsFolder(const std::string &dir, const Experiment &experiment, LabError *error);
// Checks again (under the lock), makes DIR/runs and refuses, before anything is written, a folder whose runs
// have other settings or whose conditions of the same name differ, and final
// tables that quorvel-lab did not write. Records the conditions and the plan.
bool prepareResults(const std::string &dir, const Experiment &experiment, LabError *error);

enum RunState { RUN_MISSING, RUN_FINISHED, RUN_DAMAGED };
// A run folder checked against its manifest: every file there, of its size,
// rows and checksum. `problem` names the file and what is wrong with it.
RunState checkRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
                  std::string *problem);
// The run's folder is there (complete when made by saveRun; unchecked).
bool runPresent(const std::string &dir, const std::string &condition, unsigned seed);
// The one-line refusal for a damaged run.
std::string damagedRunMessage(const std::string &dir, const std::string &condition, unsigned seed,
                              const std::string &problem);

// Writes the run's files and manifest under a temporary name, then gives the
// folder its name: a run folder is either complete or absent.
bool saveRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
             const RunOutput &output, std::string *message);
// The same written as the run goes: openRunWriter makes the temporary folder,
// writeRunRows appends the rows held and clears them (a RunOutput's spill),
// finishRunWriter writes the rest and the manifest and gives the folder its
// name. Every path frees the writer; abandonRunWriter removes what was written.
struct RunWriter;
RunWriter *openRunWriter(const std::string &dir, const Experiment &experiment, const std::string &condition,
                         unsigned seed, std::string *message);
bool writeRunRows(RunWriter *writer, RunOutput *output);
bool finishRunWriter(RunWriter *writer, RunOutput *output, std::string *message);
void abandonRunWriter(RunWriter *writer);
// What went wrong in writeRunRows, for the one-line report.
std::string runWriterError(const RunWriter *writer);
// writeRunRows in the shape of RunOutput::spill.
bool spillToRunWriter(RunOutput *output, void *writer);

// Copies a finished run folder from another results folder (a shard).
bool copyRun(const std::string &from, const std::string &dir, const std::string &condition, unsigned seed,
             std::string *message);
void removeRun(const std::string &dir, const std::string &condition, unsigned seed);
// Leftovers of runs that were stopped half-way.
void removeUnfinishedRuns(const std::string &dir, const Experiment &experiment);

// Joins the runs of `experiment` in condition, seed order into the final tables
// and writes conditions.csv and experiment.json beside them: all under
// temporary names, synced, then renamed, with DIR/manifest.tsv last. A failure
// leaves the previous complete tables.
// `runs`: the runs in the tables, as condition index x seeds + seed index, ascending.
bool writeFinalTables(const std::string &dir, const Experiment &experiment, const std::vector<int> &runs,
                      const std::string &experimentJson, std::string *message);

// Checks the final tables of a results folder against DIR/manifest.tsv before
// they are used. False with a one-line message saying what to do.
bool verifyResults(const std::string &dir, std::string *message);

// One line per invocation in DIR/runs/invocations.jsonl; all of them, as a JSON array's items.
bool appendInvocation(const std::string &dir, const std::string &json);
std::string readInvocations(const std::string &dir);

// ---- small file helpers ----
bool readWholeFile(const std::string &path, std::string *text);
bool writeFileAtomically(const std::string &path, const std::string &text);
std::string sha256Hex(const std::string &data);

#endif
