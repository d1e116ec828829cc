/*
 * Builds the line and bar figures of one figure set from the tables read and hands each to the
 * page writers. writeFigureSet draws each bubble metric over ticks, then the activities bars when
 * that table was read, then the strongest-activity shares and final strengths when the people
 * table was read, stopping at the first write that fails. linesFigure picks the drawn conditions,
 * may split them into rows by sweep point, and turns seeds into bands. With a control it draws
 * each other condition's paired difference instead. Every builder filters conditions through
 * drawnConditions, and legendNames shortens the legends.
 */
#include "lab/plot_figures.h"

#include "lab/outcome_list.h"
#include "lab/plot_kinds.h"

#include "bubble.h"
#include "person.h"

#include <algorithm>
#include <cmath>

// Conditions to draw, shared by every builder through isDrawn; empty draws them all. It must be
// set before a figure set is written.
std::vector<std::string> drawnConditions;

// The bubble table's outcome keys in the outcome list's order, followed by the three figures built
// from the activities and people tables.
std::vector<std::string> setFigureNames()
{
    std::vector<std::string> names;
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        if (std::string(o.table) == "bubbles.csv") {
            names.push_back(o.key);
        }
    }
    for (const char *name : {"activities", "activity_share", "final_strengths"}) {
        names.push_back(name);
    }
    return names;
}

static std::string seedCountText(size_t n) { return std::to_string(n) + (n == 1 ? " seed" : " seeds"); }

// For one seed this gives "mean over 1 seed, 95 % confidence band (Student t)".
std::string bandText(size_t seeds) { return "mean over " + seedCountText(seeds) + ", 95 % confidence band (Student t)"; }

std::string capitalised(std::string text)
{
    if (!text.empty()) {
        // Only the first byte changes; the cast keeps toupper's argument non-negative for bytes
        // above 127.
        text[0] = (char)toupper((unsigned char)text[0]);
    }
    return text;
}

