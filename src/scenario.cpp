#include "scenario.h"

#include "bubble.h"
#include "person.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- the link form ----

static bool readWhole(const char **cursor, long long low, long long high, long long *value)
{
    const char *p = *cursor;
    if (*p < '0' || *p > '9') {
        return false;
    }
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > high) {
            return false;
        }
        p++;
    }
    if (v < low) {
        return false;
    }
    *value = v;
    *cursor = p;
    return true;
}

bool parseMovesText(const std::string &text, std::vector<ScenarioEvent> *moves, std::string *message)
{
    moves->clear();
    if (text.empty()) {
        return true;
    }
    const char *p = text.c_str();
    for (int n = 1;; n++) {
        if (n > SCENARIO_MAX_MOVES) {
            *message = "more than " + std::to_string(SCENARIO_MAX_MOVES) + " moves";
            return false;
        }
        long long tick = 0;
        long long person = 0;
        long long bubble = 0;
        bool read = readWhole(&p, 0, INT_MAX, &tick) && *p++ == '.' && readWhole(&p, 0, INT_MAX, &person) &&
                    *p++ == '.' && readWhole(&p, 0, INT_MAX, &bubble) && (*p == ',' || *p == '\0');
        if (!read) {
            *message = "move " + std::to_string(n) + " is not tick.person.bubble (such as 120.3.2)";
            return false;
        }
        if (person >= PEOPLE_COUNT) {
            *message = "move " + std::to_string(n) + " names person " + std::to_string(person) + "; there are " +
                       std::to_string((int)PEOPLE_COUNT) + " (0-" + std::to_string((int)PEOPLE_COUNT - 1) + ")";
            return false;
        }
        if (bubble >= BUBBLE_COUNT) {
            *message = "move " + std::to_string(n) + " names bubble " + std::to_string(bubble) + "; there are " +
                       std::to_string((int)BUBBLE_COUNT) + " (0-" + std::to_string((int)BUBBLE_COUNT - 1) + ")";
            return false;
        }
        if (!moves->empty() && tick < moves->back().tick) {
            *message = "move " + std::to_string(n) + " comes at tick " + std::to_string(tick) +
                       ", before the move ahead of it";
            return false;
        }
        moves->push_back(ScenarioEvent{(int)tick, false, (int)person, (int)bubble});
        if (*p == '\0') {
            return true;
        }
        p++;
    }
}

std::string movesText(const std::vector<ScenarioEvent> &moves)
{
    std::string s;
    for (const ScenarioEvent &m : moves) {
        if (m.regenerate) {
            continue;
        }
        if (!s.empty()) {
            s += ',';
        }
        s += std::to_string(m.tick);
        s += '.';
        s += std::to_string(m.person);
        s += '.';
        s += std::to_string(m.bubble);
    }
    return s;
}

std::string sessionExperimentText(unsigned seed, const std::vector<ScenarioEvent> &moves, int ticks)
{
    int from = 0;
    for (const ScenarioEvent &m : moves) {
        ticks = std::max(ticks, m.tick);
    }
    if (!moves.empty()) {
        from = moves.front().tick;
    }
    ticks = std::max(ticks, 1);
    std::string s = "# A Quorvel session: the people of seed " + std::to_string(seed) +
                    " and the moves made on them.\n"
                    "# \"session\" makes the moves, \"control\" runs the same seeds without them.\n"
                    "# For a study, widen the seeds (seeds = \"1-100\") and run: quorvel-lab run THIS_FILE\n";
    s += "seeds = \"" + std::to_string(seed) + "\"\n";
    s += "ticks = " + std::to_string(ticks) + "\n";
    s += "every = 10\n";
    s += "out = \"quorvel-session-" + std::to_string(seed) + "\"\n";
    s += "\n[[condition]]\nname = \"control\"\n";
    s += "\n[[condition]]\nname = \"session\"\n";
    for (const ScenarioEvent &m : moves) {
        s += "[[condition.intervention]]\ntick = " + std::to_string(m.tick) + "\n";
        if (m.regenerate) {
            s += "regenerate = true\n";
        } else {
            s += "move = { person = " + std::to_string(m.person) + ", bubble = " + std::to_string(m.bubble) + " }\n";
        }
    }
    s += "\n[analysis]\ncontrol = \"control\"\nfrom = " + std::to_string(from) + "\n";
    return s;
}

