#include "lab/experiment.h"

#include "bubble.h"
#include "person.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

void setExperimentDefaults(Experiment *experiment)
{
    experiment->seeds.clear();
    for (unsigned s = 1; s <= 10; s++) {
        experiment->seeds.push_back(s);
    }
    experiment->ticks = 1000;
    experiment->every = 10;
    experiment->recordPeople = false;
    experiment->interventions.clear();
    experiment->out = "lab-results";
}

static bool parseUnsigned(const std::string &text, unsigned long long limit, unsigned long long *value)
{
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), NULL, 10);
    if (errno != 0 || v > limit) {
        return false;
    }
    *value = v;
    return true;
}

static std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Sorts and refuses repeats: a seed twice would write its rows twice.
static bool finishSeeds(std::vector<unsigned> *seeds, std::string *message)
{
    std::sort(seeds->begin(), seeds->end());
    for (size_t i = 1; i < seeds->size(); i++) {
        if ((*seeds)[i] == (*seeds)[i - 1]) {
            *message = "seed " + std::to_string((*seeds)[i]) + " is listed twice";
            return false;
        }
    }
    return true;
}

bool parseSeeds(const std::string &text, std::vector<unsigned> *seeds, std::string *message)
{
    std::string t = trim(text);
    std::vector<unsigned> result;
    if (t.empty()) {
        *message = "empty seed list";
        return false;
    }
    size_t dash = t.find('-');
    if (dash != std::string::npos && t.find(',') == std::string::npos) {
        unsigned long long a = 0;
        unsigned long long b = 0;
        if (!parseUnsigned(trim(t.substr(0, dash)), UINT_MAX, &a) ||
            !parseUnsigned(trim(t.substr(dash + 1)), UINT_MAX, &b)) {
            *message = "bad seed range '" + t + "': expected A-B with whole numbers from 0 to 4294967295";
            return false;
        }
        if (a > b) {
            *message = "reversed seed range '" + t + "': the first seed must not exceed the last";
            return false;
        }
        if (b - a >= 10000000ull) {
            *message = "seed range '" + t + "' is too large: at most 10000000 runs";
            return false;
        }
        for (unsigned long long s = a; s <= b; s++) {
            result.push_back((unsigned)s);
        }
    } else {
        std::stringstream in(t);
        std::string part;
        while (std::getline(in, part, ',')) {
            unsigned long long v = 0;
            if (!parseUnsigned(trim(part), UINT_MAX, &v)) {
                *message = "bad seed list '" + t + "': expected A-B or A,B,C with whole numbers from 0 to 4294967295";
                return false;
            }
            result.push_back((unsigned)v);
        }
        if (t.back() == ',') {
            *message = "bad seed list '" + t + "': it ends with a comma";
            return false;
        }
    }
    if (!finishSeeds(&result, message)) {
        return false;
    }
    *seeds = result;
    return true;
}

bool parseShard(const std::string &text, int *index, int *count, std::string *message)
{
    size_t slash = text.find('/');
    unsigned long long i = 0;
    unsigned long long n = 0;
    if (slash == std::string::npos || !parseUnsigned(text.substr(0, slash), 1000000, &i) ||
        !parseUnsigned(text.substr(slash + 1), 1000000, &n) || n == 0 || i >= n) {
        *message = "bad shard '" + text + "': expected I/N with 0 <= I < N";
        return false;
    }
    *index = (int)i;
    *count = (int)n;
    return true;
}

static std::string where(const std::string &name, const toml::source_region &source)
{
    return name + ":" + std::to_string(source.begin.line) + ":" + std::to_string(source.begin.column) + ": ";
}

static bool fail(LabError *error, const std::string &message)
{
    error->status = EXIT_USAGE;
    error->message = message;
    return false;
}

