// report.html (self-contained: styles and figures inline, printable) and report.md.
#include "lab/report.h"

#include "lab/report_question.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

static std::string fixed(double value, int digits = 3)
{
    if (std::isnan(value)) {
        return "";
    }
    char text[64];
    snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

static std::string pText(double p)
{
    if (std::isnan(p)) {
        return "";
    }
    if (p < 0.0001) {
        return "< 0.0001";
    }
    char text[32];
    snprintf(text, sizeof text, p < 0.001 ? "%.1e" : "%.4f", p);
    return text;
}

static std::string escapeHtml(const std::string &s)
{
    std::string out;
    for (char c : s) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    return out;
}

// A name in report.md: HTML's own characters as entities, and Markdown's
// marks (emphasis, code, links, tables, headings) behind a backslash, so a
// folder or condition named <script> or *x* reads as it is named.
static std::string escapeMarkdown(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        // Inside a word (peer_factor) an underscore marks nothing.
        bool inWord = c == '_' && i > 0 && i + 1 < s.size() && isalnum((unsigned char)s[i - 1]) &&
                      isalnum((unsigned char)s[i + 1]);
        if (c == '<' || c == '>' || c == '&') {
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&amp;";
        } else if (c != '\0' && strchr("\\`*_[]|~#!", c) != NULL && !inWord) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// A condition's name that print breaks only after its commas, never inside a part.
static std::string nameHtml(const std::string &name)
{
    std::string s = "<span class='n'>";
    for (char c : name) {
        s += c == ',' ? ",</span><wbr><span class='n'>" : escapeHtml(std::string(1, c));
    }
    return s + "</span>";
}

static std::string unitHeader(const Analysis &a, size_t o)
{
    return outcomeUnitText(a.settings.outcomes[o]);
}

static std::string nText(const EffectRow &row)
{
    return std::to_string(row.test.difference.n) +
           (row.nobody > 0 ? " (" + std::to_string(row.nobody) + " found nobody)" : "");
}

static std::string windowText(const Analysis &a)
{
    return "ticks " + std::to_string(a.settings.from) + " to " + std::to_string(a.settings.to);
}

std::string effectNote(const EffectRow &row)
{
    std::string note;
    if (row.test.difference.n < 2) {
        note = "fewer than two paired seeds with a value: no interval or test";
    } else if (!row.test.difference.spread) {
        note = "every paired difference is the same: no t test or d_z";
    }
    if (row.nobody > 0) {
        note += std::string(note.empty() ? "" : "; ") + std::to_string(row.nobody) +
                (row.nobody == 1 ? " run's move" : " runs' moves") + " found nobody to move: no value";
    }
    return note;
}

std::string methodsText(const Analysis &a)
{
    std::string s;
    s += "Each of " + std::to_string(a.seeds.size()) + " seeds started the same population in every condition " +
         "(common random numbers), so each condition is compared with its control seed by seed. Each run was " +
         "reduced to one value per outcome over the window of " + windowText(a) +
         ": \"final\" is the value recorded at the window's last tick; \"mean\" is the time-weighted mean, in which "
         "each record holds until the next one and the record at the window's end counts for no time; records "
         "without a value (the consensus of an empty bubble) are left out. \"All bubbles\" is the mean over the "
         "bubbles with a value at each record. The control of a condition is " +
         (a.controlName.empty() ? std::string("none") : "\"" + a.controlName + "\"") +
         (a.sweepKeys.empty() ? "" : " at the same sweep point") +
         ". For each condition and outcome we report the mean of the paired differences (condition minus "
         "control) with its 95 % confidence interval from Student's t distribution with n - 1 degrees of "
         "freedom, the two-sided paired t test, the two-sided Wilcoxon signed-rank test and the effect size d_z "
         "(mean difference over the standard deviation of the differences). The signed-rank test drops "
         "zero differences and gives tied magnitudes their mean rank; with at most 25 nonzero differences its p "
         "value is exact, from the distribution of the positive rank sum over all sign assignments of the ranks "
         "observed (exact also under ties); above 25 it uses the normal approximation with the variance corrected "
         "for ties and a continuity correction of 1/2. " + correctionText(a) +
         " Levels are means over seeds with 95 % Student t intervals." +
         (a.interactions.empty() ? "" : " Whether a difference changes along a swept parameter (the others held) is "
                                        "tested on the paired differences with seeds as blocks: Friedman's rank test "
                                        "and the repeated-measures ANOVA with its Greenhouse-Geisser correction; for "
                                        "numeric values (a band by its midpoint) the slope per unit is the mean of the "
                                        "seeds' least-squares slopes with its Student t interval.") +
         " Distributions are computed with the GNU Scientific Library.";
    return s;
}

// ---- figures ----

namespace {

const char *const COLOURS[] = {"#1f4e9c", "#c0392b", "#1e8449", "#7d3c98", "#b9770e", "#117a8b", "#515a5a", "#a04000"};
const char *const DASHES[] = {"", "6,3", "2,2", "8,3,2,3", "1,3", "10,4", "4,2,1,2", "12,2"};

std::string marker(int style, double x, double y, const char *colour)
{
    char s[400];
    switch (style % 4) {
    case 0:
        snprintf(s, sizeof s, "<circle cx='%.1f' cy='%.1f' r='3.5' fill='%s'/>", x, y, colour);
        break;
    case 1:
        snprintf(s, sizeof s, "<rect x='%.1f' y='%.1f' width='7' height='7' fill='%s'/>", x - 3.5, y - 3.5, colour);
        break;
    case 2:
        snprintf(s, sizeof s, "<path d='M%.1f %.1fl4 7h-8z' fill='%s'/>", x, y - 4.5, colour);
        break;
    default:
        snprintf(s, sizeof s, "<path d='M%.1f %.1fl4 4l-4 4l-4 -4z' fill='white' stroke='%s' stroke-width='1.5'/>",
                 x, y - 4, colour);
    }
    return s;
}

struct Scale {
    double low, high, from, to;
    double at(double v) const { return from + (v - low) / (high - low) * (to - from); }
};

Scale niceScale(double low, double high, double from, double to)
{
    if (!(high > low)) {
        low -= 0.5;
        high += 0.5;
    }
    double pad = (high - low) * 0.05;
    return Scale{low - pad, high + pad, from, to};
}

std::string ticksText(const Scale &scale, bool horizontal, double other)
{
    std::string s;
    double step = std::pow(10, std::floor(std::log10((scale.high - scale.low) / 4)));
    while ((scale.high - scale.low) / step > 8) {
        step *= 2;
    }
    char buf[300];
    for (double v = std::ceil(scale.low / step) * step; v <= scale.high; v += step) {
        double p = scale.at(v);
        if (horizontal) {
            snprintf(buf, sizeof buf,
                     "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/><text x='%.1f' y='%.1f' "
                     "text-anchor='middle'>%g</text>",
                     p, 10.0, p, other, p, other + 14, std::fabs(v) < step / 1e6 ? 0.0 : v);
        } else {
            snprintf(buf, sizeof buf,
                     "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/><text x='%.1f' y='%.1f' "
                     "text-anchor='end'>%g</text>",
                     other, p, other + 420, p, other - 4, p + 4, std::fabs(v) < step / 1e6 ? 0.0 : v);
        }
        s += buf;
    }
    return s;
}

}  // namespace

// One outcome's differences with their intervals, one row per condition.
static std::string differenceFigure(const Analysis &a, size_t outcome)
{
    std::vector<const EffectRow *> rows;
    for (const EffectRow &row : a.effects) {
        if (row.outcome == outcome && row.test.difference.valid) {
            rows.push_back(&row);
        }
    }
    if (rows.empty()) {
        return "";
    }
    double low = 0, high = 0;
    for (const EffectRow *row : rows) {
        low = std::min(low, row->test.difference.low);
        high = std::max(high, row->test.difference.high);
    }
    double left = 260, right = 680, top = 10, rowHeight = 18;
    double bottom = top + rowHeight * (double)rows.size() + 6;
    Scale x = niceScale(low, high, left, right);
    char buf[4096];
    std::string s;
    snprintf(buf, sizeof buf,
             "<svg xmlns='http://www.w3.org/2000/svg' width='700' height='%.0f' viewBox='0 0 700 %.0f' "
             "font-family='sans-serif' font-size='11' role='img'>",
             bottom + 34, bottom + 34);
    s += buf;
    s += ticksText(x, true, bottom);
    snprintf(buf, sizeof buf, "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#000'/>", x.at(0), top, x.at(0),
             bottom);
    s += buf;
    for (size_t i = 0; i < rows.size(); i++) {
        const SampleSummary &d = rows[i]->test.difference;
        double y = top + rowHeight * ((double)i + 0.5);
        snprintf(buf, sizeof buf,
                 "<text x='%.1f' y='%.1f' text-anchor='end'>%s</text><line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' "
                 "stroke='#1f4e9c' stroke-width='2'/>",
                 left - 8, y + 4, escapeHtml(a.conditions[rows[i]->condition].name).c_str(), x.at(d.low), y,
                 x.at(d.high), y);
        s += buf;
        s += marker(rows[i]->pTHolm < 0.05 ? 0 : 3, x.at(d.mean), y, "#1f4e9c");
    }
    snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' text-anchor='middle'>difference from control, 95 %% CI "
                              "(filled: Holm-adjusted p &lt; 0.05)</text></svg>",
             (left + right) / 2, bottom + 30);
    return s + buf;
}

// One outcome's level against one swept parameter's values, a line per
// condition (and per value of the other swept parameters), at most eight lines.
namespace {

// One outcome's levels along one swept parameter: a line per group (the base
// and the other swept values), a point per value.
struct DoseCells {
    std::vector<std::string> values;  // the swept values in the study's order
    std::vector<std::string> groups;  // base and the other swept values
    std::map<std::pair<std::string, std::string>, const SampleSummary *> cell;
};

DoseCells doseCells(const Analysis &a, size_t outcome, size_t key)
{
    DoseCells d;
    for (const LevelRow &row : a.levels) {
        if (row.outcome != outcome) {
            continue;
        }
        const StudyCondition &c = a.conditions[row.condition];
        std::string value = c.sweep[key].second;
        std::string group = doseGroup(c, key);
        if (std::find(d.values.begin(), d.values.end(), value) == d.values.end()) {
            d.values.push_back(value);
        }
        if (std::find(d.groups.begin(), d.groups.end(), group) == d.groups.end()) {
            d.groups.push_back(group);
        }
        d.cell[{group, value}] = &row.level;
    }
    return d;
}

// The frame of a page: where it draws, and the figure's clip path's name.
struct DosePage {
    size_t outcome;
    size_t key;
    size_t page;
    double left = 70;
    double right = 480;
    double top = 10;
    double bottom = 250;
    Scale y;
    double spacing;
};

// Group g's line with its intervals and markers, and its legend entry.
std::string doseLine(const DoseCells &d, size_t g, int style, const DosePage &p)
{
    const char *colour = COLOURS[style];
    char buf[4096];
    std::string points;
    std::string marks;
    for (size_t v = 0; v < d.values.size(); v++) {
        auto it = d.cell.find({d.groups[g], d.values[v]});
        if (it == d.cell.end() || it->second->n == 0) {
            continue;
        }
        // Each line a little aside, so the intervals at one value do not hide each other.
        double x = p.left + p.spacing * ((double)v + 0.5) + ((double)style - 3.5) * 3;
        const SampleSummary &level = *it->second;
        snprintf(buf, sizeof buf, "%s%.1f,%.1f", points.empty() ? "" : " ", x, p.y.at(level.mean));
        points += buf;
        if (level.valid) {
            snprintf(buf, sizeof buf, "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='%s'/>", x,
                     p.y.at(level.low), x, p.y.at(level.high), colour);
            marks += buf;
        }
        marks += marker(style, x, p.y.at(level.mean), colour);
    }
    // The points and marks grow with the sweep: no fixed buffer.
    snprintf(buf, sizeof buf, "<g clip-path='url(#plot%zu_%zu_%zu)'>", p.outcome, p.key, p.page);
    std::string s = buf;
    s += "<polyline points='" + points + "' fill='none' stroke='" + colour +
         "' stroke-width='1.5' stroke-dasharray='" + DASHES[style] + "'/>" + marks + "</g>";
    double ly = p.top + 14 * (double)style + 6;
    snprintf(buf, sizeof buf,
             "<line x1='500' y1='%.1f' x2='530' y2='%.1f' stroke='%s' stroke-width='1.5' "
             "stroke-dasharray='%s'/><text x='538' y='%.1f'>%s</text>",
             ly, ly, colour, DASHES[style], ly + 4, escapeHtml(d.groups[g]).c_str());
    return s + buf + marker(style, 515, ly, colour);
}

// The page's head, its axes and their labels.
std::string dosePageFrame(const Analysis &a, const DoseCells &d, const DosePage &p)
{
    char buf[4096];
    std::string s;
    snprintf(buf, sizeof buf,
             "<svg xmlns='http://www.w3.org/2000/svg' width='700' height='290' viewBox='0 0 700 290' "
             "font-family='sans-serif' font-size='11' role='img'><defs><clipPath id='plot%zu_%zu_%zu'><rect "
             "x='%.0f' y='%.0f' width='%.0f' height='%.0f'/></clipPath></defs>",
             p.outcome, p.key, p.page, p.left, p.top, p.right - p.left, p.bottom - p.top);
    s += buf;
    s += ticksText(p.y, false, p.left);
    for (size_t v = 0; v < d.values.size(); v++) {
        snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' text-anchor='middle'>%s</text>",
                 p.left + p.spacing * ((double)v + 0.5), p.bottom + 16, escapeHtml(d.values[v]).c_str());
        s += buf;
    }
    snprintf(buf, sizeof buf,
             "<text x='%.1f' y='%.1f' text-anchor='middle'>%s</text><text transform='rotate(-90)' x='%.1f' "
             "y='12' text-anchor='middle'>%s</text>",
             (p.left + p.right) / 2, p.bottom + 34, escapeHtml(a.sweepKeys[p.key]).c_str(), -(p.top + p.bottom) / 2,
             escapeHtml(outcomeLabel(a.settings.outcomes[p.outcome])).c_str());
    return s + buf;
}

}  // namespace

