// quorvel-lab: seeded batch runs of the program's own simulation, without a
// window or sound, written as tables and figures.
#include "lab/analyze.h"
#include "lab/atomic_file.h"
#include "lab/experiment.h"
#include "lab/lab_plot.h"
#include "lab/lab_runner.h"
#include "lab/output_choice.h"
#include "lab/plan.h"
#include "lab/results.h"
#include "lab/untrusted.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef QUORVEL_VERSION
// The text --version prints when the build defines no version.
#define QUORVEL_VERSION "0"
#endif

// Tables are read from a folder no run or merge is changing, and none starts
// meanwhile (a folder this user may only read is only checked).
static bool holdForReading(const std::string &dir, std::string *message)
{
    LabError busy;
    // Only a folder with no run or merge in progress is held. The lock is tried only when runs/ is
    // writable, so a missing or read-only runs/ is checked without being locked.
    if (folderInUse(dir, message)) {
        return false;
    }
    if (access((dir + "/runs").c_str(), W_OK) == 0 && !lockResults(dir, &busy)) {
        *message = busy.message;
        return false;
    }
    return true;
}

static std::string outOfMemoryText()
{
    struct rlimit limit;
    // rlim_cur is in bytes. Shifting by 20 gives MB, and shifting by 10 gives the kilobytes ulimit
    // -v takes. 2147483648 bytes reads as 2048 MB (ulimit -v 2097152). When there is no limit, or
    // getrlimit fails, the text is bare.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return "out of memory: this process may have " + std::to_string(limit.rlim_cur >> 20) + " MB (ulimit -v " +
               std::to_string(limit.rlim_cur >> 10) + "): raise the limit";
    }
    return "out of memory";
}

// What the command line gave, for whichever subcommand it named; each
// CLI::Option says whether its flag was given at all.
struct Arguments {
    std::vector<std::string> command;  // as typed, for experiment.json
    // run
    std::string experimentFile;
    std::string seeds;
    int ticks = 0;
    int every = 0;
    std::string out;
    int jobs = 0;
    std::string shard;
    std::string conditions;
    bool redoDamaged = false;
    bool force = false;
    std::string tables;
    std::string compress;
    bool pruneRuns = false;
    // Set by the add* functions and tested as *option to tell a given flag from its default. Only
    // the do* function of the same subcommand reads its own pointers.
    CLI::Option *seedsOption = nullptr, *ticksOption = nullptr, *everyOption = nullptr, *outOption = nullptr,
                *jobsOption = nullptr, *shardOption = nullptr, *conditionsOption = nullptr, *tablesOption = nullptr,
                *compressOption = nullptr;
    // merge
    std::string mergeDir;
    std::vector<std::string> shardDirs;
    // plot
    PlotOptions plotOptions = defaultPlotOptions();
    std::string plotSize;
    CLI::Option *sizeOption = nullptr, *sweepOption = nullptr;
    // analyze
    AnalyzeOptions analyzeOptions;
    CLI::Option *fromOption = nullptr, *toOption = nullptr;
};

static void addRun(CLI::App *run, Arguments *a)
{
    // Optional. buildExperiment applies each flag after loading this file, which is why flags
    // override it.
    run->add_option("experiment", a->experimentFile, "Experiment file (TOML); flags override it");
    a->seedsOption = run->add_option("--seeds", a->seeds, "Seeds: A-B or A,B,C");
    a->ticksOption = run->add_option("--ticks", a->ticks, "Ticks per run");
    a->everyOption = run->add_option("--every", a->every, "Record every K ticks (and at the last tick)");
    a->outOption = run->add_option("--out", a->out, "Output folder");
    a->jobsOption = run->add_option("-j,--jobs", a->jobs, "Worker processes (default: the number of cores)");
    a->shardOption = run->add_option("--shard", a->shard, "Run every N-th run from the I-th: I/N, 0 <= I < N");
    a->conditionsOption =
        run->add_option("--conditions", a->conditions, "Run only these conditions: NAME,... (a [[condition]]'s name "
                                                       "takes all its sweep points)");
    // Plain flags keep no Option pointer, because the bool itself tells whether they were given.
    run->add_flag("--redo-damaged", a->redoDamaged, "Run again the finished runs whose files fail their manifest");
    run->add_flag("--force", a->force, "Start even when the plan's disk estimate exceeds the output folder's free space");
    a->tablesOption =
        run->add_option("--tables", a->tables, "Final tables to write: NAME,... of bubbles, activities, people, traits, "
                                               "summary, conditions (default: all)");
    a->compressOption = run->add_option("--compress", a->compress, "Final tables compressed: gzip or none");
    run->add_flag("--prune-runs", a->pruneRuns,
                  "Remove the runs once the final tables are written and verified (no resuming or growing after)");
}

