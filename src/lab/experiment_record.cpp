/*
 * Builds experiment.json, the record of an experiment as run, as an ordered JSON document and then
 * lays it out as text. experimentRecordJson asks experimentRecord for the document: the
 * experiment's settings, a record per condition from conditionRecord, the [sample] when there is
 * one, the folder, shard and jobs from RecordedRun, and the lines read back from the invocations
 * log. appendLaidOut then writes the outer levels one entry a line and hands everything deeper to
 * appendInline. Ordered JSON keeps keys in insertion order, so the order of the assignments here
 * is the order of the fields in the file.
 */
#include "lab/experiment_record.h"

#include "lab/design.h"
#include "lab/intervene.h"
#include "lab/lab_version.h"
#include "lab/output_choice.h"
#include "lab/quote.h"
#include "lab/results.h"
#include "lab/tables.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

using Json = nlohmann::ordered_json;

namespace {

// A number of the model as conditions.csv writes it: the shortest text that
// reads back to the float (or double) the model holds, as a JSON number.
double shownNumber(const TickParameters &parameters, int number)
{
    // The value takes a round trip through the text the table writes, so that the JSON and
    // conditions.csv agree. A float parameter is shortened as a float and read back by strtod as a
    // double. A float 0.1 thus comes out as 0.1, not as the double nearest the float,
    // 0.10000000149011612.
    double value = parameterNumber(parameters, number);
    std::string text;
    if (PARAMETER_KEYS[parameterIndex(parameterNumberKey(number))].kind == PARAMETER_DOUBLE) {
        appendDouble(&text, value);
    } else {
        appendFloat(&text, (float)value);
    }
    return strtod(text.c_str(), NULL);
}

Json conditionRecord(const Condition &c)
{
    // "sweep" and "parameters" start as empty objects, so a condition with no sweep still has both
    // keys. Every numbered parameter is written under conditions.csv's name.
    Json record = {{"name", c.name}, {"base", c.base}, {"sweep", Json::object()}, {"parameters", Json::object()}};
    for (const auto &[key, value] : c.sweep) {
        record["sweep"][key] = value;
    }
    for (int n = 0; n < parameterNumberCount(); n++) {
        record["parameters"][parameterNumberName(n)] = shownNumber(c.parameters, n);
    }
    record["interventions"] = Json::array();
    for (const Intervention &v : c.interventions) {
        // Each intervention keeps its place in the condition's list. It holds its tick and either
        // moveJson's description of the move or "regenerate": true.
        Json move = {{"tick", v.tick}};
        if (v.kind == INTERVENTION_MOVE) {
            move["move"] = moveJson(v);
        } else {
            move["regenerate"] = true;
        }
        record["interventions"].push_back(move);
    }
    return record;
}

// Every line the runs appended; a line a crash left damaged is left out.
Json invocationsRecord(const std::string &dir)
{
    Json list = Json::array();
    // The added "\n" gives the last line a newline, so the loop reaches it even when the file does
    // not end in one. Leading spaces and a trailing comma are stripped, so lines written as
    // entries of a JSON array parse too. With exceptions off, parse returns a discarded value on
    // bad or empty text, and that line is skipped rather than ending the record.
    std::string items = readInvocations(dir) + "\n";
    for (size_t pos = 0, end; (end = items.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::string line = items.substr(pos, end - pos);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == ',') {
            line.pop_back();
        }
        Json item = Json::parse(line, nullptr, false);
        if (!item.is_discarded()) {
            list.push_back(item);
        }
    }
    return list;
}

// The [sample] the conditions were drawn from, its ranges by conditions.csv's names.
Json sampleRecord(const SampleDesign &design)
{
    Json record = {{"method", sampleMethodName(design.method)}, {"n", design.n}, {"levels", design.levels},
                   {"seed", design.seed}, {"ranges", Json::object()}};
    for (const SampleRange &range : design.ranges) {
        record["ranges"][parameterNumberName(range.number)] = {range.low, range.high};
    }
    return record;
}

Json experimentRecord(const Experiment &e, const RecordedRun &run)
{
    Json experiment = {{"seeds", e.seeds}, {"ticks", e.ticks}, {"every", e.every}, {"record_people", e.recordPeople}};
    experiment["conditions"] = Json::array();
    for (const Condition &c : e.conditions) {
        experiment["conditions"].push_back(conditionRecord(c));
    }
    experiment["analysis"] = analysisJson(e.analysis);
    if (e.sample.method != SAMPLE_NONE) {
        experiment["sample"] = sampleRecord(e.sample);
    }
    // Paths go through escapeInvalidUtf8 before they become JSON strings, because a folder name
    // need not be valid UTF-8.
    experiment["out"] = escapeInvalidUtf8(run.dir);
    // "shard" is always present. It is null for a run that is not split, and "I/N" otherwise, e.g.
    // "2/4" for shardIndex 2 of shardCount 4.
    experiment["shard"] = nullptr;
    if (run.shardCount > 1) {
        experiment["shard"] = std::to_string(run.shardIndex) + "/" + std::to_string(run.shardCount);
    }
    experiment["jobs"] = run.jobs;
    experiment["tables"] = Json::array();
    // Only the final table files that writesTable says this experiment writes are listed, in
    // TableId order.
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (writesTable(e, t)) {
            experiment["tables"].push_back(finalTableFile(e, t));
        }
    }
    // "merged" appears only when a merge joined shards. "invocations" is added last, so it ends
    // the record.
    Json record = {{"version", QUORVEL_VERSION}, {"commit", QUORVEL_COMMIT}, {"experiment", experiment}};
    if (!run.merged.empty()) {
        record["merged"] = Json::array();
        for (const std::string &shard : run.merged) {
            record["merged"].push_back(escapeInvalidUtf8(shard));
        }
    }
    record["invocations"] = invocationsRecord(run.dir);
    return record;
}