// An integer key within [low, high].
static bool readInt(const toml::node &node, const std::string &name, const std::string &key, long long low,
                    long long high, long long *value, LabError *error)
{
    const toml::value<int64_t> *v = node.as_integer();
    if (v == NULL) {
        return fail(error, where(name, node.source()) + "'" + key + "' must be a whole number");
    }
    if (v->get() < low || v->get() > high) {
        return fail(error, where(name, node.source()) + "'" + key + "' is " + std::to_string(v->get()) +
                               ", out of range " + std::to_string(low) + "-" + std::to_string(high));
    }
    *value = v->get();
    return true;
}

static bool readInterventions(const toml::node &node, const std::string &name, Experiment *experiment,
                              LabError *error)
{
    const toml::array *list = node.as_array();
    if (list == NULL || !list->is_array_of_tables()) {
        return fail(error, where(name, node.source()) + "'intervention' must be written as [[intervention]] tables");
    }
    for (const toml::node &item : *list) {
        const toml::table &table = *item.as_table();
        Intervention intervention{};
        intervention.line = (int)item.source().begin.line;
        intervention.column = (int)item.source().begin.column;
        bool haveTick = false;
        int actions = 0;
        for (auto &&[key, value] : table) {
            std::string k(key.str());
            long long v = 0;
            if (k == "tick") {
                if (!readInt(value, name, k, 0, INT_MAX, &v, error)) {
                    return false;
                }
                intervention.tick = (int)v;
                haveTick = true;
            } else if (k == "move") {
                const toml::table *move = value.as_table();
                if (move == NULL) {
                    return fail(error, where(name, value.source()) + "'move' must be { person = P, bubble = B }");
                }
                bool havePerson = false;
                bool haveBubble = false;
                for (auto &&[mk, mv] : *move) {
                    std::string m(mk.str());
                    if (m == "person") {
                        if (!readInt(mv, name, "person", 0, PEOPLE_COUNT - 1, &v, error)) {
                            return false;
                        }
                        intervention.person = (int)v;
                        havePerson = true;
                    } else if (m == "bubble") {
                        if (!readInt(mv, name, "bubble", 0, BUBBLE_COUNT - 1, &v, error)) {
                            return false;
                        }
                        intervention.bubble = (int)v;
                        haveBubble = true;
                    } else {
                        return fail(error, where(name, mk.source()) + "unknown key 'move." + m + "'");
                    }
                }
                if (!havePerson || !haveBubble) {
                    return fail(error, where(name, value.source()) + "'move' needs both person and bubble");
                }
                intervention.kind = INTERVENTION_MOVE;
                actions++;
            } else if (k == "regenerate") {
                if (value.as_boolean() == NULL || !value.as_boolean()->get()) {
                    return fail(error, where(name, value.source()) + "'regenerate' must be true");
                }
                intervention.kind = INTERVENTION_REGENERATE;
                actions++;
            } else {
                return fail(error, where(name, key.source()) + "unknown key 'intervention." + k + "'");
            }
        }
        if (!haveTick) {
            return fail(error, where(name, item.source()) + "intervention without a 'tick'");
        }
        if (actions != 1) {
            return fail(error, where(name, item.source()) + "an intervention needs exactly one of 'move' or 'regenerate'");
        }
        experiment->interventions.push_back(intervention);
    }
    // Stable: interventions at the same tick keep the file's order.
    std::stable_sort(experiment->interventions.begin(), experiment->interventions.end(),
                     [](const Intervention &a, const Intervention &b) { return a.tick < b.tick; });
    return true;
}

