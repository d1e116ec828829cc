// analyze on a sampled study: each design point's outcome averaged over the
// seeds, the points in the design's order, and the indices of its method.
#include "lab/analyze_sensitivity.h"

#include "lab/design.h"
#include "lab/experiment.h"
#include "lab/table_file.h"
#include "lab/sensitivity.h"
#include "lab/tables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

// The resample count is passed to sobolIndices and also quoted in methodText, so the report's
// wording always matches the computation.
enum { BOOTSTRAP_RESAMPLES = 1000 };

// Fills design from the record's sample object: method, n, levels, seed, and one SampleRange per
// entry of "ranges" with its low and high ends. A missing key or a wrong type throws a
// nlohmann::json exception for the caller to catch. Returns false when a range names no known
// parameter or the method resolves to SAMPLE_NONE.
bool readSampleRecord(const nlohmann::json &sample, SampleDesign *design)
{
    design->method = sampleMethodByName(sample.at("method").get<std::string>());
    design->n = sample.at("n").get<int>();
    design->levels = sample.at("levels").get<int>();
    design->seed = sample.at("seed").get<unsigned long>();
    // Each range is a key holding a two-element array of ends, low first and high second.
    for (auto &[name, ends] : sample.at("ranges").items()) {
        int number = parameterNumberByName(name);
        // One unknown name rejects the whole record, even though earlier ranges are already in
        // design.
        if (number < 0) {
            return false;
        }
        design->ranges.push_back(SampleRange{number, ends.at(0).get<double>(), ends.at(1).get<double>(), 0, 0});
    }
    // JSON sorts the names; the design's order is conditions.csv's.
    std::sort(design->ranges.begin(), design->ranges.end(),
              [](const SampleRange &a, const SampleRange &b) { return a.number < b.number; });
    // The ranges are all read by now, but a method that resolves to SAMPLE_NONE still makes the
    // record unusable.
    return design->method != SAMPLE_NONE;
}

// Reads the experiment record at path, within RECORD_LIMIT bytes, and replaces *design only when
// the whole sample block reads cleanly. On an unreadable file, bad JSON or no sample block, the
// caller's design is left exactly as it was, with no error reported.
void readSampleOfRecord(const std::string &path, SampleDesign *design)
{
    std::string text;
    std::string message;
    if (!readBoundedFile(path, RECORD_LIMIT, &text, &message)) {
        return;  // the folders' own checks say why
    }
    // The record is parsed into a local design so that a throw or a false return partway through
    // never leaves *design half-filled.
    SampleDesign read;
    try {
        nlohmann::json root = nlohmann::json::parse(text);
        // at("experiment") throws when the key is missing, and the catch below swallows that.
        if (root.at("experiment").contains("sample") && readSampleRecord(root.at("experiment").at("sample"), &read)) {
            *design = read;
        }
    } catch (const nlohmann::json::exception &) {
        // No record, or not ours: the folders' own checks say so.
    }
}

// One row per group, outcome and explored number. outcome indexes settings.outcomes, and number is
// a parameter number as in SampleRange. Only the fields for the design's method are filled; the
// rest stay NaN.
struct SensitivityRow {
    std::string group;  // the condition and sweep point the design was crossed with
    size_t outcome;
    int number;
    SobolIndices sobol;
    MorrisEffects morris;
};

// A NaN becomes an empty string, so sensitivity.csv shows a blank cell rather than "nan".
static std::string numberText(double value)
{
    std::string s;
    if (!std::isnan(value)) {
        appendDouble(&s, value);
    }
    return s;
}

// Three decimals, so 0.12345 prints as "0.123". A NaN prints as "-", which is the mark
// sensitivitySection's note explains.
static std::string fixed(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f", value);
    return std::isnan(value) ? "-" : text;
}

// Replaces <, > and & with their entities and copies every other character unchanged.
static std::string escapeXml(const std::string &s)
{
    std::string out;
    for (char c : s) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return out;
}