static void addMerge(CLI::App *merge, Arguments *a)
{
    merge->add_option("dir", a->mergeDir, "Output folder")->required();
    // Both positionals are required, and shards takes one or more folders.
    merge->add_option("shards", a->shardDirs, "Shard output folders")->required();
}

static void addPlot(CLI::App *plot, Arguments *a)
{
    PlotOptions &o = a->plotOptions;
    plot->add_option("dir", o.dir, "Results folder")->required();
    plot->add_option("--control", o.control,
                     "Also draw each condition minus this one, paired by seed (a [[condition]]'s name: its own at "
                     "each sweep point)");
    a->sizeOption = plot->add_option("--size", a->plotSize, "Figure size WxH in inches (default 9x6)");
    plot->add_option("--dpi", o.dpi, "PNG pixels per inch (default 150)");
    plot->add_option("--out", o.out, "Folder for the figures (default: the results folder)");
    plot->add_option("--conditions", o.conditions,
                     "Draw only these: NAME,... (a [[condition]]'s name takes all its sweep points; "
                     "move3,peer_factor=0.5-1.5 one of them)");
    // The pointer lets doPlot refuse a --sweep given with an empty value, since an empty o.sweep
    // otherwise means no sweep.
    a->sweepOption =
        plot->add_option("--sweep", o.sweep,
                         "One swept parameter's figures: a set per combination of the other swept parameters' "
                         "values, held fixed (files such as consensus_at_revival_strength_0.2), each with every "
                         "condition at KEY's values; dose-response figures against KEY only")
            ->type_name("KEY");
}

static void addAnalyze(CLI::App *analyze, Arguments *a)
{
    AnalyzeOptions &o = a->analyzeOptions;
    analyze->add_option("dir", o.dir, "Results folder")->required();
    analyze->add_option("--control", o.control,
                        "The control: a [[condition]]'s name (each sweep point against its own) or one condition");
    // Kept so doPlot-style checks apply only when the flag was given: a given negative tick is
    // refused, and an absent one keeps AnalyzeOptions' default.
    a->fromOption = analyze->add_option("--from", o.from, "The window's first tick (default: [analysis] or 0)");
    a->toOption = analyze->add_option("--to", o.to, "The window's last tick (default: [analysis] or the last)");
    analyze->add_option("--interaction", o.interaction,
                        "One swept parameter's interactions in interactions.csv (default: every swept parameter)");
    analyze->add_option("--page-url", o.pageUrl,
                        "The page (its http:// or https:// address): each effect in report.html links the seeds of "
                        "the largest and smallest difference to it, replaying both runs")
        ->type_name("URL");
}

// The experiment the file and flags make, checked; 0, or the status reported.
static int buildExperiment(const Arguments &a, Experiment *experiment)
{
    // Steps run in this order: defaults, then the file, then each given flag overriding one field.
    // --conditions comes after them because it selects among the loaded conditions.
    // checkExperiment runs last so it sees the combined result. Without a file, messages name
    // "command line".
    setExperimentDefaults(experiment);
    LabError error;
    std::string name = a.experimentFile.empty() ? "command line" : a.experimentFile;
    if (!a.experimentFile.empty() && !loadExperimentFile(a.experimentFile, experiment, &error)) {
        return report(error.status, error.message);
    }
    std::string message;
    if (*a.seedsOption && !parseSeeds(a.seeds, &experiment->seeds, &message)) {
        return report(EXIT_USAGE, "--seeds: " + message);
    }
    if (*a.ticksOption) {
        if (a.ticks < 1) {
            return report(EXIT_USAGE, "--ticks must be at least 1");
        }
        experiment->ticks = a.ticks;
    }
    if (*a.everyOption) {
        if (a.every < 1) {
            return report(EXIT_USAGE, "--every must be at least 1");
        }
        experiment->every = a.every;
    }
    if (*a.outOption) {
        // An empty --out is refused with its own message before checkFolderName sees it.
        if (a.out.empty()) {
            return report(EXIT_USAGE, "--out needs a folder name");
        }
        if (!checkFolderName(a.out, "--out", &message)) {
            return report(EXIT_USAGE, message);
        }
        experiment->out = a.out;
    }
    if (*a.tablesOption && !parseTableList(a.tables, &experiment->tables, &message)) {
        return report(EXIT_USAGE, "--tables: " + message);
    }
    if (*a.compressOption && !parseCompression(a.compress, &experiment->gzip, &message)) {
        return report(EXIT_USAGE, "--compress: " + message);
    }
    if (*a.conditionsOption && !selectConditions(experiment, a.conditions, &error)) {
        return report(error.status, error.message);
    }
    if (!checkExperiment(*experiment, name, &error)) {
        return report(error.status, error.message);
    }
    return 0;
}

