// Dose-response figures of a sweep: each outcome over [analysis]'s window
// against a swept parameter's values.
#include "lab/plot_figures.h"

#include "lab/analyze.h"
#include "lab/block_tests.h"
#include "lab/lab_message.h"
#include "lab/outcome_list.h"
#include "lab/plot_kinds.h"

#include "bubble.h"

#include <algorithm>
#include <cmath>

namespace {

// The study's outcome levels over its window, or false (with a note on
// standard error where it has a reason) when there is nothing to draw.
bool readDoseLevels(const std::string &dir, Analysis *a)
{
    LabError error;
    if (!readExperimentRecord(dir, a, &error) || a->sweepKeys.empty()) {
        return false;  // no sweep, or a folder from before sweep points were recorded
    }
    AnalysisSettings &settings = a->settings;
    if (settings.outcomes.empty()) {
        for (const OutcomeSeries &series : OUTCOME_SERIES_LIST) {
            if (std::string(series.table) == "bubbles.csv") {
                settings.outcomes.push_back(Outcome{series.key, "", BUBBLE_ALL, STATISTIC_MEAN});
            }
        }
    }
    settings.from = std::max(settings.from, 0);
    settings.to = settings.to < 0 ? a->ticks : std::min(settings.to, a->ticks);
    // [analysis]'s control pairs the outcomes at a bubble joined or left; none: they stay unpaired.
    if (!settings.control.empty() &&
        !matchControls(a->conditions, settings.control, "[analysis] control", dir, &a->controlOf, &error)) {
        a->controlOf.clear();
    }
    if (settings.from >= settings.to || !readOutcomeValues(a, &error)) {
        report(0, "no dose-response figures: " + (settings.from >= settings.to ? "[analysis]'s window is empty" : error.message));
        return false;
    }
    computeLevels(a);
    return true;
}

// The x axis of one swept parameter: its values in the order drawn, and the lines.
struct DoseAxis {
    std::vector<std::string> values;  // in the study's order
    std::vector<std::string> groups;
    std::vector<double> x;            // by value
    std::vector<size_t> order;        // values by x
    std::string label;
    double stepAtLeast;
    std::vector<std::string> tickLabels;  // by value; empty: the numbers themselves
};

DoseAxis doseAxis(const Analysis &a, size_t key)
{
    DoseAxis axis;
    for (const StudyCondition &c : a.conditions) {
        std::string group = doseGroup(c, key);
        if (std::find(axis.values.begin(), axis.values.end(), c.sweep[key].second) == axis.values.end()) {
            axis.values.push_back(c.sweep[key].second);
        }
        if (std::find(axis.groups.begin(), axis.groups.end(), group) == axis.groups.end()) {
            axis.groups.push_back(group);
        }
    }
    // Numbers stand at their values, bands ("0.5-1.5") at their midpoints; bands
    // sharing a midpoint, or words, at their place in the sweep.
    bool numeric = true;
    bool bands = false;
    for (const std::string &v : axis.values) {
        double x = 0;
        numeric = numeric && sweptNumber(v, &x);
        bands = bands || v.find('-', 1) != std::string::npos;
        numeric = numeric && std::find(axis.x.begin(), axis.x.end(), x) == axis.x.end();
        axis.x.push_back(x);
    }
    axis.label = a.sweepKeys[key] + (numeric && bands ? " (a band at its midpoint)" : "");
    axis.stepAtLeast = numeric ? 0 : 1;
    if (!numeric) {
        axis.label += " (in the sweep's order)";
        for (size_t v = 0; v < axis.values.size(); v++) {
            axis.x[v] = (double)v;
        }
    }
    // Bands and words are named under their ticks, not in a key in the axis title.
    if (bands || !numeric) {
        axis.tickLabels = axis.values;
    }
    axis.order.resize(axis.values.size());
    for (size_t v = 0; v < axis.order.size(); v++) {
        axis.order[v] = v;
    }
    std::sort(axis.order.begin(), axis.order.end(), [&](size_t p, size_t q) { return axis.x[p] < axis.x[q]; });
    return axis;
}

// A line per group of outcome o's levels, at the values' places along the axis.
Panel dosePanel(const Analysis &a, size_t key, const DoseAxis &axis, size_t o)
{
    Panel panel;
    for (size_t g = 0; g < axis.groups.size(); g++) {
        Curve curve{std::vector<Band>(axis.values.size(), Band{NAN, NAN, NAN, 0}), g};
        for (const LevelRow &row : a.levels) {
            const StudyCondition &c = a.conditions[row.condition];
            if (row.outcome != o || doseGroup(c, key) != axis.groups[g] || row.level.n == 0) {
                continue;
            }
            size_t value = (size_t)(std::find(axis.values.begin(), axis.values.end(), c.sweep[key].second) -
                                    axis.values.begin());
            size_t place = std::find(axis.order.begin(), axis.order.end(), value) - axis.order.begin();
            const SampleSummary &level = row.level;
            curve.bands[place] = Band{level.mean, level.low, level.high, level.n};
        }
        panel.curves.push_back(curve);
    }
    return panel;
}

LinesFigure doseFigure(const Analysis &a, size_t key, const DoseAxis &axis, size_t o)
{
    const AnalysisSettings &settings = a.settings;
    LinesFigure f;
    f.columns = 1;
    f.xLabel = axis.label;
    f.xStepAtLeast = axis.stepAtLeast;
    f.yLabel = outcomeLabel(settings.outcomes[o]) + outcomeUnitText(settings.outcomes[o]);
    f.zeroLine = false;
    f.markers = false;
    f.cut = false;
    f.title = capitalised(outcomeLabel(settings.outcomes[o])) + " against " + a.sweepKeys[key];
    f.subtitle = "ticks " + std::to_string(settings.from) + " to " + std::to_string(settings.to) + ", " +
                 bandText(a.seeds.size());
    for (size_t v : axis.order) {
        f.ticks.push_back(axis.x[v]);
        if (!axis.tickLabels.empty()) {
            f.xTickLabels.push_back(axis.tickLabels[v]);
        }
    }
    f.xPadded = true;
    f.legend = legendNames(axis.groups);
    f.panels.push_back(dosePanel(a, key, axis, o));
    return f;
}

// Beside it, each condition minus its control at the same seed and sweep
// point: the paired difference the effects table tests, its 95 % interval.
LinesFigure doseDifferenceFigure(const Analysis &a, size_t key, const DoseAxis &axis, size_t o)
{
    LinesFigure f = doseFigure(a, key, axis, o);
    f.zeroLine = true;
    f.yLabel = "difference in " + outcomeLabel(a.settings.outcomes[o]);
    f.title = capitalised(outcomeLabel(a.settings.outcomes[o])) + ": each condition minus " + a.settings.control +
              ", against " + a.sweepKeys[key];
    f.subtitle = "ticks " + std::to_string(a.settings.from) + " to " + std::to_string(a.settings.to) +
                 ", difference at the same seed and sweep point, " + bandText(a.seeds.size());
    std::vector<std::string> groups;
    Panel panel;
    for (const EffectRow &row : a.effects) {
        const StudyCondition &c = a.conditions[row.condition];
        if (row.outcome != o || row.test.difference.n == 0) {
            continue;
        }
        std::string group = doseGroup(c, key);
        size_t g = (size_t)(std::find(groups.begin(), groups.end(), group) - groups.begin());
        if (g == groups.size()) {
            groups.push_back(group);
            panel.curves.push_back(Curve{std::vector<Band>(axis.values.size(), Band{NAN, NAN, NAN, 0}), g});
        }
        size_t value = (size_t)(std::find(axis.values.begin(), axis.values.end(), c.sweep[key].second) -
                                axis.values.begin());
        size_t place = (size_t)(std::find(axis.order.begin(), axis.order.end(), value) - axis.order.begin());
        const SampleSummary &d = row.test.difference;
        panel.curves[g].bands[place] = Band{d.mean, d.low, d.high, d.n};
    }
    f.legend = legendNames(groups);
    f.panels.assign(1, panel);
    return f;
}

}  // namespace

bool writeDoseResponse(const std::string &dir, const std::string &out, const std::string &only,
                       std::vector<std::string> *written, std::string *message)
{
    Analysis a;
    if (!readDoseLevels(dir, &a)) {
        return true;
    }
    // With [analysis]'s control, the paired differences beside the levels.
    LabError error;
    bool paired = !a.controlOf.empty() && computeEffects(&a, &error);
    for (size_t key = 0; key < a.sweepKeys.size(); key++) {
        if (!only.empty() && a.sweepKeys[key] != only) {
            continue;
        }
        DoseAxis axis = doseAxis(a, key);
        for (size_t o = 0; o < a.settings.outcomes.size(); o++) {
            LinesFigure f = doseFigure(a, key, axis, o);
            std::string file = doseFileName(a.settings.outcomes[o], a.sweepKeys[key]);
            if (!writeLinePages(out + "/" + file, f, written, message)) {
                return false;
            }
            if (paired) {
                LinesFigure d = doseDifferenceFigure(a, key, axis, o);
                if (!d.legend.empty() && !writeLinePages(out + "/" + file + "_difference", d, written, message)) {
                    return false;
                }
            }
        }
    }
    return true;
}