// Drops the comma-separated parts shared by every name: "a=1,b=2" and "a=1,b=3" become "b=2" and
// "b=3". Parts are compared exactly, so a space after a comma stays part of the next part.
std::vector<std::string> legendNames(const std::vector<std::string> &names)
{
    if (names.size() < 2) {
        return names;
    }
    std::vector<std::vector<std::string>> parts;
    for (const std::string &name : names) {
        parts.push_back({});
        size_t start = 0;
        // Splits at every comma; the last piece runs to the end, and a name without commas is a
        // single part.
        for (size_t comma = name.find(','); ; comma = name.find(',', start)) {
            parts.back().push_back(name.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    std::vector<std::string> shortened;
    for (const auto &own : parts) {
        std::string text;
        for (const std::string &part : own) {
            bool everywhere = true;
            for (const auto &other : parts) {
                everywhere = everywhere && std::find(other.begin(), other.end(), part) != other.end();
            }
            if (!everywhere) {
                text += (text.empty() ? "" : ", ") + part;
            }
        }
        // A name left with nothing, or equal to another shortened name, would make the legend
        // unreadable, so then every name is kept whole; "a,b" and "b,a", for instance, share all
        // their parts.
        if (text.empty() || std::find(shortened.begin(), shortened.end(), text) != shortened.end()) {
            return names;
        }
        shortened.push_back(text);
    }
    return shortened;
}

namespace {

// Every series drawn here is one of the outcome list's.
const OutcomeSeries &seriesOf(const std::string &metric)
{
    // A metric missing from the outcome list falls back to the list's first entry rather than
    // failing.
    const OutcomeSeries *s = findOutcomeSeries(metric);
    return s != nullptr ? *s : OUTCOME_SERIES_LIST[0];
}

bool isDrawn(const std::string &condition)
{
    return drawnConditions.empty() ||
           std::find(drawnConditions.begin(), drawnConditions.end(), condition) != drawnConditions.end();
}



// Conditions over ticks, one panel per group; with a control, each other
// condition's paired difference from it. A band of a bounded quantity (a
// share, a head count) is cut to its range [floor, ceiling]: few seeds give
// bands reaching past what can occur.
// The controls among the drawn conditions, by their place in the legend: on every page.
std::vector<size_t> controlsDrawn(const std::vector<std::string> &conditions, const std::vector<long> &controlOf)
{
    // Positions count drawn conditions only, matching the legend of an unfaceted level figure:
    // conditions A, B, C with B not drawn and controlOf {−1, 0, −1} give {0, 1}. A condition past
    // the end of controlOf is not a control.
    std::vector<size_t> controls;
    size_t shown = 0;
    for (size_t c = 0; c < conditions.size(); c++) {
        if (isDrawn(conditions[c])) {
            if (c < controlOf.size() && controlOf[c] < 0) {
                controls.push_back(shown);
            }
            shown++;
        }
    }
    return controls;
}

// A sweep's points as rows of panels: each condition's [[condition]] is its
// series, and each row is titled by the swept values that differ between rows.
struct Facets {
    // Both point into the caller's tables, indexed by condition, and must outlive the Facets.
    const std::vector<std::string> *bases;
    const std::vector<std::vector<std::pair<std::string, std::string>>> *points;
};

// A key enters a title only when another shown condition has the same key at another value: points
// (p=1, q=a) and (p=2, q=a) give "p = 1" and "p = 2". With no varying key the title is empty.
std::vector<std::string> facetTitles(const Facets &facets, const std::vector<size_t> &shown)
{
    std::vector<std::string> titles;
    for (size_t c : shown) {
        std::string title;
        for (const auto &[key, value] : (*facets.points)[c]) {
            bool varies = false;
            for (size_t d : shown) {
                for (const auto &[k, v] : (*facets.points)[d]) {
                    varies = varies || (k == key && v != value);
                }
            }
            if (varies) {
                title += (title.empty() ? "" : ", ") + key + " = " + value;
            }
        }
        titles.push_back(title);
    }
    return titles;
}

// A non-empty controlOf switches to differences: controls (controlOf < 0) are then left out and
// each other condition is drawn minus its control, seed by seed. controlOf and interventions need
// an entry for each shown condition.
LinesFigure linesFigure(const MetricSeries &m, const std::vector<std::string> &groupNames, int columns,
                        const std::vector<std::vector<long>> &interventions, const std::vector<long> &controlOf,
                        double floor = -INFINITY, double ceiling = INFINITY, const Facets *facets = nullptr)
{
    bool differences = !controlOf.empty();
    LinesFigure f;
    f.columns = columns;
    f.xLabel = "tick";
    f.zeroLine = differences;
    f.markers = false;
    f.cut = false;
    for (long t : m.ticks) {
        f.ticks.push_back((double)t);
    }
    std::vector<size_t> shown;
    for (size_t c = 0; c < m.conditions.size(); c++) {
        if ((!differences || controlOf[c] >= 0) && isDrawn(m.conditions[c])) {
            shown.push_back(c);
            f.legend.push_back(m.conditions[c]);
        }
    }
    // Without facets one row of panels holding every condition, a series each.
    std::vector<std::string> rowOf(shown.size());
    std::vector<size_t> seriesOf(shown.size());
    // A single untitled row, which every condition's empty rowOf entry matches.
    std::vector<std::string> rows{""};
    // Faceted, rows follow the first appearance of each title and the legend lists base names, so
    // conditions sharing a base share a series across rows, and each row holds one panel per
    // group.
    if (facets != nullptr) {
        rowOf = facetTitles(*facets, shown);
        rows.clear();
        f.legend.clear();
        for (size_t i = 0; i < shown.size(); i++) {
            if (std::find(rows.begin(), rows.end(), rowOf[i]) == rows.end()) {
                rows.push_back(rowOf[i]);
            }
            const std::string &base = (*facets->bases)[shown[i]];
            if (std::find(f.legend.begin(), f.legend.end(), base) == f.legend.end()) {
                f.legend.push_back(base);
            }
            seriesOf[i] = (size_t)(std::find(f.legend.begin(), f.legend.end(), base) - f.legend.begin());
        }
        f.columns = (int)groupNames.size();
    } else {
        for (size_t i = 0; i < shown.size(); i++) {
            seriesOf[i] = i;
        }
        // Unfaceted, series i is shown condition i, so its legend entry can be shortened in place.
        f.legend = legendNames(f.legend);
    }
    if (facets != nullptr) {
        f.rowTitles = rows;
    }
    // Panels go row by row, one per group within each row.
    for (const std::string &row : rows) {
        for (size_t g = 0; g < (size_t)m.groups; g++) {
            Panel panel;
            panel.title = groupNames[g];
            for (size_t i = 0; i < shown.size(); i++) {
                size_t c = shown[i];
                if (rowOf[i] != row) {
                    continue;
                }
                Curve curve = {differences ? differenceBands(m, c, (size_t)controlOf[c], g) : conditionBands(m, c, g),
                               seriesOf[i]};
                // Levels are clipped to [floor, ceiling], and f.cut notes whether any band reached
                // past them; differences keep their bands as computed.
                if (!differences) {
                    for (Band &b : curve.bands) {
                        f.cut = f.cut || b.low < floor || b.high > ceiling;
                        b.low = std::max(b.low, floor);
                        b.high = std::min(b.high, ceiling);
                    }
                }
                panel.curves.push_back(curve);
                // Each intervention tick of the condition becomes a marker tied to its series; a
                // single one turns markers on for the whole figure.
                for (long tick : interventions[c]) {
                    panel.markers.push_back({tick, seriesOf[i]});
                    f.markers = true;
                }
            }
            f.panels.push_back(panel);
        }
    }
    return f;
}

// Facets when the drawn conditions lie at more than one sweep point.
bool faceted(const PlotTables &t)
{
    // Reads only the first bubble series, which must exist. Points not recorded for every
    // condition give no facets; otherwise two drawn conditions at differing points are enough.
    const std::vector<std::string> &conditions = t.bubbles.front().conditions;
    if (t.points.size() != conditions.size()) {
        return false;
    }
    const std::vector<std::pair<std::string, std::string>> *first = nullptr;
    for (size_t c = 0; c < conditions.size(); c++) {
        if (isDrawn(conditions[c])) {
            if (first != nullptr && t.points[c] != *first) {
                return true;
            }
            first = &t.points[c];
        }
    }
    return false;
}

// The controls' series among the faceted legend: on every page.
std::vector<size_t> controlBases(const LinesFigure &f, const PlotTables &t)
{
    // Deduplicated, since several controls may share a base; a control whose base is not in the
    // legend is skipped.
    std::vector<size_t> controls;
    for (size_t c = 0; c < t.controlOf.size(); c++) {
        auto at = std::find(f.legend.begin(), f.legend.end(), t.bases[c]);
        size_t s = (size_t)(at - f.legend.begin());
        if (t.controlOf[c] < 0 && at != f.legend.end() &&
            std::find(controls.begin(), controls.end(), s) == controls.end()) {
            controls.push_back(s);
        }
    }
    return controls;
}

// perSeed is indexed [seed][category]; seeds with NaN at a category are left out, and a category
// with none gives a NaN band, which drawBarGroups skips.
std::vector<Band> barBands(const std::vector<std::vector<double>> &perSeed, size_t categories)
{
    std::vector<Band> bands;
    for (size_t a = 0; a < categories; a++) {
        std::vector<double> values;
        for (const auto &seed : perSeed) {
            if (!std::isnan(seed[a])) {
                values.push_back(seed[a]);
            }
        }
        bands.push_back(meanBand(values));
    }
    return bands;
}

// Each bubble metric over ticks, and with a control each condition's difference from it.
bool writeBubbleFigures(const PlotTables &t, const std::string &out, const FigureSet &set,
                        std::vector<std::string> *written, std::string *message)
{
    // Group names by index; no metric may have more groups than BUBBLE_COUNT, since each panel
    // takes its title from this list.
    std::vector<std::string> bubbleNames;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        bubbleNames.push_back("bubble " + std::to_string(b));
    }
    std::string band = bandText(t.bubbles.front().seeds.size());
    std::string pairing = set.fixed + "difference at the same seed, " + band;
    Facets own{&t.bases, &t.points};
    const Facets *facets = faceted(t) ? &own : nullptr;
    for (const MetricSeries &m : t.bubbles) {
        const OutcomeSeries &series = seriesOf(m.metric);
        // Levels are bounded below by 0 and above by the kind's ceiling, in 2 columns unless
        // faceted.
        LinesFigure f = linesFigure(m, bubbleNames, 2, t.interventions, {}, 0, outcomeCeiling(series.kind), facets);
        f.steps = series.kind == KIND_COUNT;
        // The controls' series stay on every page, counted in whichever legend f holds: base names
        // when faceted, drawn conditions otherwise.
        f.everyPage = facets ? controlBases(f, t) : controlsDrawn(m.conditions, t.controlOf);
        f.title = capitalised(series.label) + " by bubble over ticks";
        f.subtitle = set.fixed + band;
        f.yLabel = labelWithUnit(series);
        if (!writeLinePages(out + "/" + m.metric + set.suffix, f, written, message)) {
            return false;
        }
        if (t.controlOf.empty()) {
            continue;
        }
        // Differences get no bounds, since a paired difference may be negative.
        LinesFigure d = linesFigure(m, bubbleNames, 2, t.interventions, t.controlOf, -INFINITY, INFINITY, facets);
        d.steps = f.steps;
        d.title = capitalised(series.label) + ": each condition minus " + t.control;
        d.subtitle = pairing;
        d.yLabel = "difference in " + labelWithUnit(series);
        // An empty legend means no drawn condition has a control, so no difference file is
        // written.
        if (!d.legend.empty() && !writeLinePages(out + "/" + m.metric + "_difference" + set.suffix, d, written, message)) {
            return false;
        }
    }
    return true;
}

// Partakers at the last tick and picks per tick, by activity and condition.
bool writeActivityFigure(const ActivityTotals &activities, const std::string &out, const FigureSet &set,
                         std::vector<std::string> *written, std::string *message)
{
    BarsFigure f;
    f.title = "Activities by condition";
    f.subtitle = set.fixed + "summed over bubbles, mean over " + seedCountText(activities.seeds.size()) +
                 ", whiskers 95 % confidence interval (Student t)";
    f.categories = activities.activities;
    std::vector<std::string> legend;
    BarPanel partakers;
    partakers.yLabel = "partakers at tick " + std::to_string(activities.lastTick);
    BarPanel picked;
    picked.yLabel = "picks per tick";
    // The picks panel appears only when some drawn condition has a known pick mean; a table
    // without a picked column leaves every one NaN.
    bool havePicked = false;
    for (size_t c = 0; c < activities.conditions.size(); c++) {
        if (!isDrawn(activities.conditions[c])) {
            continue;
        }
        legend.push_back(activities.conditions[c]);
        // Bars are pushed in legend order, so series s of each panel is legend entry s.
        partakers.bars.push_back(barBands(activities.partakers[c], activities.activities.size()));
        picked.bars.push_back(barBands(activities.picked[c], activities.activities.size()));
        for (const Band &b : picked.bars.back()) {
            havePicked = havePicked || !std::isnan(b.mean);
        }
    }
    f.legend = legendNames(legend);
    f.panels.push_back(partakers);
    if (havePicked) {
        f.panels.push_back(picked);
    }
    return writeBarPages(out + "/activities" + set.suffix, f, written, message);
}

// The share of people whose strongest activity each is, and its difference from the control.
bool writeShareFigures(const PlotTables &t, const std::string &out, const FigureSet &set,
                       std::vector<std::string> *written, std::string *message)
{
    const PeopleSummary &people = t.people;
    // Shares are bounded by [0, 1], in 4 columns, and never faceted.
    LinesFigure f = linesFigure(people.share, people.activities, 4, t.peopleInterventions, {}, 0, 1);
    f.everyPage = controlsDrawn(people.share.conditions, t.peopleControlOf);
    f.title = "Share of people whose strongest activity it is";
    f.subtitle = set.fixed + bandText(people.share.seeds.size());
    f.yLabel = "share of people";
    if (!writeLinePages(out + "/activity_share" + set.suffix, f, written, message)) {
        return false;
    }
    // Differences are drawn only when some condition has a control, that is an index at or above
    // 0.
    bool differences = std::any_of(t.peopleControlOf.begin(), t.peopleControlOf.end(), [](long k) { return k >= 0; });
    if (!differences) {
        return true;
    }
    LinesFigure d = linesFigure(people.share, people.activities, 4, t.peopleInterventions, t.peopleControlOf);
    d.title = "Share of people whose strongest activity it is, minus " + t.control;
    d.subtitle = set.fixed + "difference at the same seed, " + bandText(people.share.seeds.size());
    d.yLabel = "difference in share";
    // With no drawn condition that has a control, nothing more is written and the set succeeds.
    return d.legend.empty() || writeLinePages(out + "/activity_share_difference" + set.suffix, d, written, message);
}

// Each seed's mean strength per activity at the last tick, by condition.
bool writeStrengthFigure(const PeopleSummary &people, const std::string &out, const FigureSet &set,
                         std::vector<std::string> *written, std::string *message)
{
    BarsFigure s;
    s.title = "Strengths at tick " + std::to_string(people.lastTick);
    s.subtitle = set.fixed + "mean strength of the people of a seed, mean over " + seedCountText(people.share.seeds.size()) +
                 ", whiskers 95 % confidence interval (Student t)";
    s.categories = people.activities;
    std::vector<std::string> legend;
    BarPanel strengths;
    strengths.yLabel = "mean strength";
    for (size_t c = 0; c < people.share.conditions.size(); c++) {
        if (!isDrawn(people.share.conditions[c])) {
            continue;
        }
        legend.push_back(people.share.conditions[c]);
        strengths.bars.push_back(barBands(people.finalStrength[c], people.activities.size()));
    }
    s.legend = legendNames(legend);
    s.panels.push_back(strengths);
    return writeBarPages(out + "/final_strengths" + set.suffix, s, written, message);
}

}  // namespace

// Files are written in this order, and the first failure ends the set with false.
bool writeFigureSet(const PlotTables &t, const std::string &out, const FigureSet &set,
                    std::vector<std::string> *written, std::string *message)
{
    if (!writeBubbleFigures(t, out, set, written, message)) {
        return false;
    }
    // Each table's figures are built only when that table was read.
    if (t.haveActivities && !writeActivityFigure(t.activities, out, set, written, message)) {
        return false;
    }
    if (!t.havePeople) {
        return true;
    }
    return writeShareFigures(t, out, set, written, message) &&
           writeStrengthFigure(t.people, out, set, written, message);
}