bool parseExperimentText(const std::string &text, const std::string &name, Experiment *experiment, LabError *error)
{
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error &e) {
        return fail(error, where(name, e.source()) + "malformed experiment: " + std::string(e.description()));
    }
    experiment->interventions.clear();
    for (auto &&[key, node] : root) {
        std::string k(key.str());
        long long v = 0;
        if (k == "seeds") {
            std::string message;
            if (node.is_string()) {
                if (!parseSeeds(node.as_string()->get(), &experiment->seeds, &message)) {
                    return fail(error, where(name, node.source()) + message);
                }
            } else if (node.is_array()) {
                std::vector<unsigned> seeds;
                for (const toml::node &item : *node.as_array()) {
                    if (!readInt(item, name, "seeds", 0, UINT_MAX, &v, error)) {
                        return false;
                    }
                    seeds.push_back((unsigned)v);
                }
                if (seeds.empty()) {
                    return fail(error, where(name, node.source()) + "empty seed list");
                }
                if (!finishSeeds(&seeds, &message)) {
                    return fail(error, where(name, node.source()) + message);
                }
                experiment->seeds = seeds;
            } else if (node.is_integer()) {
                if (!readInt(node, name, "seeds", 0, UINT_MAX, &v, error)) {
                    return false;
                }
                experiment->seeds.assign(1, (unsigned)v);
            } else {
                return fail(error, where(name, node.source()) + "'seeds' must be \"A-B\", \"A,B,C\" or a list of numbers");
            }
        } else if (k == "ticks") {
            if (!readInt(node, name, k, 1, INT_MAX, &v, error)) {
                return false;
            }
            experiment->ticks = (int)v;
        } else if (k == "every") {
            if (!readInt(node, name, k, 1, INT_MAX, &v, error)) {
                return false;
            }
            experiment->every = (int)v;
        } else if (k == "record_people") {
            if (node.as_boolean() == NULL) {
                return fail(error, where(name, node.source()) + "'record_people' must be true or false");
            }
            experiment->recordPeople = node.as_boolean()->get();
        } else if (k == "out") {
            if (node.as_string() == NULL || node.as_string()->get().empty()) {
                return fail(error, where(name, node.source()) + "'out' must be a folder name");
            }
            experiment->out = node.as_string()->get();
        } else if (k == "intervention") {
            if (!readInterventions(node, name, experiment, error)) {
                return false;
            }
        } else {
            return fail(error, where(name, key.source()) + "unknown key '" + k + "'");
        }
    }
    return true;
}

bool loadExperimentFile(const std::string &path, Experiment *experiment, LabError *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(error, "cannot read experiment file " + path + ": " + strerror(errno));
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseExperimentText(text.str(), path, experiment, error);
}

bool checkExperiment(const Experiment &experiment, const std::string &name, LabError *error)
{
    for (const Intervention &i : experiment.interventions) {
        if (i.tick > experiment.ticks) {
            return fail(error, name + ":" + std::to_string(i.line) + ":" + std::to_string(i.column) +
                                   ": intervention at tick " + std::to_string(i.tick) + " comes after the last tick (" +
                                   std::to_string(experiment.ticks) + ")");
        }
    }
    return true;
}

std::string seedsText(const std::vector<unsigned> &seeds)
{
    // A contiguous run reads back as a range; anything else as a list.
    if (seeds.size() > 1 && seeds.back() - seeds.front() == seeds.size() - 1) {
        return std::to_string(seeds.front()) + "-" + std::to_string(seeds.back());
    }
    std::string s;
    for (size_t i = 0; i < seeds.size(); i++) {
        s += (i ? "," : "") + std::to_string(seeds[i]);
    }
    return s;
}

std::string experimentToToml(const Experiment &experiment)
{
    std::string s;
    s += "seeds = \"" + seedsText(experiment.seeds) + "\"\n";
    s += "ticks = " + std::to_string(experiment.ticks) + "\n";
    s += "every = " + std::to_string(experiment.every) + "\n";
    s += std::string("record_people = ") + (experiment.recordPeople ? "true" : "false") + "\n";
    for (const Intervention &i : experiment.interventions) {
        s += "\n[[intervention]]\ntick = " + std::to_string(i.tick) + "\n";
        if (i.kind == INTERVENTION_MOVE) {
            s += "move = { person = " + std::to_string(i.person) + ", bubble = " + std::to_string(i.bubble) + " }\n";
        } else {
            s += "regenerate = true\n";
        }
    }
    return s;
}