static int doRun(Arguments &a)
{
    Experiment experiment;
    int status = buildExperiment(a, &experiment);
    if (status != 0) {
        return status;
    }
    // Each worker holds a run's rows, so jobs defaults to the usable cores. A given -j becomes
    // what capJobs allows for those cores, while jobsRequested keeps the asked number. The local
    // note is discarded here.
    RunOptions options = {0, 0, 1, a.redoDamaged, a.force};
    options.pruneRuns = a.pruneRuns;
    // More workers than cores only share them, and each holds a run's rows.
    int cores = usableCores();
    options.jobs = cores;
    if (*a.jobsOption) {
        if (a.jobs < 1) {
            return report(EXIT_USAGE, "-j must be at least 1");
        }
        std::string note;
        options.jobs = capJobs(a.jobs, cores, &note);
        options.jobsRequested = a.jobs;  // the note comes with the plan, once nothing refuses the run
    }
    std::string message;
    // --shard I/N is parsed into index and count here. Range rules are left to parseShard.
    if (*a.shardOption && !parseShard(a.shard, &options.shardIndex, &options.shardCount, &message)) {
        return report(EXIT_USAGE, "--shard: " + message);
    }
    return runExperiment(experiment, options, a.command);
}

static int doMerge(Arguments &a)
{
    std::string message;
    // Every folder name is checked before mergeShards reads any of them. The first bad one ends
    // with EXIT_USAGE.
    if (!checkFolderName(a.mergeDir, "merge's folder", &message)) {
        return report(EXIT_USAGE, message);
    }
    for (const std::string &shardDir : a.shardDirs) {
        if (!checkFolderName(shardDir, "shard folder", &message)) {
            return report(EXIT_USAGE, message);
        }
    }
    return mergeShards(a.mergeDir, a.shardDirs, a.command);
}