// One outcome against one swept parameter, eight groups a page.
static std::vector<std::string> doseResponseFigures(const Analysis &a, size_t outcome, size_t key)
{
    DoseCells d = doseCells(a, outcome, key);
    double low = INFINITY, high = -INFINITY;
    for (const auto &[where, level] : d.cell) {
        if (level->n > 0) {
            low = std::min(low, level->valid ? level->low : level->mean);
            high = std::max(high, level->valid ? level->high : level->mean);
        }
    }
    std::vector<std::string> figures;
    if (!(low <= high)) {
        return figures;
    }
    for (size_t page = 0; page < d.groups.size(); page += 8) {
        DosePage p;
        p.outcome = outcome;
        p.key = key;
        p.page = page;
        p.y = niceScale(low, high, p.bottom, p.top);
        p.spacing = (p.right - p.left) / (double)d.values.size();
        std::string s = dosePageFrame(a, d, p);
        for (size_t g = page; g < std::min(d.groups.size(), page + 8); g++) {
            s += doseLine(d, g, (int)(g - page), p);
        }
        figures.push_back(s + "</svg>");
    }
    return figures;
}

// ---- the documents ----

static std::string questionHtml(const Analysis &a)
{
    std::string s = "<h2>The question</h2><p>" + std::to_string(a.conditions.size()) + " conditions, seeds " +
                    std::to_string(a.seeds.front()) + "-" + std::to_string(a.seeds.back()) + " (" +
                    std::to_string(a.seeds.size()) + " paired), " + std::to_string(a.ticks) +
                    " ticks recorded every " + std::to_string(a.every) + "; window " + windowText(a) +
                    (a.controlName.empty() ? std::string(".</p>")
                                           : "; control &ldquo;" + escapeHtml(a.controlName) + "&rdquo;" +
                                                 (a.sweepKeys.empty() ? "" : " at each sweep point") + ".</p>");
    s += "<table><tr><th>condition</th><th>interventions</th></tr>";
    std::vector<std::string> seen;
    for (const StudyCondition &c : a.conditions) {
        if (std::find(seen.begin(), seen.end(), c.base) == seen.end()) {
            seen.push_back(c.base);
            s += "<tr><td>" + nameHtml(c.base) + "</td><td style='text-align:left'>" +
                 escapeHtml(c.moveWords.empty() ? "none" : c.moveWords) + "</td></tr>";
        }
    }
    s += "</table>";
    for (const std::string &tie : tieSentences(a)) {
        s += "<p>" + escapeHtml(tie) + "</p>";
    }
    if (!a.controlName.empty()) {
        s += "<p>" + escapeHtml(correctionText(a)) + "</p>";
    }
    if (!a.sweepKeys.empty()) {
        s += "<p>Swept: ";
        for (size_t k = 0; k < a.sweepKeys.size(); k++) {
            std::vector<std::string> values;
            for (const StudyCondition &c : a.conditions) {
                if (std::find(values.begin(), values.end(), c.sweep[k].second) == values.end()) {
                    values.push_back(c.sweep[k].second);
                }
            }
            s += (k ? "; " : "") + escapeHtml(a.sweepKeys[k]) + " over ";
            for (size_t v = 0; v < values.size(); v++) {
                s += (v ? ", " : "") + escapeHtml(values[v]);
            }
        }
        s += ", crossed with every condition.</p>";
    }
    return s;
}

