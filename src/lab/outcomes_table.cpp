/*
 * Turns an Analysis into the text of outcomes.csv: a header with one column per sweep key, then
 * rows grouped by outcome, then condition, then seed. Each row's value comes from a.values,
 * indexed [outcome][condition][seed], and an empty field stands for NaN. For an outcome whose
 * bubble is resolved per run, the control's runs are written once for each condition compared with
 * it. Those rows take their values from a.pairedControl, their resolved place from the compared
 * condition's move, and that condition's name in paired_with.
 */
#include "lab/outcomes_table.h"

#include "bubble.h"

#include "lab/analyze_moves.h"
#include "lab/tables.h"

#include <cmath>

namespace {

// Writes fields in the header's order: the condition's base under "condition", each swept value,
// then the condition's own name under "point". The from and to columns hold the settings as given,
// so -1 stays -1.
void appendRunRow(std::string *s, const Analysis &a, size_t c, size_t o, size_t seed, int resolved,
                  const std::string &pairedWith, double value)
{
    const StudyCondition &condition = a.conditions[c];
    const Outcome &outcome = a.settings.outcomes[o];
    appendText(s, condition.base);
    for (const auto &[key, swept] : condition.sweep) {
        *s += ',';
        appendText(s, swept);
    }
    *s += ',';
    appendText(s, condition.name);
    *s += ',' + std::to_string(a.seeds[seed]) + ',' + outcome.series + ',';
    appendText(s, outcome.activity);
    *s += ',' + bubbleText(outcome.bubble) + ',' + statisticName(outcome.statistic) + ',' +
          std::to_string(a.settings.from) + ',' + std::to_string(a.settings.to) + ',' +
          (resolved >= 0 ? std::to_string(resolved) : "") + ',';
    appendText(s, pairedWith);
    *s += ',';
    if (!std::isnan(value)) {
        appendDouble(s, value);
    }
    *s += '\n';
}

// Gives -1 for a fixed bubble or when no moves were recorded; otherwise the bubble or person that
// condition c's move resolved to in that seed's run.
int resolvedOf(const Analysis &a, size_t c, size_t seed, int bubble)
{
    if (!relativeBubble(bubble) || a.moves.empty()) {
        return -1;
    }
    return resolvedPlace(a.moves[c][seed], bubble);
}

}  // namespace

std::string outcomesCsv(const Analysis &a)
{
    std::string s = "condition";
    for (const std::string &key : a.sweepKeys) {
        s += "," + key;
    }
    s += ",point,seed,outcome,activity,bubble,statistic,from,to,resolved,paired_with,value\n";
    for (size_t o = 0; o < a.settings.outcomes.size(); o++) {
        bool relative = relativeBubble(a.settings.outcomes[o].bubble);
        for (size_t c = 0; c < a.conditions.size(); c++) {
            // The index of c's control, or -1 when c has none or controlOf does not reach c.
            long k = c < a.controlOf.size() ? a.controlOf[c] : -1;
            bool control = isControl(a, c);
            // A control has no bubble of its own to join: its rows are read at each compared condition's.
            for (size_t seed = 0; seed < a.seeds.size() && relative && k >= 0; seed++) {
                appendRunRow(&s, a, (size_t)k, o, seed, resolvedOf(a, c, seed, a.settings.outcomes[o].bubble),
                             a.conditions[c].name, a.pairedControl[o][c][seed]);
            }
            // For a relative outcome a control gets no rows of its own, since it only appears
            // paired under each compared condition above.
            for (size_t seed = 0; seed < a.seeds.size() && !(relative && control); seed++) {
                appendRunRow(&s, a, c, o, seed, resolvedOf(a, c, seed, a.settings.outcomes[o].bubble), "",
                             a.values[o][c][seed]);
            }
        }
    }
    return s;
}
