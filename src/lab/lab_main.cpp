// quorvel-lab: seeded batch runs of the program's own simulation, without a
// window or sound, written as tables and figures.
#include "lab/analyze.h"
#include "lab/experiment.h"
#include "lab/lab_plot.h"
#include "lab/lab_runner.h"
#include "lab/output_choice.h"
#include "lab/plan.h"
#include "lab/results.h"
#include "lab/untrusted.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

// Tables are read from a folder no run or merge is changing, and none starts
// meanwhile (a folder this user may only read is only checked).
static bool holdForReading(const std::string &dir, std::string *message)
{
    LabError busy;
    if (folderInUse(dir, message)) {
        return false;
    }
    if (access((dir + "/runs").c_str(), W_OK) == 0 && !lockResults(dir, &busy)) {
        *message = busy.message;
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    std::vector<std::string> command(argv, argv + argc);

    CLI::App app{"Seeded experiments on Quorvel's simulation: runs, tables, figures."};
    app.name("quorvel-lab");
    app.set_version_flag("--version", QUORVEL_VERSION);
    app.require_subcommand(1);

    CLI::App *run = app.add_subcommand("run", "Run an experiment and write its tables into the output folder");
    std::string experimentFile;
    std::string seeds;
    int ticks = 0;
    int every = 0;
    std::string out;
    int jobs = 0;
    std::string shard;
    run->add_option("experiment", experimentFile, "Experiment file (TOML); flags override it");
    CLI::Option *seedsOption = run->add_option("--seeds", seeds, "Seeds: A-B or A,B,C");
    CLI::Option *ticksOption = run->add_option("--ticks", ticks, "Ticks per run");
    CLI::Option *everyOption = run->add_option("--every", every, "Record every K ticks (and at the last tick)");
    CLI::Option *outOption = run->add_option("--out", out, "Output folder");
    CLI::Option *jobsOption = run->add_option("-j,--jobs", jobs, "Worker processes (default: the number of cores)");
    CLI::Option *shardOption = run->add_option("--shard", shard, "Run every N-th run from the I-th: I/N, 0 <= I < N");
    std::string conditions;
    CLI::Option *conditionsOption =
        run->add_option("--conditions", conditions, "Run only these conditions: NAME,... (a [[condition]]'s name "
                                                    "takes all its sweep points)");
    bool redoDamaged = false;
    run->add_flag("--redo-damaged", redoDamaged, "Run again the finished runs whose files fail their manifest");
    bool force = false;
    run->add_flag("--force", force, "Start even when the plan's disk estimate exceeds the output folder's free space");
    std::string tables;
    CLI::Option *tablesOption =
        run->add_option("--tables", tables, "Final tables to write: NAME,... of bubbles, activities, people, traits, "
                                            "summary, conditions (default: all)");
    std::string compress;
    CLI::Option *compressOption = run->add_option("--compress", compress, "Final tables compressed: gzip or none");
    bool pruneRunsFlag = false;
    run->add_flag("--prune-runs", pruneRunsFlag,
                  "Remove the runs once the final tables are written and verified (no resuming or growing after)");

    CLI::App *merge = app.add_subcommand("merge", "Join shards' runs into the tables one run would have written");
    std::string mergeDir;
    std::vector<std::string> shardDirs;
    merge->add_option("dir", mergeDir, "Output folder")->required();
    merge->add_option("shards", shardDirs, "Shard output folders")->required();

    CLI::App *plot = app.add_subcommand("plot", "Draw SVG and PNG figures beside a results folder's tables");
    PlotOptions plotOptions = defaultPlotOptions();
    std::string plotSize;
    plot->add_option("dir", plotOptions.dir, "Results folder")->required();
    plot->add_option("--control", plotOptions.control,
                     "Also draw each condition minus this one, paired by seed (a [[condition]]'s name: its own at "
                     "each sweep point)");
    CLI::Option *sizeOption = plot->add_option("--size", plotSize, "Figure size WxH in inches (default 9x6)");
    plot->add_option("--dpi", plotOptions.dpi, "PNG pixels per inch (default 150)");
    plot->add_option("--out", plotOptions.out, "Folder for the figures (default: the results folder)");
    plot->add_option("--conditions", plotOptions.conditions,
                     "Draw only these: NAME,... (a [[condition]]'s name takes all its sweep points; "
                     "move3,peer_factor=0.5-1.5 one of them)");
    CLI::Option *sweepOption =
        plot->add_option("--sweep", plotOptions.sweep,
                         "One swept parameter's figures: a set per combination of the other swept parameters' "
                         "values, held fixed (files such as consensus_at_revival_strength_0.2), each with every "
                         "condition at KEY's values; dose-response figures against KEY only")
            ->type_name("KEY");

    CLI::App *analyze = app.add_subcommand("analyze", "Effects against the control with intervals and tests: "
                                                     "effects.csv, levels.csv, report.html and report.md");
    AnalyzeOptions analyzeOptions;
    analyze->add_option("dir", analyzeOptions.dir, "Results folder")->required();
    analyze->add_option("--control", analyzeOptions.control,
                        "The control: a [[condition]]'s name (each sweep point against its own) or one condition");
    CLI::Option *fromOption =
        analyze->add_option("--from", analyzeOptions.from, "The window's first tick (default: [analysis] or 0)");
    CLI::Option *toOption =
        analyze->add_option("--to", analyzeOptions.to, "The window's last tick (default: [analysis] or the last)");

    // CLI11 would call a stray word an unexpected argument.
    if (argc > 1 && argv[1][0] != '-') {
        std::string word = argv[1];
        if (word != "run" && word != "merge" && word != "plot" && word != "analyze") {
            return report(EXIT_USAGE,
                          "unknown subcommand " + quoteValue(word) + ": use run, merge, plot or analyze (see quorvel-lab --help)");
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        // CLI11 repeats the offending value, which may be anything.
        std::string what = e.what();
        size_t value = what.find(" = ");
        size_t words = what.find(": ");
        if (value != std::string::npos) {
            what = what.substr(0, value + 3) + quoteValue(what.substr(value + 3));
        } else if (words != std::string::npos) {
            what = what.substr(0, words + 2) + shownName(what.substr(words + 2));
        } else if (what.size() > 200) {
            what = what.substr(0, 200) + "...";
        }
        return report(EXIT_USAGE, what + " (see quorvel-lab --help)");
    }

    if (*merge) {
        std::string message;
        if (!checkFolderName(mergeDir, "merge's folder", &message)) {
            return report(EXIT_USAGE, message);
        }
        for (const std::string &shardDir : shardDirs) {
            if (!checkFolderName(shardDir, "shard folder", &message)) {
                return report(EXIT_USAGE, message);
            }
        }
        return mergeShards(mergeDir, shardDirs, command);
    }
    if (*plot) {
        if (*sizeOption &&
            !parsePlotSize(plotSize, &plotOptions.widthInches, &plotOptions.heightInches)) {
            return report(EXIT_USAGE,
                          "--size " + quoteValue(plotSize) + ": give WxH in inches, 2-40 by 1.5-40, e.g. 9x6");
        }
        if (*sweepOption && plotOptions.sweep.empty()) {
            return report(EXIT_USAGE, "--sweep needs a swept parameter's name, e.g. --sweep peer_factor");
        }
        // Figures only from tables that match their manifest.
        std::string message;
        if (!checkFolderName(plotOptions.dir, "plot's folder", &message) ||
            (!plotOptions.out.empty() && !checkFolderName(plotOptions.out, "--out", &message))) {
            return report(EXIT_USAGE, message);
        }
        if (!holdForReading(plotOptions.dir, &message)) {
            return report(EXIT_FAILURE_LAB, message);
        }
        if (!verifyResults(plotOptions.dir, &message)) {
            return report(EXIT_FAILURE_LAB, message);
        }
        return plotResults(plotOptions);
    }

    if (*analyze) {
        if ((*fromOption && analyzeOptions.from < 0) || (*toOption && analyzeOptions.to < 0)) {
            return report(EXIT_USAGE, std::string(analyzeOptions.from < 0 ? "--from" : "--to") +
                                          " must be a tick: a whole number, 0 or more");
        }
        std::string message;
        if (!checkFolderName(analyzeOptions.dir, "analyze's folder", &message)) {
            return report(EXIT_USAGE, message);
        }
        if (!holdForReading(analyzeOptions.dir, &message)) {
            return report(EXIT_FAILURE_LAB, message);
        }
        return analyzeResults(analyzeOptions);
    }

    Experiment experiment;
    setExperimentDefaults(&experiment);
    LabError error;
    std::string name = experimentFile.empty() ? "command line" : experimentFile;
    if (!experimentFile.empty() && !loadExperimentFile(experimentFile, &experiment, &error)) {
        return report(error.status, error.message);
    }
    std::string message;
    if (*seedsOption && !parseSeeds(seeds, &experiment.seeds, &message)) {
        return report(EXIT_USAGE, "--seeds: " + message);
    }
    if (*ticksOption) {
        if (ticks < 1) {
            return report(EXIT_USAGE, "--ticks must be at least 1");
        }
        experiment.ticks = ticks;
    }
    if (*everyOption) {
        if (every < 1) {
            return report(EXIT_USAGE, "--every must be at least 1");
        }
        experiment.every = every;
    }
    if (*outOption) {
        if (out.empty()) {
            return report(EXIT_USAGE, "--out needs a folder name");
        }
        if (!checkFolderName(out, "--out", &message)) {
            return report(EXIT_USAGE, message);
        }
        experiment.out = out;
    }
    if (*tablesOption && !parseTableList(tables, &experiment.tables, &message)) {
        return report(EXIT_USAGE, "--tables: " + message);
    }
    if (*compressOption && !parseCompression(compress, &experiment.gzip, &message)) {
        return report(EXIT_USAGE, "--compress: " + message);
    }
    if (*conditionsOption && !selectConditions(&experiment, conditions, &error)) {
        return report(error.status, error.message);
    }
    if (!checkExperiment(experiment, name, &error)) {
        return report(error.status, error.message);
    }
    RunOptions options = {0, 0, 1, redoDamaged, force};
    options.pruneRuns = pruneRunsFlag;
    // More workers than cores only share them, and each holds a run's rows.
    int cores = usableCores();
    options.jobs = cores;
    if (*jobsOption) {
        if (jobs < 1) {
            return report(EXIT_USAGE, "-j must be at least 1");
        }
        std::string note;
        options.jobs = capJobs(jobs, cores, &note);
        options.jobsRequested = jobs;  // the note comes with the plan, once nothing refuses the run
    }
    if (*shardOption && !parseShard(shard, &options.shardIndex, &options.shardCount, &message)) {
        return report(EXIT_USAGE, "--shard: " + message);
    }
    return runExperiment(experiment, options, command);
}