// A run on the page: its seed, its moves, unfolding up to the window's last tick.
static std::string pageLink(const Analysis &a, const StudyCondition &c, unsigned seed)
{
    std::string url = a.pageUrl + (a.pageUrl.find('?') == std::string::npos ? "?" : "&") +
                      "seed=" + std::to_string(seed);
    if (!c.pageMoves.empty()) {
        url += "&moves=" + c.pageMoves;
    }
    url += "&tick=" + std::to_string(a.settings.to);
    return "<a href=\"" + escapeHtml(url) + "\">" + escapeHtml(c.name) + "</a>";
}

// The seeds of the largest and the smallest paired difference, each linked to
// the page replaying its two runs; what the page cannot replay says so.
static std::string runLinks(const Analysis &a, const EffectRow &row)
{
    const std::vector<double> &condition = a.values[row.outcome][row.condition];
    const std::vector<double> &control = a.values[row.outcome][row.control];
    long high = -1;
    long low = -1;
    for (size_t s = 0; s < a.seeds.size(); s++) {
        double d = condition[s] - control[s];
        if (std::isnan(d)) {
            continue;
        }
        if (high < 0 || d > condition[high] - control[high]) {
            high = (long)s;
        }
        if (low < 0 || d < condition[low] - control[low]) {
            low = (long)s;
        }
    }
    const StudyCondition &c = a.conditions[row.condition];
    const StudyCondition &k = a.conditions[row.control];
    if (high < 0) {
        return "";
    }
    if (!c.onPage || !k.onPage) {
        return "not on the page (other parameters or chosen moves)";
    }
    auto seedLinks = [&](const char *which, long s) {
        double d = condition[s] - control[s];
        return std::string(which) + " " + fixed(d) + ": seed " + std::to_string(a.seeds[s]) + " " +
               pageLink(a, c, a.seeds[s]) + " / " + pageLink(a, k, a.seeds[s]);
    };
    return seedLinks("largest", high) + "<br>" + seedLinks("smallest", low);
}

