#ifndef QUORVEL_PERSONALITY_H
#define QUORVEL_PERSONALITY_H

enum { PERSONALITY_COUNT = 5 };

enum Personality : int {
    PERSONALITY_AGREEABLENESS,
    PERSONALITY_EXTRAVERSION,
    PERSONALITY_OPENNESS,
    PERSONALITY_OUTDOORSYNESS,
    PERSONALITY_PHYSICALITY,
};

const char *PersonalityToString(Personality personality);

// 1 for identical profiles, 0 when every compared trait is 2 apart.
// Agreeableness takes no part: it acts on a person separately.
float calcPersonalitySimilarity(const float *a, const float *b);

#endif
