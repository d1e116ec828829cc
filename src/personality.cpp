#include "personality.h"

#include "util.h"

#include <cmath>

static const char *const personalityNames[PERSONALITY_COUNT] = {
    "Agreeableness", "Extraversion", "Openness", "Outdoorsyness", "Physicality",
};

const char *PersonalityToString(Personality personality)
{
    if ((unsigned int)personality >= PERSONALITY_COUNT) {
        alwaysAssert(!"PersonalityToString: Invalid Personality");
    }
    return personalityNames[personality];
}

float calcPersonalitySimilarity(const float *a, const float *b)
{
    const float maxDistance = (float)sqrt(16.0);
    float sum = 0.0f;
    for (int k = 1; k < PERSONALITY_COUNT; k++) {
        float d = a[k] - b[k];
        // The square of a float is exact in double: the same value pow(d, 2) gives, sooner.
        float square = (float)((double)d * (double)d);
        sum = square + sum;
    }
    float distance = (float)(sqrt((double)sum) / (double)maxDistance);
    return (float)pow((double)(1.0f - distance), 1.5);
}