std::string reportHtml(const Analysis &a)
{
    std::string s = "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>" +
                    escapeHtml(reportTitle(a)) +
                    "</title><style>body{font-family:sans-serif;max-width:60em;margin:1em auto;padding:0 1em;color:#111}"
                    "table{border-collapse:collapse;margin:.5em 0;font-size:90%}td,th{border:1px solid #bbb;padding:"
                    "2px 6px;text-align:right}td:first-child,th:first-child{text-align:left}svg{max-width:100%;height:"
                    "auto}figure{margin:1em 0;break-inside:avoid}.n{white-space:nowrap}@media print{body{max-width:none;"
                    "font-size:10pt}table{font-size:9pt}h2{break-after:avoid}}</style></head><body>";
    s += "<h1>" + escapeHtml(reportTitle(a)) + "</h1>" +
         (a.settings.question.empty() ? "" : "<p>Results in " + escapeHtml(a.dir) + ".</p>") + questionHtml(a);
    // A sampled study without a control has indices, not effects.
    for (size_t o = 0; o < a.settings.outcomes.size() && !a.controlName.empty(); o++) {
        std::string unit = escapeHtml(unitHeader(a, o));
        s += "<h2>" + escapeHtml(outcomeLabel(a.settings.outcomes[o])) + unit + "</h2>";
        s += "<table><tr><th>condition</th><th>n</th><th>control" + unit + "</th><th>condition" + unit +
             "</th><th>difference [95 % CI]" + unit +
             "</th><th>p (t)</th><th>p Holm</th><th>p (Wilcoxon)</th><th>d<sub>z</sub></th>" +
             std::string(a.pageUrl.empty() ? "" : "<th>runs on the page</th>") + "</tr>";
        for (const EffectRow &row : a.effects) {
            if (row.outcome != o) {
                continue;
            }
            const SampleSummary &d = row.test.difference;
            std::string difference = d.valid ? fixed(d.mean) + " [" + fixed(d.low) + ", " + fixed(d.high) + "]"
                                             : escapeHtml(effectNote(row));
            s += "<tr><td>" + nameHtml(a.conditions[row.condition].name) + "</td><td>" + nText(row) +
                 "</td><td>" + fixed(row.controlMean) + "</td><td>" + fixed(row.conditionMean) + "</td><td>" +
                 difference + "</td><td>" + pText(row.test.pT) + "</td><td>" + pText(row.pTHolm) + "</td><td>" +
                 pText(row.test.pWilcoxon) + "</td><td>" + fixed(row.test.dz, 2) + "</td>" +
                 (a.pageUrl.empty() ? "" : "<td>" + runLinks(a, row) + "</td>") + "</tr>";
        }
        s += "</table>";
        std::string figure = differenceFigure(a, o);
        if (!figure.empty()) {
            s += "<figure>" + figure + "<figcaption>" + escapeHtml(outcomeLabel(a.settings.outcomes[o])) +
                 ": each condition minus its control, paired by seed.</figcaption></figure>";
        }
        for (size_t k = 0; k < a.sweepKeys.size(); k++) {
            for (const std::string &dose : doseResponseFigures(a, o, k)) {
                s += "<figure>" + dose + "<figcaption>" + escapeHtml(outcomeLabel(a.settings.outcomes[o])) +
                     " against " + escapeHtml(a.sweepKeys[k]) + ": mean over seeds with its 95 % CI." +
                     (a.controlOf.empty() ? std::string()
                                          : " Beside it, each condition minus its control, paired by seed: " +
                                                escapeHtml(doseFileName(a.settings.outcomes[o], a.sweepKeys[k])) +
                                                "_difference.png (quorvel-lab plot).") +
                     "</figcaption></figure>";
            }
            std::vector<std::vector<std::string>> table = interactionRows(a, o, k);
            if (table.size() > 1) {
                s += "<p>Does the difference from the control change along " + escapeHtml(a.sweepKeys[k]) +
                     "? (paired differences, seeds as blocks; slope per unit of " + escapeHtml(a.sweepKeys[k]) +
                     ")</p><table>";
                for (size_t r = 0; r < table.size(); r++) {
                    s += "<tr>";
                    for (size_t c = 0; c < table[r].size(); c++) {
                        const char *cell = r == 0 ? "th" : "td";
                        s += std::string("<") + cell + ">" + (r > 0 && c == 0 ? nameHtml(table[r][c]) : escapeHtml(table[r][c])) +
                             "</" + cell + ">";
                    }
                    s += "</tr>";
                }
                s += "</table>";
            }
        }
    }
    s += a.sensitivityHtml;
    if (!a.controlName.empty()) {
        s += "<h2>Methods</h2><p>" + escapeHtml(methodsText(a)) + "</p>";
    }
    s += "<p>Tables: effects.csv (every comparison), levels.csv (every condition's level), outcomes.csv (every "
         "run's value)" + std::string(a.interactions.empty() ? "" : ", interactions.csv (effects along a sweep)") +
         ". quorvel-lab " +
         escapeHtml(a.version) + ".</p></body></html>\n";
    return s;
}

