#include "util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void RandomizeSeed(void)
{
    srand((unsigned int)time(NULL));
}

float GetRandomFloat(float min, float max)
{
    // Divided by 2^31, not RAND_MAX: the top draws round up to exactly 1.
    float q = (float)rand() / 2147483648.0f;
    return q * (max - min) + min;
}

int weightedRandomInt(float *weights, int count)
{
    float total = 0.0f;
    for (int i = 0; i < count; i++) {
        total = weights[i] + total;
    }
    float r = GetRandomFloat(0.0f, total);
    for (int i = 0; i < count; i++) {
        if (weights[i] > r) {
            return i;
        }
        r = r - weights[i];
    }
    // All weights zero, or rounding left r at or past the last weight.
    return rand() % count;
}

float clampValue(float value, float low, float high)
{
    if (low > value) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

float remapf(float value, float inLow, float inHigh, float outLow, float outHigh)
{
    return outLow + ((value - inLow) * (outHigh - outLow)) / (inHigh - inLow);
}

int descendingComp(const void *a, const void *b)
{
    int32_t patternA;
    int32_t patternB;
    memcpy(&patternA, a, sizeof patternA);
    memcpy(&patternB, b, sizeof patternB);
    // Wrapping subtraction: the same result as a plain one for the
    // non-negative floats we sort, and no overflow for anything else.
    return (int32_t)((uint32_t)patternB - (uint32_t)patternA);
}

void failAssertion(const char *expression, const char *file, int line, const char *function)
{
    fflush(stdout);
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expression);
    abort();
}
