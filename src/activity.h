/*
 * Declares the twelve activities, a table scoring each activity against each personality trait,
 * and a lookup from an activity to its name.
 */
#ifndef QUORVEL_ACTIVITY_H
#define QUORVEL_ACTIVITY_H

#include "personality.h"

// Must equal the number of Activity enumerators below, because it sizes the rows of
// ActivityPersonalityFactors.
enum { ACTIVITY_COUNT = 12 };

enum Activity : int {
    ACTIVITY_FISHING,
    ACTIVITY_VIDEO_GAMES,
    ACTIVITY_COOKING,
    ACTIVITY_BASKETBALL,
    ACTIVITY_SHOPPING,
    ACTIVITY_HIKING,
    ACTIVITY_PARTYING,
    ACTIVITY_MUSHROOMS,
    ACTIVITY_READING,
    ACTIVITY_MUSIC,
    ACTIVITY_WOODWORKING,
    ACTIVITY_ANIME,
};

// Personality profile of each activity: rows by Activity, columns by Personality.
extern const float ActivityPersonalityFactors[ACTIVITY_COUNT][PERSONALITY_COUNT];

const char *ActivityToString(Activity activity);

#endif