// A Markdown table, header first.
static std::string markdownTable(const std::vector<std::vector<std::string>> &rows)
{
    std::string s;
    for (size_t r = 0; r < rows.size(); r++) {
        s += "|";
        for (const std::string &cell : rows[r]) {
            s += " " + cell + " |";
        }
        s += "\n";
        if (r == 0) {
            s += "|";
            for (size_t c = 0; c < rows[0].size(); c++) {
                s += "---|";
            }
            s += "\n";
        }
    }
    return s;
}

std::string reportMarkdown(const Analysis &a)
{
    bool compared = !a.controlName.empty();
    std::string s = "# " + escapeMarkdown(reportTitle(a)) + "\n\n" +
                    (a.settings.question.empty() ? "" : "Results in " + escapeMarkdown(a.dir) + ".\n\n") +
                    std::to_string(a.conditions.size()) + " conditions, " + std::to_string(a.seeds.size()) +
                    (compared ? " paired seeds, " : " seeds, ") + std::to_string(a.ticks) + " ticks recorded every " + std::to_string(a.every) +
                    "; window " + windowText(a) +
                    (compared ? "; control \"" + escapeMarkdown(a.controlName) + "\"" + (a.sweepKeys.empty() ? "" : " at each sweep point")
                              : std::string()) +
                    ".\n";
    std::vector<std::vector<std::string>> moves = {{"condition", "interventions"}};
    std::vector<std::string> seen;
    for (const StudyCondition &c : a.conditions) {
        if (std::find(seen.begin(), seen.end(), c.base) == seen.end()) {
            seen.push_back(c.base);
            moves.push_back({escapeMarkdown(c.base), c.moveWords.empty() ? "none" : escapeMarkdown(c.moveWords)});
        }
    }
    s += "\n" + markdownTable(moves);
    for (const std::string &tie : tieSentences(a)) {
        s += "\n" + escapeMarkdown(tie) + "\n";
    }
    if (compared) {
        s += "\n" + correctionText(a) + "\n";
    }
    for (size_t o = 0; o < a.settings.outcomes.size() && compared; o++) {
        std::string unit = unitHeader(a, o);
        s += "\n## " + escapeMarkdown(outcomeLabel(a.settings.outcomes[o])) + unit + "\n\n";
        s += "| condition | n | control" + unit + " | condition" + unit + " | difference [95 % CI]" + unit +
             " | p (t) | p Holm | p (Wilcoxon) | d_z |\n";
        s += "|---|---|---|---|---|---|---|---|---|\n";
        for (const EffectRow &row : a.effects) {
            if (row.outcome != o) {
                continue;
            }
            const SampleSummary &d = row.test.difference;
            std::string difference =
                d.valid ? fixed(d.mean) + " [" + fixed(d.low) + ", " + fixed(d.high) + "]" : effectNote(row);
            s += "| " + escapeMarkdown(a.conditions[row.condition].name) + " | " + nText(row) + " | " + fixed(row.controlMean) +
                 " | " + fixed(row.conditionMean) + " | " + difference + " | " + pText(row.test.pT) + " | " +
                 pText(row.pTHolm) + " | " + pText(row.test.pWilcoxon) + " | " + fixed(row.test.dz, 2) + " |\n";
        }
        for (size_t k = 0; k < a.sweepKeys.size(); k++) {
            std::vector<std::vector<std::string>> table = interactionRows(a, o, k);
            if (table.size() > 1) {
                s += "\nDoes the difference from the control change along " + a.sweepKeys[k] +
                     "? (paired differences, seeds as blocks; slope per unit of " + a.sweepKeys[k] + ")\n\n" +
                     markdownTable(table);
            }
        }
    }
    s += a.sensitivityMarkdown;
    return compared ? s + "\n## Methods\n\n" + escapeMarkdown(methodsText(a)) + "\n" : s;
}