// On one line, with a space after each ':' and ','; numbers that are not
// whole as the shortest text that reads back to them.
void appendInline(std::string *s, const Json &value)
{
    // Keys go through Json's own dump, so quoting and escapes are JSON's. The replace handler
    // substitutes bad UTF-8 instead of throwing. Numbers that are not whole use appendDouble, not
    // dump, for the shortest text that reads back. Integers, strings, booleans and null use dump.
    if (value.is_structured()) {
        bool object = value.is_object();
        *s += object ? "{" : "[";
        for (auto it = value.begin(); it != value.end(); ++it) {
            *s += it == value.begin() ? "" : ", ";
            if (object) {
                *s += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
            }
            appendInline(s, *it);
        }
        *s += object ? "}" : "]";
    } else if (value.is_number_float()) {
        appendDouble(s, value.get<double>());
    } else {
        *s += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// The record itself, "experiment", its "conditions" and the "invocations" take
// a line per entry; the rest stays on the line of its key.
void appendLaidOut(std::string *s, const Json &value, const std::string &path, int depth)
{
    // The path is built from keys, and an array entry adds "/" with an empty key. A single
    // condition therefore has the path "/experiment/conditions/", is not expanded, and stays on
    // one line. An empty expanded array still spans two lines, e.g. "[\n  ]".
    bool expand = path == "" || path == "/experiment" || path == "/experiment/conditions" || path == "/invocations";
    if (!expand || !value.is_structured()) {
        appendInline(s, value);
        return;
    }
    bool object = value.is_object();
    // Entries sit two spaces deeper than their closing bracket: the top level's at 2 spaces with
    // "}" at 0, and the experiment's at 4 with its "}" at 2.
    std::string indent((size_t)(2 * depth + 2), ' ');
    *s += object ? "{" : "[";
    for (auto it = value.begin(); it != value.end(); ++it) {
        *s += (it == value.begin() ? "\n" : ",\n") + indent;
        std::string key = object ? it.key() : "";
        if (object) {
            *s += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
        }
        appendLaidOut(s, *it, path + "/" + key, depth + 1);
    }
    *s += "\n" + std::string((size_t)(2 * depth), ' ') + (object ? "}" : "]");
}

}  // namespace

std::string experimentRecordJson(const Experiment &experiment, const RecordedRun &run)
{
    std::string s;
    appendLaidOut(&s, experimentRecord(experiment, run), "", 0);
    // The file ends in a newline after the closing brace.
    return s + "\n";
}
