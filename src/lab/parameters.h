// The tick's parameters as the lab names them, made from their one list in
// tick_parameters.h: keys, conditions.csv's columns, limits and what each means.
#ifndef QUORVEL_LAB_PARAMETERS_H
#define QUORVEL_LAB_PARAMETERS_H

#include "person.h"

#include <string>

enum ParameterKind { PARAMETER_BAND, PARAMETER_FLOAT, PARAMETER_DOUBLE };

struct ParameterKey {
    const char *key;  // as an experiment file names it
    ParameterKind kind;
    float TickParameters::*low;  // bands and floats
    float TickParameters::*high;
    double TickParameters::*wide;  // doubles
    TickParameterLimit limit;
    const char *unit;
    const char *meaning;
};

#define PARAMETER_COUNT_ONE(...) +1
enum { PARAMETER_KEY_COUNT = 0 TICK_PARAMETERS(PARAMETER_COUNT_ONE, PARAMETER_COUNT_ONE) };
#undef PARAMETER_COUNT_ONE

// In conditions.csv's column order.
extern const ParameterKey PARAMETER_KEYS[PARAMETER_KEY_COUNT];

int parameterIndex(const std::string &key);  // -1 for none
// "activity_fit, person_fit, ...": the keys in order, for messages.
std::string parameterKeyList(void);
// What is wrong with a value of a one-number parameter as the model holds it, or NULL.
const char *parameterRefusal(int key, double held);
// The value as the model holds it, in the shortest text that reads back to it.
std::string parameterValueText(const TickParameters &parameters, int key, const char *bandSeparator);
// The codebook's type of the parameter's column(s).
const char *parameterTypeText(int key);
// The table of keys, defaults, limits and meanings, in Markdown.
std::string parametersMarkdown(void);

// The model's numbers one by one, as conditions.csv's columns name them (a
// band's two ends are two numbers): what a design explores.
int parameterNumberCount(void);
const char *parameterNumberName(int number);
int parameterNumberByName(const std::string &name);  // -1 for none
const char *parameterNumberKey(int number);           // "peer_factor" for peer_factor_low
void setParameterNumber(TickParameters *parameters, int number, double value);
double parameterNumber(const TickParameters &parameters, int number);
// What is wrong with the value, or NULL.
const char *parameterNumberRefusal(int number, double value);

#endif