namespace {

// Where a figure's bars go: the scale's left and right, and the value at its right end.
struct BarScale {
    double left;
    double right;
    double top;
    // Clamps v into [0, top] and maps it linearly onto [left, right]. With left 170, right 620 and
    // top 1, a value of 0.5 maps to 395, 1.4 maps to 620, and -0.2 maps to 170. top is never zero:
    // figurePanel sets it to at least 1, or to a positive value times 1.05.
    double at(double v) const { return left + (right - left) * std::max(0.0, std::min(v, top)) / top; }
};

// One number's row of a panel: its name, the bar, and its interval and S1
// (Sobol) or sigma (Morris).
void figureRow(const SensitivityRow &r, bool sobol, double v, const BarScale &scale, double y, double rowHeight,
               std::string *body)
{
    char line[512];
    // The parameter's name is right-aligned, ending 6 px before the bar's start.
    snprintf(line, sizeof line, "<text x='%g' y='%g' font-size='12' text-anchor='end'>%s</text>", scale.left - 6,
             y + 11, parameterNumberName(r.number));
    *body += line;
    // A NaN value draws no bar, so the row shows only its label.
    if (!std::isnan(v)) {
        snprintf(line, sizeof line, "<rect x='%g' y='%g' width='%g' height='%g' fill='#7aa6d8'/>", scale.left, y + 2,
                 scale.at(v) - scale.left, rowHeight - 5);
        *body += line;
    }
    // The ST interval is a dark line across the middle of the row, drawn for Sobol designs only.
    if (sobol && !std::isnan(r.sobol.total.low)) {
        snprintf(line, sizeof line, "<line x1='%g' x2='%g' y1='%g' y2='%g' stroke='#234' stroke-width='1.5'/>",
                 scale.at(r.sobol.total.low), scale.at(r.sobol.total.high), y + rowHeight / 2 - 1,
                 y + rowHeight / 2 - 1);
        *body += line;
    }
    // The S1 dot sits on the row's middle line, and its own interval is drawn 3 px lower so the
    // two interval lines do not overlap.
    if (sobol && !std::isnan(r.sobol.first.value)) {
        snprintf(line, sizeof line, "<circle cx='%g' cy='%g' r='3.5' fill='#c0392b'/>", scale.at(r.sobol.first.value),
                 y + rowHeight / 2 - 1);
        *body += line;
        if (!std::isnan(r.sobol.first.low)) {
            snprintf(line, sizeof line, "<line x1='%g' x2='%g' y1='%g' y2='%g' stroke='#c0392b'/>",
                     scale.at(r.sobol.first.low), scale.at(r.sobol.first.high), y + rowHeight / 2 + 2,
                     y + rowHeight / 2 + 2);
            *body += line;
        }
    }
    // For Morris designs, sigma is written as text just past the bar's end, not drawn as a bar.
    if (!sobol && !std::isnan(r.morris.sigma)) {
        snprintf(line, sizeof line, "<text x='%g' y='%g' font-size='11' fill='#555'>sigma %s</text>", scale.at(v) + 6,
                 y + 11, fixed(r.morris.sigma).c_str());
        *body += line;
    }
}

// Outcome o's panel from height y down: its title, its rows sorted by the
// bars' value, and the scale under them. Returns the height below it.
double figurePanel(const Analysis &a, const std::vector<SensitivityRow> &rows, const std::string &group, size_t o,
                   double y, std::string *body)
{
    // Gathers this group's rows for outcome o and finds the largest value the panel must show,
    // skipping NaNs. For Sobol that is the larger of each ST and its upper interval end; for
    // Morris it is mu*.
    bool sobol = a.sample.method == SAMPLE_SOBOL;
    double rowHeight = 16;
    std::vector<const SensitivityRow *> panel;
    double top = 0;
    for (const SensitivityRow &row : rows) {
        if (row.group == group && row.outcome == o) {
            panel.push_back(&row);
            double v = sobol ? std::max(row.sobol.total.high, row.sobol.total.value) : row.morris.muStar;
            top = std::isnan(v) ? top : std::max(top, v);
        }
    }
    // The sort key is the same value figureRow draws as the bar.
    auto key = [&](const SensitivityRow *r) { return sobol ? r->sobol.total.value : r->morris.muStar; };
    // Sorts largest first and treats NaN as -1, so rows without an index sink to the bottom. Keys
    // 0.3, NaN, 0.7 end up ordered 0.7, 0.3, NaN. The stable sort keeps ties in the ranges' order.
    std::stable_sort(panel.begin(), panel.end(), [&](const SensitivityRow *x, const SensitivityRow *z) {
        return (std::isnan(key(z)) ? -1 : key(z)) < (std::isnan(key(x)) ? -1 : key(x));
    });
    // A Sobol scale reaches at least 1, widening further only if an interval runs past it. A
    // Morris scale gets 5 % headroom, so a largest mu* of 2.0 gives a top of 2.1. When no mu* is
    // positive, the top is 1, which keeps BarScale::at from dividing by zero.
    BarScale scale{170, 620, sobol ? std::max(1.0, top) : (top > 0 ? top * 1.05 : 1)};
    char line[512];
    snprintf(line, sizeof line, "<text x='%g' y='%g' font-size='13' font-weight='bold'>%s</text>", scale.left, y + 12,
             escapeXml(outcomeLabel(a.settings.outcomes[o])).c_str());
    *body += line;
    // The outcome's title takes the first 20 px of the panel.
    y += 20;
    for (const SensitivityRow *r : panel) {
        figureRow(*r, sobol, key(r), scale, y, rowHeight, body);
        y += rowHeight;
    }
    // An axis line runs under the rows, labelled 0 at the left and the scale's top at the right.
    snprintf(line, sizeof line,
             "<line x1='%g' x2='%g' y1='%g' y2='%g' stroke='#888'/><text x='%g' y='%g' font-size='11'>0</text>"
             "<text x='%g' y='%g' font-size='11' text-anchor='end'>%s</text>",
             scale.left, scale.right, y + 2, y + 2, scale.left, y + 14, scale.right, y + 14, fixed(scale.top).c_str());
    *body += line;
    // Returns the y just below the last row. The axis labels reach 14 px further down, and the
    // caller's gap covers them.
    return y;
}

// Sorted bars with their intervals: ST (Sobol) or mu* (Morris) per number,
// S1 as a dot beside it; one panel per outcome.
std::string figure(const Analysis &a, const std::vector<SensitivityRow> &rows, const std::string &group)
{
    bool sobol = a.sample.method == SAMPLE_SOBOL;
    // Panels are stacked top to bottom. With two outcomes of three rows each, y goes 10, then 78,
    // then 112 after the gap, then 180, then 214. The SVG is then 238 high, with the legend placed
    // at 228.
    double panelGap = 34;
    std::string body;
    double y = 10;
    for (size_t o = 0; o < a.settings.outcomes.size(); o++) {
        y = figurePanel(a, rows, group, o, y, &body) + panelGap;
    }
    std::string legend = sobol ? "bars: total index ST with its 95 % bootstrap interval (dark); dots: first-order S1 "
                                 "with its interval (red); sorted by ST"
                               : "bars: mu*, the mean absolute elementary effect per whole range; sigma beside; "
                                 "sorted by mu*";
    char head[256];
    snprintf(head, sizeof head,
             "<svg xmlns='http://www.w3.org/2000/svg' width='660' height='%g' viewBox='0 0 660 %g' "
             "font-family='sans-serif'><rect width='100%%' height='100%%' fill='white'/>",
             y + 24, y + 24);
    return std::string(head) + body + "<text x='10' y='" + std::to_string((int)y + 14) +
           "' font-size='11' fill='#333'>" + escapeXml(legend) + "</text></svg>\n";
}

// The design's points in each group (a condition and sweep point the design
// was crossed with), in their order.
void designGroups(const Analysis &a, std::vector<std::string> *groups, std::vector<std::vector<size_t>> *members)
{
    for (size_t c = 0; c < a.conditions.size(); c++) {
        const std::string &name = a.conditions[c].name;
        // The group is the name up to the dash before its last "sample-". So "cond-a-sample-3"
        // belongs to group "cond-a", while "sample-3" and any name without "sample-" fall in group
        // "".
        size_t at = name.rfind("sample-");
        std::string group = at == std::string::npos ? "" : name.substr(0, at == 0 ? 0 : at - 1);
        auto found = std::find(groups->begin(), groups->end(), group);
        // Groups are kept in the order they are first seen, and each member list holds condition
        // indices in conditions order.
        if (found == groups->end()) {
            groups->push_back(group);
            members->push_back({});
            found = groups->end() - 1;
        }
        (*members)[(size_t)(found - groups->begin())].push_back(c);
    }
}

// Each point's outcome o as its mean over the seeds; false when a point has none.
bool pointMeans(const Analysis &a, const std::vector<size_t> &points, size_t o, std::vector<double> *y)
{
    // Reads values as [outcome][condition][seed] and averages only the non-NaN seeds. A point with
    // no value still pushes a NaN, so y stays aligned with points.
    bool complete = true;
    for (size_t c : points) {
        double sum = 0;
        int n = 0;
        for (double v : a.values[o][c]) {
            if (!std::isnan(v)) {
                sum += v;
                n++;
            }
        }
        y->push_back(n ? sum / n : NAN);
        complete = complete && n > 0;
    }
    return complete;
}

// A row per outcome and number of one group's indices (NaN where the
// group's points lack a value).
void groupIndices(const Analysis &a, const std::vector<std::vector<double>> &unit, const std::string &group,
                  const std::vector<size_t> &points, std::vector<SensitivityRow> *rows)
{
    // Indices are computed only when every point of the group has a mean. Otherwise, and for an
    // LHS design, the group still gets k rows per outcome, all NaN. Entry i of the result belongs
    // to range i, which readSampleRecord sorted by parameter number.
    const SampleDesign &d = a.sample;
    int k = (int)d.ranges.size();
    for (size_t o = 0; o < a.settings.outcomes.size(); o++) {
        std::vector<double> y;
        bool complete = pointMeans(a, points, o, &y);
        std::vector<SobolIndices> sobol;
        std::vector<MorrisEffects> morris;
        if (complete && d.method == SAMPLE_SOBOL) {
            // Every group and outcome passes the same design seed for the bootstrap.
            sobol = sobolIndices(y, k, BOOTSTRAP_RESAMPLES, d.seed);
        } else if (complete && d.method == SAMPLE_MORRIS) {
            morris = morrisEffects(unit, y, k);
        }
        for (int i = 0; i < k; i++) {
            // Each row starts fully NaN, so the method that is not computed, or an incomplete
            // group, comes out blank in the CSV and as "-" in the table.
            SensitivityRow row{group, o, d.ranges[(size_t)i].number, {{NAN, NAN, NAN}, {NAN, NAN, NAN}},
                               {NAN, NAN, NAN}};
            if (!sobol.empty()) {
                row.sobol = sobol[(size_t)i];
            }
            if (!morris.empty()) {
                row.morris = morris[(size_t)i];
            }
            rows->push_back(row);
        }
    }
}

// Writes one CSV line per row with 17 columns, matching the header. The settings' from and to
// values are repeated on every line, and NaNs become empty cells.
std::string sensitivityCsv(const Analysis &a, const std::vector<SensitivityRow> &rows)
{
    const SampleDesign &d = a.sample;
    std::string csv = "condition,outcome,from,to,method,number,low,high,s1,s1_low,s1_high,st,st_low,st_high,mu_star,mu,sigma\n";
    for (const SensitivityRow &r : rows) {
        appendText(&csv, r.group);
        csv += ',';
        appendText(&csv, outcomeLabel(a.settings.outcomes[r.outcome]));
        csv += "," + std::to_string(a.settings.from) + "," + std::to_string(a.settings.to) + ",";
        csv += std::string(sampleMethodName(d.method)) + "," + parameterNumberName(r.number);
        // The row's number was taken from d.ranges, so this loop finds the range that supplies its
        // low and high.
        for (const SampleRange &range : d.ranges) {
            if (range.number == r.number) {
                csv += "," + numberText(range.low) + "," + numberText(range.high);
            }
        }
        const double values[] = {r.sobol.first.value, r.sobol.first.low, r.sobol.first.high, r.sobol.total.value,
                                 r.sobol.total.low,   r.sobol.total.high, r.morris.muStar,    r.morris.mu,
                                 r.morris.sigma};
        for (double v : values) {
            csv += "," + numberText(v);
        }
        csv += '\n';
    }
    return csv;
}

// The design's method in words.
std::string methodText(const Analysis &a)
{
    const SampleDesign &d = a.sample;
    // The Sobol sentence quotes n, k and the point count that designPointCount gives. The Morris
    // sentence quotes the trajectory count, the grid levels and the same point count.
    int k = (int)d.ranges.size();
    size_t points = (size_t)designPointCount(d);
    return d.method == SAMPLE_SOBOL
               ? "Sobol points in Saltelli's arrangement, " + std::to_string(d.n) + " x (" + std::to_string(k) +
                     " + 2) = " + std::to_string(points) +
                     " points; first-order S1 by Saltelli (2010), total ST by Jansen, each with the 2.5th and 97.5th "
                     "percentiles of " + std::to_string(BOOTSTRAP_RESAMPLES) + " bootstrap resamples of the rows"
               : std::to_string(d.n) + " Morris trajectories on a grid of " + std::to_string(d.levels) + " levels, " +
                     std::to_string(points) + " points; mu*, mu and sigma of the elementary effects, each a change per "
                                              "whole range";
}

// The report's section, in HTML or Markdown: the method, each number's range,
// the figure of the first group (HTML), its indices in a table and why a "-".
std::string sensitivitySection(const Analysis &a, const std::vector<SensitivityRow> &rows, const std::string &first,
                               const std::string &svg, bool html)
{
    // Builds the section for the first group only; every group's indices go to sensitivity.csv.
    // The dash flag adds the note whenever a shown index is NaN. For Sobol that means S1 or ST;
    // for Morris it means mu*.
    const SampleDesign &d = a.sample;
    // Text is escaped only for HTML; Markdown cells are inserted as they are.
    auto text = [&](const std::string &t) { return html ? escapeXml(t) : t; };
    std::string ranges;
    for (const SampleRange &r : d.ranges) {
        ranges += (ranges.empty() ? "" : "; ") + std::string(parameterNumberName(r.number)) + " from " +
                  numberText(r.low) + " to " + numberText(r.high);
    }
    std::string intro = methodText(a) + ". Each point's outcome is its mean over the " + std::to_string(a.seeds.size()) +
                        " seeds. The numbers explored: " + ranges + ". Every index is in sensitivity.csv" +
                        (first.empty() ? "." : "; the table shows " + first + ".");
    std::vector<std::string> header = {"outcome", "number"};
    if (d.method == SAMPLE_SOBOL) {
        header.insert(header.end(), {"S1 [95 % CI]", "ST [95 % CI]"});
    } else {
        header.insert(header.end(), {"mu*", "mu", "sigma"});
    }
    bool dash = false;
    std::vector<std::vector<std::string>> table;
    for (const SensitivityRow &r : rows) {
        if (r.group != first) {
            continue;
        }
        std::vector<std::string> cells = {outcomeLabel(a.settings.outcomes[r.outcome]), parameterNumberName(r.number)};
        if (d.method == SAMPLE_SOBOL) {
            cells.push_back(fixed(r.sobol.first.value) + " [" + fixed(r.sobol.first.low) + ", " + fixed(r.sobol.first.high) + "]");
            cells.push_back(fixed(r.sobol.total.value) + " [" + fixed(r.sobol.total.low) + ", " + fixed(r.sobol.total.high) + "]");
            dash = dash || std::isnan(r.sobol.first.value) || std::isnan(r.sobol.total.value);
        } else {
            cells.insert(cells.end(), {fixed(r.morris.muStar), fixed(r.morris.mu), fixed(r.morris.sigma)});
            dash = dash || std::isnan(r.morris.muStar);
        }
        table.push_back(cells);
    }
    std::string note = "\"-\": no index, since the outcome does not vary over the design's points, or a point had no "
                       "value in any seed.";
    std::string s;
    if (html) {
        // The SVG markup is embedded directly inside the figure element.
        s = "<h2>Sensitivity</h2><p>" + text(intro) + "</p><figure>" + svg +
            "<figcaption>Sensitivity of each outcome to each explored number.</figcaption></figure><table><tr>";
        for (const std::string &h : header) {
            s += "<th>" + text(h) + "</th>";
        }
        s += "</tr>";
        for (const auto &cells : table) {
            s += "<tr>";
            for (const std::string &c : cells) {
                s += "<td>" + text(c) + "</td>";
            }
            s += "</tr>";
        }
        return s + "</table>" + (dash ? "<p>" + text(note) + "</p>" : "");
    }
    // The Markdown table has its header row, then a "---|" separator per column, then one line per
    // table row.
    s = "\n## Sensitivity\n\n" + intro + "\n\n|";
    for (const std::string &h : header) {
        s += " " + h + " |";
    }
    s += "\n|";
    for (size_t i = 0; i < header.size(); i++) {
        s += "---|";
    }
    s += "\n";
    for (const auto &cells : table) {
        s += "|";
        for (const std::string &c : cells) {
            s += " " + c + " |";
        }
        s += "\n";
    }
    return s + (dash ? "\n" + note + "\n" : "");
}

}  // namespace

