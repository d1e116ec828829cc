// The numbers a tick is made of, each declared once here: the name a lab
// experiment gives it, its member(s) in TickParameters with their defaults, the
// values it may take and what it means. The struct, the lab's parser, its
// tables, its codebook and the table in docs/lab.md are all made from this list.
#ifndef QUORVEL_TICK_PARAMETERS_H
#define QUORVEL_TICK_PARAMETERS_H

// Values a one-number parameter may take; NaN and infinities never.
enum TickParameterLimit {
    LIMIT_ANY,
    LIMIT_NOT_NEGATIVE,
    LIMIT_ABOVE_ZERO,  // a divisor of 0 or below would make a weight infinite or negative
    LIMIT_UNIT,        // [0, 1], as strengths are
};

// BAND(key, lowMember, highMember, lowDefault, highDefault, unit, meaning): two
// floats, the ends of a range a similarity or share is mapped onto.
// ONE(key, type, member, default, limit, unit, meaning): one number, held as
// `type` (float or double, as the tick compares it).
// In this order: conditions.csv's columns, a band's ends as key_low, key_high.
// The defaults are floats and doubles as the tick uses them, so they round
// exactly as the constants did.
#define TICK_PARAMETERS(BAND, ONE)                                                                                      \
    BAND(activity_fit, activityFitLow, activityFitHigh, 0.7f, 1.2f, "factor",                                           \
         "band of the factor for how alike an activity is to the one just picked")                                    \
    BAND(person_fit, personFitLow, personFitHigh, 0.9f, 1.1f, "factor",                                                 \
         "band of the factor for how well an activity fits the person")                                               \
    BAND(peer_factor, peerFactorLow, peerFactorHigh, 0.7f, 1.3f, "factor",                                              \
         "band of the factor for the agreeableness-weighted share of the bubble that did it")                         \
    ONE(drop_below, double, dropBelow, 0.05, LIMIT_NOT_NEGATIVE, "strength", "strengths below this drop to 0")          \
    ONE(revival_strength, float, revivalStrength, 0.2f, LIMIT_UNIT, "strength", "what a dropped activity comes back at") \
    ONE(revival_exponent, double, revivalExponent, 1.5, LIMIT_ANY, "",                                                  \
        "chance of revival = ((share + personFit) / 2) ^ this")                                                       \
    ONE(repeat_divisor, float, repeatDivisor, 2.0f, LIMIT_ABOVE_ZERO, "",                                               \
        "last tick's pick weighs its strength divided by this")

#define TICK_PARAMETER_BAND_MEMBERS(key, low, high, lowDefault, highDefault, unit, meaning) \
    float low = lowDefault;                                                                 \
    float high = highDefault;
#define TICK_PARAMETER_ONE_MEMBER(key, type, member, value, limit, unit, meaning) type member = value;

// The program runs with the defaults; the lab may vary them.
struct TickParameters {
    TICK_PARAMETERS(TICK_PARAMETER_BAND_MEMBERS, TICK_PARAMETER_ONE_MEMBER)
};

#undef TICK_PARAMETER_BAND_MEMBERS
#undef TICK_PARAMETER_ONE_MEMBER

#endif
