// The plot command's flow: its options checked, the tables read once, the
// conditions and controls it names resolved, then each set of figures drawn.
#include "lab/lab_plot.h"

#include "lab/analyze.h"
#include "lab/atomic_file.h"
#include "lab/figure_files.h"
#include "lab/lab_message.h"
#include "lab/plot_data.h"
#include "lab/plot_figures.h"
#include "lab/plot_page.h"
#include "lab/table_file.h"
#include "lab/untrusted.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The conditions with their [[condition]] and sweep values as experiment.json
// records them; from before it did, each a [[condition]] of its own.
std::vector<StudyCondition> studyConditions(const std::string &dir, const std::vector<std::string> &conditions)
{
    Analysis record;
    LabError error;
    if (readExperimentRecord(dir, &record, &error)) {
        return record.conditions;
    }
    std::vector<StudyCondition> known;
    for (const std::string &c : conditions) {
        StudyCondition one;
        one.name = c;
        one.base = c;
        known.push_back(one);
    }
    return known;
}

// --conditions NAME,...: each a condition's full name, a [[condition]]'s name
// (all its sweep points) or one with some of its values
// ("move3,peer_factor=0.5-1.5"): a part holding '=' belongs to the name before it.
bool selectDrawn(const std::string &dir, const std::vector<std::string> &conditions, const std::string &list,
                 std::string *message)
{
    std::vector<StudyCondition> known = studyConditions(dir, conditions);
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = std::min(list.find(',', start), list.size());
        std::string part = list.substr(start, comma - start);
        if (part.find('=') != std::string::npos && !names.empty()) {
            names.back() += "," + part;
        } else {
            names.push_back(part);
        }
        start = comma + 1;
    }
    drawnConditions.clear();
    for (const std::string &name : names) {
        std::vector<size_t> found = conditionsNamed(known, name);
        if (found.empty()) {
            *message = "--conditions: " + quoteValue(name) + " is no condition in " + shownName(dir) +
                       " (there are: " + baseNames(known) + ")";
            return false;
        }
        for (size_t k : found) {
            drawnConditions.push_back(known[k].name);
        }
    }
    return true;
}
// Each condition's control for the difference figures, by the table's own
// condition order: the control NAME names at the same sweep point, as analyze
// pairs them. A folder from before sweep points were recorded takes a full name only.
bool plotControls(const std::string &dir, const std::vector<std::string> &conditions, const std::string &name,
                  std::vector<long> *controlOf, std::string *message)
{
    controlOf->assign(conditions.size(), -1);
    LabError error;
    std::vector<StudyCondition> known = studyConditions(dir, conditions);
    std::vector<long> byRecord;
    if (!matchControls(known, name, "--control", dir, &byRecord, &error)) {
        *message = error.message;
        return false;
    }
    bool any = false;
    for (size_t c = 0; c < conditions.size(); c++) {
        for (size_t k = 0; k < known.size(); k++) {
            if (known[k].name != conditions[c] || byRecord[k] < 0) {
                continue;
            }
            auto it = std::find(conditions.begin(), conditions.end(), known[(size_t)byRecord[k]].name);
            if (it != conditions.end()) {
                (*controlOf)[c] = it - conditions.begin();
                any = true;
            }
        }
    }
    if (!any) {
        *message = "--control " + quoteValue(name) + " leaves no other condition in " + shownName(dir) + " to compare with it";
    }
    return any;
}

// The swept values of the table's conditions, as experiment.json records them;
// no keys for a study without a sweep (or from before sweeps were recorded).
struct SweepRecord {
    std::vector<std::string> keys;
    std::vector<std::vector<std::pair<std::string, std::string>>> points;  // by the table's condition order
    std::vector<std::string> bases;                                        // their [[condition]]s, the same
};

SweepRecord sweepRecord(const std::string &dir, const std::vector<std::string> &conditions)
{
    SweepRecord record;
    Analysis a;
    LabError error;
    if (!readExperimentRecord(dir, &a, &error)) {
        return record;
    }
    record.keys = a.sweepKeys;
    for (const std::string &name : conditions) {
        record.points.push_back({});
        record.bases.push_back(name);
        for (const StudyCondition &c : a.conditions) {
            if (c.name == name) {
                record.points.back() = c.sweep;
                record.bases.back() = c.base;
            }
        }
    }
    return record;
}