static int doPlot(Arguments &a)
{
    PlotOptions &o = a.plotOptions;
    // Usage errors come first, then the lab's own failures. The folder is held before
    // verifyResults, so the verified tables cannot change before plotResults reads them.
    if (*a.sizeOption && !parsePlotSize(a.plotSize, &o.widthInches, &o.heightInches)) {
        return report(EXIT_USAGE, "--size " + quoteValue(a.plotSize) + ": give WxH in inches, 2-40 by 1.5-40, e.g. 9x6");
    }
    if (*a.sweepOption && o.sweep.empty()) {
        return report(EXIT_USAGE, "--sweep needs a swept parameter's name, e.g. --sweep peer_factor");
    }
    // Figures only from tables that match their manifest.
    std::string message;
    if (!checkFolderName(o.dir, "plot's folder", &message) ||
        (!o.out.empty() && !checkFolderName(o.out, "--out", &message))) {
        return report(EXIT_USAGE, message);
    }
    if (!checkPlotResources(&message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    if (!holdForReading(o.dir, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    if (!verifyResults(o.dir, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    return plotResults(o);
}

static int doAnalyze(Arguments &a)
{
    AnalyzeOptions &o = a.analyzeOptions;
    // The message names --from whenever from is negative, otherwise --to.
    if ((*a.fromOption && o.from < 0) || (*a.toOption && o.to < 0)) {
        return report(EXIT_USAGE, std::string(o.from < 0 ? "--from" : "--to") +
                                      " must be a tick: a whole number, 0 or more");
    }
    // rfind with position 0 is a prefix test. An empty pageUrl skips the check below and leaves
    // report.html without links.
    bool web = o.pageUrl.rfind("http://", 0) == 0 || o.pageUrl.rfind("https://", 0) == 0;
    // Refused when it is not http(s), longer than 2000 characters, or holds a space, quote, angle
    // bracket, backslash, backtick, tab or line break.
    if (!o.pageUrl.empty() && (!web || o.pageUrl.size() > 2000 ||
                               o.pageUrl.find_first_of(" \"'<>\\`\t\r\n") != std::string::npos)) {
        return report(EXIT_USAGE, "--page-url must be the page's http:// or https:// address, such as "
                                  "https://example.org/quorvel/ (no spaces or quotes)");
    }
    std::string message;
    if (!checkFolderName(o.dir, "analyze's folder", &message)) {
        return report(EXIT_USAGE, message);
    }
    if (!holdForReading(o.dir, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    return analyzeResults(o);
}

// The subcommands, in the order --help lists them.
static const struct {
    // main registers these in array order and finds the chosen one by the same index, so the two
    // vectors stay aligned.
    const char *name;
    const char *description;
    void (*add)(CLI::App *command, Arguments *a);
    int (*act)(Arguments &a);
} COMMANDS[] = {
    {"run", "Run an experiment and write its tables into the output folder", addRun, doRun},
    {"merge", "Join shards' runs into the tables one run would have written", addMerge, doMerge},
    {"plot", "Draw SVG and PNG figures beside a results folder's tables", addPlot, doPlot},
    {"analyze",
     "Effects against the control with intervals and tests: effects.csv, levels.csv, report.html and report.md",
     addAnalyze, doAnalyze},
};

// CLI11's refusal as one line, the value it repeats (which may be anything)
// quoted or cut.
static std::string parseErrorText(const CLI::ParseError &e)
{
    std::string what = e.what();
    // A " = " takes precedence over ": ". For "X = y" the text after "= " is quoted with
    // quoteValue. Otherwise the text after the first ": " goes through shownName. Only text with
    // neither is cut to 200 characters plus "...".
    size_t value = what.find(" = ");
    size_t words = what.find(": ");
    if (value != std::string::npos) {
        what = what.substr(0, value + 3) + quoteValue(what.substr(value + 3));
    } else if (words != std::string::npos) {
        what = what.substr(0, words + 2) + shownName(what.substr(words + 2));
    } else if (what.size() > 200) {
        what = what.substr(0, 200) + "...";
    }
    return what + " (see quorvel-lab --help)";
}

int main(int argc, char **argv)
{
    Arguments arguments;
    // The whole argv, program name included, as recorded for experiment.json.
    arguments.command.assign(argv, argv + argc);

    CLI::App app{"Seeded experiments on Quorvel's simulation: runs, tables, figures."};
    app.name("quorvel-lab");
    app.set_version_flag("--version", QUORVEL_VERSION);
    app.require_subcommand(1);
    std::vector<CLI::App *> commands;
    for (const auto &c : COMMANDS) {
        commands.push_back(app.add_subcommand(c.name, c.description));
        c.add(commands.back(), &arguments);
    }

    // CLI11 would call a stray word an unexpected argument.
    if (argc > 1 && argv[1][0] != '-') {
        // Only the first argument is checked, and only when it does not start with '-', so --help
        // and --version still reach CLI11.
        std::string word = argv[1];
        bool known = false;
        for (const auto &c : COMMANDS) {
            known = known || word == c.name;
        }
        if (!known) {
            return report(EXIT_USAGE,
                          "unknown subcommand " + quoteValue(word) + ": use run, merge, plot or analyze (see quorvel-lab --help)");
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Exit code 0 marks --help or --version. app.exit prints their text and returns 0.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        return report(EXIT_USAGE, parseErrorText(e));
    }
    // require_subcommand(1) guarantees exactly one is set, and its act's status becomes the
    // process status.
    for (size_t i = 0; i < commands.size(); i++) {
        if (*commands[i]) {
            // Memory refused by a limit (ulimit -v) ends the command with a line, not an abort.
            try {
                return COMMANDS[i].act(arguments);
            } catch (const std::bad_alloc &) {
                // Temporaries are abandoned before the message is printed. The command then ends
                // with EXIT_FAILURE_LAB.
                abandonTemporaries();
                return report(EXIT_FAILURE_LAB, outOfMemoryText());
            }
        }
    }
    return EXIT_USAGE;  // not reached: CLI11 requires one subcommand
}