void computeSensitivity(Analysis *a)
{
    // Without a sampled design, this does nothing: it adds no files and leaves the sensitivity
    // sections unset.
    if (a->sample.method == SAMPLE_NONE) {
        return;
    }
    const SampleDesign &d = a->sample;
    size_t points = (size_t)designPointCount(d);
    std::vector<std::string> groups;
    std::vector<std::vector<size_t>> members;
    designGroups(*a, &groups, &members);
    // Every group and outcome of a Morris design reads the same trajectories.
    const std::vector<std::vector<double>> unit =
        d.method == SAMPLE_MORRIS ? designUnitPoints(d) : std::vector<std::vector<double>>{};
    std::vector<SensitivityRow> rows;
    for (size_t g = 0; g < groups.size(); g++) {
        // A folder run with --conditions may hold part of a design: no indices from it.
        if (members[g].size() == points) {
            groupIndices(*a, unit, groups[g], members[g], &rows);
        }
    }
    // A Latin hypercube gets only an explanatory section, with no sensitivity.csv and no figure.
    if (d.method == SAMPLE_LHS) {
        std::string lhs = "A Latin hypercube of " + std::to_string(d.n) +
                          " points: its levels are in levels.csv; indices need method = \"sobol\" or \"morris\".";
        a->sensitivityHtml = "<h2>Sensitivity</h2><p>" + lhs + "</p>";
        a->sensitivityMarkdown = "\n## Sensitivity\n\n" + lhs + "\n";
        return;
    }
    a->files.push_back({"sensitivity.csv", sensitivityCsv(*a, rows)});
    // The first group is the one the first condition belongs to. With no conditions it is "", and
    // the figure then has titled panels with no bars.
    std::string first = groups.empty() ? "" : groups[0];
    std::string svg = figure(*a, rows, first);
    a->files.push_back({"sensitivity.svg", svg});
    a->sensitivityHtml = sensitivitySection(*a, rows, first, svg, true);
    a->sensitivityMarkdown = sensitivitySection(*a, rows, first, svg, false);
}