// Every difference against a control at its own sweep point (not one
// condition serving every point): the figures' titles say so.
bool controlsAtOwnPoint(const SweepRecord &record, const std::vector<long> &controlOf)
{
    bool any = false;
    for (size_t c = 0; c < controlOf.size() && !record.keys.empty(); c++) {
        if (controlOf[c] >= 0) {
            if (record.points[c] != record.points[(size_t)controlOf[c]]) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

// --sweep KEY: a set per combination of the other swept parameters' values, in
// the table's order, each drawing KEY's values side by side. Without it one
// set of everything.
bool figureSets(const std::string &dir, const std::vector<std::string> &conditions, const SweepRecord &record,
                const std::string &key, std::vector<FigureSet> *sets, std::string *message)
{
    sets->assign(1, FigureSet{});
    if (key.empty()) {
        return true;
    }
    if (std::find(record.keys.begin(), record.keys.end(), key) == record.keys.end()) {
        std::string keys;
        for (const std::string &k : record.keys) {
            keys += (keys.empty() ? "'" : ", '") + k + "'";
        }
        *message = "--sweep " + quoteValue(key) + " is no swept parameter of " + shownName(dir) +
                   (keys.empty() ? " (it sweeps none: its experiment has no [sweep])" : " (it sweeps: " + keys + ")");
        return false;
    }
    sets->clear();
    for (size_t c = 0; c < conditions.size(); c++) {
        FigureSet own;
        for (const auto &[k, value] : record.points[c]) {
            if (k == key) {
                continue;
            }
            std::string word = k + "_" + value;
            for (char &ch : word) {
                ch = isalnum((unsigned char)ch) || ch == '.' || ch == '-' ? ch : '_';
            }
            own.suffix += (own.suffix.empty() ? "_at_" : "_") + word;
            own.fixed += (own.fixed.empty() ? "at " : ", ") + k + " = " + value;
        }
        own.fixed += own.fixed.empty() ? "" : "; ";
        auto same = std::find_if(sets->begin(), sets->end(), [&](const FigureSet &s) { return s.fixed == own.fixed; });
        if (same == sets->end()) {
            sets->push_back(own);
            same = sets->end() - 1;
        }
        same->conditions.push_back(conditions[c]);
    }
    return true;
}

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// --conditions: the conditions drawn and their controls, by the experiment's
// record, so the rest are never read; none from a folder without one.
bool keptConditions(const PlotOptions &options, std::vector<std::string> *keep, std::string *message)
{
    std::vector<std::string> names;
    for (const StudyCondition &c : studyConditions(options.dir, {})) {
        names.push_back(c.name);
    }
    if (names.empty()) {
        return true;
    }
    if (!selectDrawn(options.dir, names, options.conditions, message)) {
        return false;
    }
    *keep = drawnConditions;
    std::vector<long> controlOf;
    if (!options.control.empty() && !plotControls(options.dir, names, options.control, &controlOf, message)) {
        return false;
    }
    bool compared = options.control.empty();
    for (size_t c = 0; c < controlOf.size(); c++) {
        bool drawn = std::find(keep->begin(), keep->end(), names[c]) != keep->end();
        compared = compared || (drawn && controlOf[c] >= 0);
        if (drawn && controlOf[c] >= 0 &&
            std::find(keep->begin(), keep->end(), names[(size_t)controlOf[c]]) == keep->end()) {
            keep->push_back(names[(size_t)controlOf[c]]);
        }
    }
    if (!compared) {
        keep->clear();  // controls alone: read every condition, as the pairing needs
    }
    return true;
}

// Size and resolution within what PLplot and a viewer take; an error names the option.
bool checkPage(const PlotOptions &options, std::string *message)
{
    if (!(options.widthInches >= 2 && options.widthInches <= 40 && options.heightInches >= 1.5 &&
          options.heightInches <= 40)) {
        *message = "--size must be WxH in inches, 2-40 wide and 1.5-40 high, e.g. 9x6";
    } else if (options.dpi < 30 || options.dpi > 1200) {
        *message = "--dpi must be between 30 and 1200";
    } else if (options.widthInches * options.dpi > 20000 || options.heightInches * options.dpi > 20000) {
        *message = "--size at --dpi makes a PNG over 20000 pixels a side; lower one of them";
    } else {
        return true;
    }
    return false;
}

// The control's pairs by people.csv's own indices: it may hold its conditions
// in another order (or fewer) than bubbles.csv.
std::vector<long> peopleControls(const std::vector<std::string> &conditions, const std::vector<long> &controlOf,
                                 const std::vector<std::string> &peopleConditions)
{
    std::vector<long> pairs;
    for (size_t p = 0; p < peopleConditions.size() && !controlOf.empty(); p++) {
        auto mine = std::find(conditions.begin(), conditions.end(), peopleConditions[p]);
        long k = mine == conditions.end() ? -1 : controlOf[(size_t)(mine - conditions.begin())];
        auto theirs = k < 0 ? peopleConditions.end()
                            : std::find(peopleConditions.begin(), peopleConditions.end(), conditions[(size_t)k]);
        pairs.push_back(theirs == peopleConditions.end() ? -1 : theirs - peopleConditions.begin());
    }
    return pairs;
}

// The intervention ticks, activities and people of a results folder, beside
// the bubbles already read; the optional tables when present.
bool readOtherTables(const std::string &dir, PlotTables *t, std::string *message)
{
    const std::vector<std::string> &conditions = t->bubbles.front().conditions;
    if (!readInterventionTicks(tablePath(dir, "conditions.csv"), conditions, &t->interventions, message)) {
        return false;
    }
    t->haveActivities = fileExists(tablePath(dir, "activities.csv"));
    if (t->haveActivities && !readActivityTotals(tablePath(dir, "activities.csv"), &t->activities, message)) {
        return false;
    }
    t->havePeople = fileExists(tablePath(dir, "people.csv"));
    if (!t->havePeople) {
        return true;
    }
    if (!readPeopleSummary(tablePath(dir, "people.csv"), &t->people, message)) {
        return false;
    }
    const std::vector<std::string> &peopleConditions = t->people.share.conditions;
    if (!readInterventionTicks(tablePath(dir, "conditions.csv"), peopleConditions, &t->peopleInterventions, message)) {
        return false;
    }
    t->peopleControlOf = peopleControls(conditions, t->controlOf, peopleConditions);
    return true;
}

// Every figure plot may write in OUT is checked before the first is drawn.
bool checkOutput(const std::string &out, const std::vector<FigureSet> &sets, std::string *message)
{
    if (!cairoAvailable()) {
        *message = "PLplot's cairo driver is missing (Debian package plplot-driver-cairo)";
        return false;
    }
    if (!checkOutFolder(out, message)) {
        return false;
    }
    std::vector<std::string> figures;
    for (const FigureSet &set : sets) {
        for (const std::string &name : setFigureNames()) {
            for (const char *suffix : {"", "_difference"}) {
                for (const FigureFormat &format : FIGURE_FORMATS) {
                    figures.push_back(name + suffix + set.suffix + format.extension);
                }
            }
        }
    }
    return checkFiguresOurs(out, figures, message);
}

// Each set with the conditions --conditions leaves it; a set it leaves none of is not drawn.
bool writeFigureSets(const PlotTables &t, const std::string &out, const std::vector<FigureSet> &sets,
                     std::vector<std::string> *written, std::string *message)
{
    const std::vector<std::string> &conditions = t.bubbles.front().conditions;
    std::vector<std::string> selected = drawnConditions;
    for (const FigureSet &set : sets) {
        drawnConditions.clear();
        for (const std::string &c : set.conditions.empty() ? conditions : set.conditions) {
            if (selected.empty() || std::find(selected.begin(), selected.end(), c) != selected.end()) {
                drawnConditions.push_back(c);
            }
        }
        if (!drawnConditions.empty() && !writeFigureSet(t, out, set, written, message)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int plotResults(const PlotOptions &options)
{
    std::string message;
    if (!checkPage(options, &message)) {
        return report(EXIT_USAGE, message);
    }
    plotPage = {options.widthInches, options.heightInches, options.dpi};
    const std::string &dir = options.dir;
    std::string out = options.out.empty() ? dir : options.out;

    PlotTables t;
    std::vector<std::string> keep;
    if (!options.conditions.empty() && !keptConditions(options, &keep, &message)) {
        return report(EXIT_USAGE, message);
    }
    if (!readBubbleSeries(tablePath(dir, "bubbles.csv"), &t.bubbles, &message, keep)) {
        return report(1, message);
    }
    const std::vector<std::string> &conditions = t.bubbles.front().conditions;
    if (!options.control.empty() && !plotControls(dir, conditions, options.control, &t.controlOf, &message)) {
        return report(EXIT_USAGE, message);
    }
    drawnConditions.clear();
    if (!options.conditions.empty() && !selectDrawn(dir, conditions, options.conditions, &message)) {
        return report(EXIT_USAGE, message);
    }
    SweepRecord sweep = sweepRecord(dir, conditions);
    std::vector<FigureSet> sets;
    if (!figureSets(dir, conditions, sweep, options.sweep, &sets, &message)) {
        return report(EXIT_USAGE, message);
    }
    t.control = options.control + (controlsAtOwnPoint(sweep, t.controlOf) ? " at the same sweep point" : "");
    if (!sweep.keys.empty()) {
        t.points = sweep.points;
        t.bases = sweep.bases;
    }
    if (!readOtherTables(dir, &t, &message) || !checkOutput(out, sets, &message)) {
        return report(1, message);
    }
    removeDeadTemporaries(out);

    std::vector<std::string> written;
    if (!writeFigureSets(t, out, sets, &written, &message)) {
        return report(1, message);
    }
    if (!t.havePeople) {
        report(0, "no people.csv in " + shownName(dir) +
                      ": the activity-share and final-strength figures need record_people = true");
    }
    if (!writeDoseResponse(dir, out, options.sweep, &written, &message)) {
        return report(1, message);
    }
    for (const std::string &path : written) {
        printf("%s\n", path.c_str());
    }
    return 0;
}
