/*
 * Builds PARAMETER_KEYS from the TICK_PARAMETERS list, one entry per key, each holding pointers to
 * members of TickParameters. A band key points at a low and a high float; a one-number key points
 * at a float or at a double. Lookups, limit checks, value text and the Markdown table all index
 * this array. The "number" functions flatten it so that a band takes two consecutive numbers.
 * These numbers line up with conditions.csv's columns, skipping its first column.
 */
#include "lab/parameters.h"

#include "lab/tables.h"

#include <cmath>

namespace {

// The member's type tells a float from a double.
constexpr ParameterKey oneKey(const char *key, float TickParameters::*member, TickParameterLimit limit,
                              const char *unit, const char *meaning)
{
    // Overload resolution on the member pointer's type picks PARAMETER_FLOAT or PARAMETER_DOUBLE,
    // and sets only the matching pointer.
    return {key, PARAMETER_FLOAT, member, nullptr, nullptr, limit, unit, meaning};
}

constexpr ParameterKey oneKey(const char *key, double TickParameters::*member, TickParameterLimit limit,
                              const char *unit, const char *meaning)
{
    return {key, PARAMETER_DOUBLE, nullptr, nullptr, member, limit, unit, meaning};
}

}  // namespace

// Each list entry expands to one initializer followed by a comma; the band's default values are
// not used here.
#define PARAMETER_BAND_KEY(key, low, high, lowDefault, highDefault, unit, meaning) \
    {#key, PARAMETER_BAND, &TickParameters::low, &TickParameters::high, nullptr, LIMIT_ANY, unit, meaning},
#define PARAMETER_ONE_KEY(key, type, member, value, limit, unit, meaning) \
    oneKey(#key, &TickParameters::member, limit, unit, meaning),
const ParameterKey PARAMETER_KEYS[PARAMETER_KEY_COUNT] = {TICK_PARAMETERS(PARAMETER_BAND_KEY, PARAMETER_ONE_KEY)};
#undef PARAMETER_BAND_KEY
#undef PARAMETER_ONE_KEY

// An exact match that is case-sensitive; -1 when no key matches.
int parameterIndex(const std::string &key)
{
    for (int i = 0; i < PARAMETER_KEY_COUNT; i++) {
        if (key == PARAMETER_KEYS[i].key) {
            return i;
        }
    }
    return -1;
}

std::string parameterKeyList(void)
{
    std::string s;
    for (int k = 0; k < PARAMETER_KEY_COUNT; k++) {
        s += std::string(k ? ", " : "") + PARAMETER_KEYS[k].key;
    }
    return s;
}

static const char *limitRefusal(TickParameterLimit limit)
{
    switch (limit) {
    case LIMIT_NOT_NEGATIVE:
        return "must not be negative";
    case LIMIT_ABOVE_ZERO:
        return "must be above 0";
    case LIMIT_UNIT:
        return "must lie in [0, 1]";
    case LIMIT_ANY:
        break;
    }
    return NULL;
}

// NaN passes every test because every comparison with it is false, and LIMIT_ANY is never refused;
// finiteness is checked in parameterNumberRefusal. Example: under LIMIT_ABOVE_ZERO a value of 0 is
// refused, and under LIMIT_UNIT so is 1.5.
const char *parameterRefusal(int key, double held)
{
    TickParameterLimit limit = PARAMETER_KEYS[key].limit;
    bool refused = (limit == LIMIT_NOT_NEGATIVE && held < 0) || (limit == LIMIT_ABOVE_ZERO && held <= 0) ||
                   (limit == LIMIT_UNIT && (held < 0 || held > 1));
    return refused ? limitRefusal(limit) : NULL;
}

std::string parameterValueText(const TickParameters &parameters, int key, const char *bandSeparator)
{
    const ParameterKey &p = PARAMETER_KEYS[key];
    std::string s;
    // Floats and bands are read through `low`, doubles through `wide`; a band also gets its high
    // end after the separator.
    if (p.kind == PARAMETER_DOUBLE) {
        appendDouble(&s, parameters.*p.wide);
    } else {
        appendFloat(&s, parameters.*p.low);
        if (p.kind == PARAMETER_BAND) {
            s += bandSeparator;
            appendFloat(&s, parameters.*p.high);
        }
    }
    return s;
}

const char *parameterTypeText(int key)
{
    return PARAMETER_KEYS[key].kind == PARAMETER_DOUBLE ? "float (double)" : "float";
}

static const char *limitText(const ParameterKey &p)
{
    switch (p.limit) {
    case LIMIT_NOT_NEGATIVE:
        return "0 or above";
    case LIMIT_ABOVE_ZERO:
        return "above 0";
    case LIMIT_UNIT:
        return "[0, 1]";
    case LIMIT_ANY:
        break;
    }
    // For a band this only describes the ordering rule; no check here enforces it.
    return p.kind == PARAMETER_BAND ? "low end not above high end" : "any";
}

std::string parametersMarkdown(void)
{
    std::string s = "| key | type | default | allowed (finite) | what it is |\n|---|---|---|---|---|\n";
    for (int k = 0; k < PARAMETER_KEY_COUNT; k++) {
        const ParameterKey &p = PARAMETER_KEYS[k];
        bool band = p.kind == PARAMETER_BAND;
        std::string value = parameterValueText(defaultTickParameters, k, ", ");
        s += std::string("| `") + p.key + "` | " + parameterTypeText(k) + " | `" + (band ? "[" + value + "]" : value) +
             "` | " + limitText(p) + " | " + p.meaning + " |\n";
    }
    return s;
}

// The numbers a condition is made of, one per column of conditions.csv: a
// band's ends count as two. A design explores them one by one.
static int numberKey(int number, bool *high)
{
    // Walks the keys adding each one's width. Example: if key 0 is a band and key 1 is a float,
    // numbers 0 and 1 map to key 0 (1 with *high set) and number 2 maps to key 1; past the end it
    // gives -1.
    int n = 0;
    for (int k = 0; k < PARAMETER_KEY_COUNT; k++) {
        int width = PARAMETER_KEYS[k].kind == PARAMETER_BAND ? 2 : 1;
        if (number < n + width) {
            *high = number - n == 1;
            return k;
        }
        n += width;
    }
    return -1;
}

int parameterNumberCount(void)
{
    // Leaves out two of the conditions table's columns; parameterNumberName reads from columns[1],
    // so the first column is one of them.
    return tableSchema(TABLE_CONDITIONS).count - 2;
}

const char *parameterNumberName(int number)
{
    return tableSchema(TABLE_CONDITIONS).columns[1 + number].name;
}

int parameterNumberByName(const std::string &name)
{
    for (int n = 0; n < parameterNumberCount(); n++) {
        if (name == parameterNumberName(n)) {
            return n;
        }
    }
    return -1;
}

// `number` must lie in [0, parameterNumberCount()).
const char *parameterNumberKey(int number)
{
    bool high = false;
    return PARAMETER_KEYS[numberKey(number, &high)].key;
}

void setParameterNumber(TickParameters *parameters, int number, double value)
{
    bool high = false;
    const ParameterKey &p = PARAMETER_KEYS[numberKey(number, &high)];
    if (p.kind == PARAMETER_DOUBLE) {
        parameters->*p.wide = value;
    } else {
        // Floats and band ends store the value narrowed to float.
        parameters->*(high ? p.high : p.low) = (float)value;
    }
}

double parameterNumber(const TickParameters &parameters, int number)
{
    bool high = false;
    const ParameterKey &p = PARAMETER_KEYS[numberKey(number, &high)];
    return p.kind == PARAMETER_DOUBLE ? parameters.*p.wide : (double)(parameters.*(high ? p.high : p.low));
}

const char *parameterNumberRefusal(int number, double value)
{
    bool high = false;
    int key = numberKey(number, &high);
    // Rounds through float exactly as setParameterNumber would store the value. Example: 1e39
    // becomes infinity and is refused as not finite, while 1.00000001 rounds to 1 and passes [0,
    // 1].
    double held = PARAMETER_KEYS[key].kind == PARAMETER_DOUBLE ? value : (double)(float)value;
    if (!std::isfinite(held)) {
        return "must be finite";
    }
    return parameterRefusal(key, held);
}
