/*
 * Builds the plain-text pieces of the analysis report that describe the question and how it was
 * answered: the title, one tie sentence per distinct base condition, the paragraph giving the test
 * count and correction families, and a string table of interaction tests for one outcome and one
 * sweep key. Each function only reads a finished Analysis and returns text. The helpers number and
 * pNumber turn NaN into an empty cell, so a missing statistic leaves a blank field rather than
 * "nan".
 */
#include "lab/report_question.h"

#include "lab/analyze_moves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string reportTitle(const Analysis &a)
{
    return a.settings.question.empty() ? a.dir : a.settings.question;
}

std::vector<std::string> tieSentences(const Analysis &a)
{
    std::vector<std::string> bases, sentences;
    for (const StudyCondition &c : a.conditions) {
        // Sweep points share a base, so each base is asked for its tie sentence once, in the order
        // its first condition appears. A base whose sentence is empty adds nothing.
        if (std::find(bases.begin(), bases.end(), c.base) == bases.end()) {
            bases.push_back(c.base);
            std::string s = tieSentence(a, c.base);
            if (!s.empty()) {
                sentences.push_back(s);
            }
        }
    }
    return sentences;
}

std::string correctionText(const Analysis &a)
{
    size_t tests = 0;
    for (const EffectRow &row : a.effects) {
        // Rows whose paired t test has a NaN p value are not counted, so the count covers only
        // tests that produced a p value.
        tests += std::isnan(row.test.pT) ? 0 : 1;
    }
    // With correctAll there is a single family; otherwise there is one per configured outcome,
    // e.g. 3 outcomes give "3 families".
    size_t families = a.settings.correctAll ? 1 : a.settings.outcomes.size();
    std::string s = "The report holds " + std::to_string(tests) + " paired t tests (and as many signed-rank tests) in " +
                    std::to_string(families) + (families == 1 ? " family" : " families") + ": ";
    s += a.settings.correctAll ? "Holm's correction ran once over every comparison of every outcome ([analysis] "
                                 "correction = \"all\")."
                               : "Holm's correction ran within each outcome (its series, activity, bubble and "
                                 "statistic) over its conditions and sweep points, not across outcomes; "
                                 "[analysis] correction = \"all\" runs it over every row.";
    return s;
}

static std::string number(double v, const char *format)
{
    if (std::isnan(v)) {
        return "";
    }
    char text[64];
    snprintf(text, sizeof text, format, v);
    return text;
}

static std::string pNumber(double p)
{
    // Examples: 0.00004 gives "< 0.0001", 0.0005 gives "5.0e-04", 0.0123 gives "0.0123", and NaN
    // gives an empty cell.
    return std::isnan(p) ? "" : p < 0.0001 ? "< 0.0001" : number(p, p < 0.001 ? "%.1e" : "%.4f");
}

std::vector<std::vector<std::string>> interactionRows(const Analysis &a, size_t o, size_t k)
{
    std::vector<std::vector<std::string>> rows = {
        {"condition", "n", "Friedman chi2", "p", "RM ANOVA F (df)", "p", "GG epsilon", "p (GG)", "slope [95 % CI]"}};
    for (const InteractionRow &row : a.interactions) {
        // Only rows for this outcome index and sweep key index go into the table. The header row
        // is always first, even when no row matches.
        if (row.outcome != o || row.key != k) {
            continue;
        }
        const BlockTests &t = row.tests;
        std::string group = doseGroup(a.conditions[row.condition], k);
        // F and its two degrees of freedom share one cell, e.g. "4.21 (2, 38)", and the whole cell
        // is empty when F is NaN; the slope cell works the same way with its interval.
        std::string f = std::isnan(t.rmF) ? "" : number(t.rmF, "%.2f") + " (" + number(t.rmDf1, "%.0f") + ", " +
                                                    number(t.rmDf2, "%.0f") + ")";
        std::string slope = std::isnan(t.slope) ? "" : number(t.slope, "%.3g") + " [" + number(t.slopeLow, "%.3g") +
                                                           ", " + number(t.slopeHigh, "%.3g") + "]";
        rows.push_back({group, std::to_string(t.n), number(t.friedmanChi2, "%.2f"), pNumber(t.friedmanP), f,
                        pNumber(t.rmP), number(t.ggEpsilon, "%.2f"), pNumber(t.ggP), slope});
    }
    return rows;
}