std::string shortestFloatText(float value)
{
    if (std::isnan(value) || std::isinf(value)) {
        return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    // The fewest significant digits that read back to the value, correctly rounded.
    char text[32];
    for (int precision = 0; precision < 9; precision++) {
        snprintf(text, sizeof text, "%.*e", precision, (double)value);
        if (strtof(text, nullptr) == value) {
            break;
        }
    }
    std::string s = text;
    std::string sign = s[0] == '-' ? "-" : "";
    s.erase(0, sign.size());
    size_t e = s.find('e');
    int exponent = atoi(s.c_str() + e + 1);
    std::string digits = s.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int n = (int)digits.size();
    int magnitude = exponent < 0 ? -exponent : exponent;
    std::string scientific = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" +
                             (exponent < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    std::string plain;
    if (exponent < 0) {
        plain = "0." + std::string((size_t)(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= n) {
        // A whole number: its exact digits, not the shortest padded with zeros.
        snprintf(text, sizeof text, "%.0f", (double)(value < 0 ? -value : value));
        plain = text;
    } else {
        plain = digits.substr(0, (size_t)exponent + 1) + "." + digits.substr((size_t)exponent + 1);
    }
    // The shorter of the two, the plain one among equals, as to_chars chooses.
    return sign + (plain.size() <= scientific.size() ? plain : scientific);
}

// ---- a small reader of experiment files ----
//
// Enough TOML for what the lab's files hold: comments, [tables] and
// [[arrays of tables]], bare and quoted keys, strings, integers, floats,
// booleans, arrays and inline tables. Values it does not need are read and
// passed over.

namespace {

enum { MAX_DEPTH = 64, MAX_FILE_BYTES = 1 << 20 };

struct Value {
    enum Kind { INTEGER, FLOAT, STRING, BOOLEAN, ARRAY, TABLE } kind = INTEGER;
    long long integer = 0;
    double number = 0;
    std::string text;
    bool flag = false;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    int line = 0;

    bool isNumber() const { return kind == INTEGER || kind == FLOAT; }
    double asNumber() const { return kind == INTEGER ? (double)integer : number; }
    const Value *member(const std::string &key) const
    {
        for (const auto &m : members) {
            if (m.first == key) {
                return &m.second;
            }
        }
        return nullptr;
    }
};

struct Reader {
    const std::string &text;
    std::string name;
    size_t at = 0;
    int line = 1;
    std::string *message;

    bool fail(int where, const std::string &what)
    {
        *message = name + ":" + std::to_string(where) + ": " + what;
        return false;
    }
    bool done() const { return at >= text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }

    // Blanks, and with `lines` also line ends and comments.
    void skip(bool lines)
    {
        while (!done()) {
            char c = text[at];
            if (c == ' ' || c == '\t' || c == '\r') {
                at++;
            } else if (c == '#') {
                while (!done() && text[at] != '\n') {
                    at++;
                }
            } else if (lines && c == '\n') {
                at++;
                line++;
            } else {
                break;
            }
        }
    }

    bool key(std::string *out)
    {
        skip(false);
        if (peek() == '"') {
            Value v;
            if (!string(&v)) {
                return false;
            }
            *out = v.text;
            return true;
        }
        size_t start = at;
        while (!done() && (isalnum((unsigned char)text[at]) || text[at] == '_' || text[at] == '-')) {
            at++;
        }
        if (at == start) {
            return fail(line, "expected a key");
        }
        *out = text.substr(start, at - start);
        return true;
    }

    // A dotted key, as its parts.
    bool keyPath(std::vector<std::string> *parts)
    {
        for (;;) {
            std::string part;
            if (!key(&part)) {
                return false;
            }
            parts->push_back(part);
            skip(false);
            if (peek() != '.') {
                return true;
            }
            at++;
        }
    }

    bool string(Value *v)
    {
        v->kind = Value::STRING;
        v->line = line;
        char quote = text[at++];
        for (;;) {
            if (done() || text[at] == '\n') {
                return fail(v->line, "a string is not closed on its line");
            }
            char c = text[at++];
            if (c == quote) {
                return true;
            }
            if (c == '\\' && quote == '"') {
                char e = peek();
                at++;
                switch (e) {
                case '"': v->text += '"'; break;
                case '\\': v->text += '\\'; break;
                case 'n': v->text += '\n'; break;
                case 't': v->text += '\t'; break;
                default: return fail(line, "an escape this reader does not take");
                }
                continue;
            }
            v->text += c;
        }
    }

    bool value(Value *v, int depth)
    {
        if (depth > MAX_DEPTH) {
            return fail(line, "values nested deeper than " + std::to_string((int)MAX_DEPTH));
        }
        skip(false);
        v->line = line;
        char c = peek();
        if (c == '"' || c == '\'') {
            return string(v);
        }
        if (c == '[') {
            v->kind = Value::ARRAY;
            at++;
            for (;;) {
                skip(true);
                if (peek() == ']') {
                    at++;
                    return true;
                }
                Value item;
                if (!value(&item, depth + 1)) {
                    return false;
                }
                v->items.push_back(item);
                skip(true);
                if (peek() == ',') {
                    at++;
                } else if (peek() != ']') {
                    return fail(line, "expected ',' or ']' in a list");
                }
            }
        }
        if (c == '{') {
            v->kind = Value::TABLE;
            at++;
            skip(false);
            if (peek() == '}') {
                at++;
                return true;
            }
            for (;;) {
                std::string k;
                if (!key(&k)) {
                    return false;
                }
                skip(false);
                if (peek() != '=') {
                    return fail(line, "expected '=' after " + k);
                }
                at++;
                Value member;
                if (!value(&member, depth + 1)) {
                    return false;
                }
                v->members.push_back({k, member});
                skip(false);
                if (peek() == ',') {
                    at++;
                } else if (peek() == '}') {
                    at++;
                    return true;
                } else {
                    return fail(line, "expected ',' or '}' in an inline table");
                }
            }
        }
        size_t start = at;
        while (!done() && strchr(",]}\n#\r \t", text[at]) == nullptr) {
            at++;
        }
        std::string word = text.substr(start, at - start);
        if (word == "true" || word == "false") {
            v->kind = Value::BOOLEAN;
            v->flag = word == "true";
            return true;
        }
        std::string digits;
        for (char d : word) {
            if (d != '_') {
                digits += d;
            }
        }
        if (digits.empty()) {
            return fail(line, "expected a value");
        }
        errno = 0;
        char *end = nullptr;
        bool whole = digits.find_first_of(".eEin") == std::string::npos;
        if (whole) {
            v->kind = Value::INTEGER;
            v->integer = strtoll(digits.c_str(), &end, 10);
        } else {
            v->kind = Value::FLOAT;
            v->number = strtod(digits.c_str(), &end);
        }
        if (end == nullptr || *end != '\0' || errno == ERANGE) {
            return fail(line, "'" + word.substr(0, 40) + "' is not a value this reader takes");
        }
        return true;
    }
};

struct Parameter {
    const char *key;
    bool band;
    float TickParameters::*low;
    float TickParameters::*high;
    float TickParameters::*single;
    double TickParameters::*wide;
    TickParameterLimit limit;
};

Parameter one(const char *key, float TickParameters::*member, TickParameterLimit limit)
{
    return Parameter{key, false, nullptr, nullptr, member, nullptr, limit};
}
Parameter one(const char *key, double TickParameters::*member, TickParameterLimit limit)
{
    return Parameter{key, false, nullptr, nullptr, nullptr, member, limit};
}

#define SCENARIO_BAND(key, low, high, lowDefault, highDefault, unit, meaning) \
    Parameter{#key, true, &TickParameters::low, &TickParameters::high, nullptr, nullptr, LIMIT_ANY},
#define SCENARIO_ONE(key, type, member, value, limit, unit, meaning) one(#key, &TickParameters::member, limit),
const Parameter PARAMETER_TABLE[] = {TICK_PARAMETERS(SCENARIO_BAND, SCENARIO_ONE)};
#undef SCENARIO_BAND
#undef SCENARIO_ONE

const Parameter *findParameter(const std::string &key)
{
    for (const Parameter &p : PARAMETER_TABLE) {
        if (key == p.key) {
            return &p;
        }
    }
    return nullptr;
}

bool limitHolds(TickParameterLimit limit, double held)
{
    switch (limit) {
    case LIMIT_NOT_NEGATIVE: return held >= 0;
    case LIMIT_ABOVE_ZERO: return held > 0;
    case LIMIT_UNIT: return held >= 0 && held <= 1;
    default: return true;
    }
}

struct Block {
    std::string name = "default";
    std::vector<std::pair<std::string, Value>> parameters;
    std::vector<ScenarioEvent> events;
};

struct Parts {
    std::vector<std::pair<std::string, Value>> common;
    std::vector<ScenarioEvent> everywhere;
    std::vector<Block> blocks;
    bool haveTicks = false;
    int ticks = 1000;
    bool haveSeeds = false;
    std::vector<unsigned> seedRanges;
};

bool readSeeds(Reader *r, const Value &v, std::vector<unsigned> *ranges)
{
    ranges->clear();
    auto add = [&](long long a, long long b) {
        if (a < 0 || b > UINT_MAX || a > b) {
            return false;
        }
        ranges->push_back((unsigned)a);
        ranges->push_back((unsigned)b);
        return true;
    };
    if (v.kind == Value::ARRAY) {
        for (const Value &item : v.items) {
            if (item.kind != Value::INTEGER || !add(item.integer, item.integer)) {
                return r->fail(v.line, "'seeds' must list seeds 0 to 4294967295");
            }
        }
    } else if (v.kind == Value::STRING) {
        const char *p = v.text.c_str();
        long long a = 0;
        long long b = 0;
        bool read = readWhole(&p, 0, UINT_MAX, &a);
        if (read && *p == '-') {
            p++;
            read = readWhole(&p, 0, UINT_MAX, &b) && *p == '\0' && add(a, b);
        } else {
            while (read) {
                if (!add(a, a)) {
                    read = false;
                } else if (*p == '\0') {
                    break;
                } else if (*p == ',') {
                    p++;
                    read = readWhole(&p, 0, UINT_MAX, &a);
                } else {
                    read = false;
                }
            }
        }
        if (!read) {
            return r->fail(v.line, "'seeds' must be \"A-B\" (A not above B) or \"A,B,C\"");
        }
    } else if (v.kind == Value::INTEGER) {
        if (!add(v.integer, v.integer)) {
            return r->fail(v.line, "'seeds' must be a seed 0 to 4294967295");
        }
    } else {
        return r->fail(v.line, "'seeds' must be \"A-B\", \"A,B,C\" or a list");
    }
    if (ranges->empty()) {
        return r->fail(v.line, "'seeds' names no seed");
    }
    return true;
}

bool readEvent(Reader *r, const std::vector<std::pair<std::string, Value>> &table, int line,
               std::vector<ScenarioEvent> *events)
{
    ScenarioEvent e{-1, false, -1, -1};
    bool any = false;
    for (const auto &[k, v] : table) {
        if (k == "tick") {
            if (v.kind != Value::INTEGER || v.integer < 0 || v.integer > INT_MAX) {
                return r->fail(v.line, "'tick' must be a whole number of ticks, 0 or more");
            }
            e.tick = (int)v.integer;
        } else if (k == "regenerate") {
            if (v.kind != Value::BOOLEAN || !v.flag) {
                return r->fail(v.line, "'regenerate' must be true");
            }
            e.regenerate = true;
            any = true;
        } else if (k == "move") {
            const Value *person = v.kind == Value::TABLE ? v.member("person") : nullptr;
            const Value *bubble = v.kind == Value::TABLE ? v.member("bubble") : nullptr;
            if (person == nullptr || bubble == nullptr) {
                return r->fail(v.line, "'move' must be { person = P, bubble = B }");
            }
            if (person->kind != Value::INTEGER || bubble->kind != Value::INTEGER) {
                return r->fail(v.line, "the window replays moves of a numbered person into a numbered bubble; "
                                       "a person or bubble chosen while the run goes needs quorvel-lab");
            }
            if (person->integer < 0 || person->integer >= PEOPLE_COUNT) {
                return r->fail(person->line, "no person " + std::to_string(person->integer) + " (people are 0-" +
                                                 std::to_string((int)PEOPLE_COUNT - 1) + ")");
            }
            if (bubble->integer < 0 || bubble->integer >= BUBBLE_COUNT) {
                return r->fail(bubble->line, "no bubble " + std::to_string(bubble->integer) + " (bubbles are 0-" +
                                                 std::to_string((int)BUBBLE_COUNT - 1) + ")");
            }
            e.person = (int)person->integer;
            e.bubble = (int)bubble->integer;
            any = true;
        } else {
            return r->fail(v.line, "unknown key '" + k.substr(0, 40) + "' in an intervention (tick, move, regenerate)");
        }
    }
    if (e.tick < 0 || !any) {
        return r->fail(line, "an intervention needs 'tick' and one of 'move' or 'regenerate'");
    }
    events->push_back(e);
    return true;
}

bool applyParameters(Reader *r, const std::vector<std::pair<std::string, Value>> &values, TickParameters *parameters)
{
    for (const auto &[k, v] : values) {
        const Parameter *p = findParameter(k);
        if (p == nullptr) {
            return r->fail(v.line, "unknown parameter '" + k.substr(0, 40) + "'");
        }
        if (p->band) {
            if (v.kind != Value::ARRAY || v.items.size() != 2 || !v.items[0].isNumber() || !v.items[1].isNumber()) {
                return r->fail(v.line, "'" + k + "' must be a band [low, high] of two numbers");
            }
            float low = (float)v.items[0].asNumber();
            float high = (float)v.items[1].asNumber();
            if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
                return r->fail(v.line, "'" + k + "' must be two finite numbers, the low end first");
            }
            parameters->*(p->low) = low;
            parameters->*(p->high) = high;
            continue;
        }
        if (!v.isNumber()) {
            return r->fail(v.line, "'" + k + "' must be a number");
        }
        double held = p->single != nullptr ? (double)(float)v.asNumber() : v.asNumber();
        if (!std::isfinite(held) || !limitHolds(p->limit, held)) {
            return r->fail(v.line, "'" + k + "' is out of its range (see docs/lab.md)");
        }
        if (p->single != nullptr) {
            parameters->*(p->single) = (float)held;
        } else {
            parameters->*(p->wide) = held;
        }
    }
    return true;
}

// What a [[condition]] or [[condition.intervention]] key sets.
bool readConditionKey(Reader *r, Block *block, const std::string &k, const Value &v)
{
    if (k == "name") {
        if (v.kind != Value::STRING || v.text.empty()) {
            return r->fail(v.line, "'name' must be a name in quotes");
        }
        block->name = v.text;
    } else if (k == "parameters") {
        if (v.kind != Value::TABLE) {
            return r->fail(v.line, "'parameters' must be a table of parameters");
        }
        block->parameters.insert(block->parameters.end(), v.members.begin(), v.members.end());
    } else {
        return r->fail(v.line, "unknown key '" + k.substr(0, 40) + "' in a [[condition]]");
    }
    return true;
}

}  // namespace

bool readReplayText(const std::string &text, const std::string &name, ReplayFile *file, std::string *message)
{
    if (text.size() > MAX_FILE_BYTES) {
        *message = name + ": larger than 1 MB; not an experiment file";
        return false;
    }
    Reader r{text, name, 0, 1, message};
    Parts parts;
    // Where the keys that follow go: the top, a condition, an intervention, or a table passed over.
    enum Section { TOP, PARAMETERS, CONDITION, CONDITION_INTERVENTION, INTERVENTION, IGNORED } section = TOP;
    std::vector<std::pair<std::string, Value>> pending;  // an intervention's keys
    int pendingLine = 0;
    auto flush = [&]() {
        if (section != CONDITION_INTERVENTION && section != INTERVENTION) {
            return true;
        }
        std::vector<ScenarioEvent> *events =
            section == INTERVENTION ? &parts.everywhere : &parts.blocks.back().events;
        bool ok = readEvent(&r, pending, pendingLine, events);
        pending.clear();
        return ok;
    };

    for (;;) {
        r.skip(true);
        if (r.done()) {
            break;
        }
        if (r.peek() == '[') {
            if (!flush()) {
                return false;
            }
            int headerLine = r.line;
            bool array = r.at + 1 < text.size() && text[r.at + 1] == '[';
            r.at += array ? 2 : 1;
            std::vector<std::string> path;
            if (!r.keyPath(&path)) {
                return false;
            }
            r.skip(false);
            if (text.compare(r.at, array ? 2 : 1, array ? "]]" : "]") != 0) {
                return r.fail(headerLine, "a table's name is not closed");
            }
            r.at += array ? 2 : 1;
            std::string header;
            for (const std::string &p : path) {
                header += (header.empty() ? "" : ".") + p;
            }
            pendingLine = headerLine;
            if (array && header == "condition") {
                parts.blocks.push_back(Block{});
                parts.blocks.back().name = "";
                section = CONDITION;
            } else if (array && header == "condition.intervention") {
                if (parts.blocks.empty()) {
                    return r.fail(headerLine, "[[condition.intervention]] before any [[condition]]");
                }
                section = CONDITION_INTERVENTION;
            } else if (array && header == "intervention") {
                section = INTERVENTION;
            } else if (!array && (header == "sweep" || header == "sample")) {
                return r.fail(headerLine, "[" + header +
                                              "] makes its conditions when the lab runs it; run the experiment with "
                                              "quorvel-lab and replay its results folder");
            } else if (!array && header == "analysis") {
                section = IGNORED;
            } else if (!array && header == "parameters") {
                section = PARAMETERS;
            } else {
                return r.fail(headerLine, "unknown table [" + header.substr(0, 40) + "]");
            }
            continue;
        }
        std::vector<std::string> path;
        if (!r.keyPath(&path)) {
            return false;
        }
        r.skip(false);
        if (r.peek() != '=') {
            return r.fail(r.line, "expected '=' after a key");
        }
        r.at++;
        Value v;
        if (!r.value(&v, 0)) {
            return false;
        }
        r.skip(false);
        if (!r.done() && r.peek() != '\n') {
            return r.fail(r.line, "more after a value on its line");
        }
        // Dotted keys a.b = v read as { a = { b = v } } one level deep, as the lab's files use them.
        std::string k = path[0];
        if (path.size() > 1) {
            Value inner = v;
            for (size_t i = path.size() - 1; i >= 1; i--) {
                Value table;
                table.kind = Value::TABLE;
                table.line = v.line;
                table.members.push_back({path[i], inner});
                inner = table;
            }
            v = inner;
        }
        switch (section) {
        case IGNORED:
            break;
        case INTERVENTION:
        case CONDITION_INTERVENTION:
            pending.push_back({k, v});
            break;
        case CONDITION:
            if (!readConditionKey(&r, &parts.blocks.back(), k, v)) {
                return false;
            }
            break;
        case PARAMETERS:
            parts.common.push_back({k, v});
            break;
        case TOP:
            if (k == "seeds") {
                if (!readSeeds(&r, v, &parts.seedRanges)) {
                    return false;
                }
                parts.haveSeeds = true;
            } else if (k == "ticks") {
                if (v.kind != Value::INTEGER || v.integer < 1 || v.integer > INT_MAX) {
                    return r.fail(v.line, "'ticks' must be a whole number, 1 or more");
                }
                parts.ticks = (int)v.integer;
            } else if (k == "parameters") {
                if (v.kind != Value::TABLE) {
                    return r.fail(v.line, "'parameters' must be a table of parameters");
                }
                parts.common.insert(parts.common.end(), v.members.begin(), v.members.end());
            } else if (k == "sweep" || k == "sample") {
                return r.fail(v.line, "'" + k + "' makes its conditions when the lab runs it; run the experiment "
                                                "with quorvel-lab and replay its results folder");
            } else if (k != "every" && k != "record_people" && k != "out" && k != "tables" && k != "compress" &&
                       k != "analysis") {
                return r.fail(v.line, "unknown key '" + k.substr(0, 40) + "'");
            }
            break;
        }
    }
    if (!flush()) {
        return false;
    }

    file->seedRanges = parts.haveSeeds ? parts.seedRanges : std::vector<unsigned>{1, 10};
    file->ticks = parts.ticks;
    file->conditions.clear();
    if (parts.blocks.empty()) {
        parts.blocks.push_back(Block{});
    }
    for (Block &b : parts.blocks) {
        if (b.name.empty()) {
            return r.fail(1, "a [[condition]] has no name");
        }
        for (const ReplayCondition &c : file->conditions) {
            if (c.name == b.name) {
                return r.fail(1, "two conditions are named \"" + b.name.substr(0, 40) + "\"");
            }
        }
        ReplayCondition c;
        c.name = b.name;
        c.parameters = defaultTickParameters;
        if (!applyParameters(&r, parts.common, &c.parameters) || !applyParameters(&r, b.parameters, &c.parameters)) {
            return false;
        }
        // Everyone's interventions before a condition's own at the same tick.
        c.events = parts.everywhere;
        c.events.insert(c.events.end(), b.events.begin(), b.events.end());
        std::stable_sort(c.events.begin(), c.events.end(),
                         [](const ScenarioEvent &a, const ScenarioEvent &b) { return a.tick < b.tick; });
        if (!c.events.empty() && c.events.back().tick > file->ticks) {
            return r.fail(1, "condition \"" + c.name.substr(0, 40) + "\" intervenes at tick " +
                                 std::to_string(c.events.back().tick) + ", after the last tick (" +
                                 std::to_string(file->ticks) + ")");
        }
        file->conditions.push_back(c);
    }
    return true;
}

static bool readSmallFile(const std::string &path, std::string *text, std::string *message)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *message = path + ": " + strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    text->clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        text->append(buffer, n);
        if (text->size() > MAX_FILE_BYTES) {
            fclose(f);
            *message = path + ": larger than 1 MB; not an experiment file";
            return false;
        }
    }
    bool failed = ferror(f) != 0;
    int readError = errno;
    fclose(f);
    if (failed) {
        *message = path + ": " + strerror(readError);
        return false;
    }
    return true;
}

bool readReplayPath(const std::string &path, ReplayFile *file, std::string *message)
{
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        *message = path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(s.st_mode)) {
        std::string text;
        return readSmallFile(path, &text, message) && readReplayText(text, path, file, message);
    }
    // A results folder: the experiment as it ran, every condition spelled out
    // (runs/pruned once the runs are pruned).
    for (const char *inside : {"/runs/plan.toml", "/runs/pruned"}) {
        std::string plan = path + inside;
        if (stat(plan.c_str(), &s) == 0) {
            std::string text;
            return readSmallFile(plan, &text, message) && readReplayText(text, plan, file, message);
        }
    }
    *message = path + ": a folder without runs/plan.toml; not a quorvel-lab results folder";
    return false;
}

bool chooseReplayRun(const ReplayFile &file, const std::string &condition, bool haveSeed, unsigned seed,
                     const ReplayCondition **chosen, unsigned *chosenSeed, std::string *message)
{
    *chosen = nullptr;
    if (condition.empty()) {
        for (const ReplayCondition &c : file.conditions) {
            if (!c.events.empty()) {
                *chosen = &c;
                break;
            }
        }
        if (*chosen == nullptr) {
            *chosen = &file.conditions.front();
        }
    } else {
        std::string names;
        for (const ReplayCondition &c : file.conditions) {
            if (c.name == condition) {
                *chosen = &c;
            }
            names += (names.empty() ? "" : ", ") + c.name;
        }
        if (*chosen == nullptr) {
            if (names.size() > 200) {
                names = names.substr(0, 200) + "...";
            }
            *message = "no condition \"" + condition.substr(0, 80) + "\" (there are: " + names + ")";
            return false;
        }
    }
    if (!haveSeed) {
        *chosenSeed = file.seedRanges[0];
        return true;
    }
    for (size_t i = 0; i + 1 < file.seedRanges.size(); i += 2) {
        if (seed >= file.seedRanges[i] && seed <= file.seedRanges[i + 1]) {
            *chosenSeed = seed;
            return true;
        }
    }
    *message = "no seed " + std::to_string(seed) + " in the experiment's seeds";
    return false;
}
