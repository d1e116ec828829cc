#include "util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Our own copy of the additive feedback generator behind glibc's rand(), so
// a seed means the same people on every platform (Windows' rand stops at
// 32767, the browser's is another generator altogether). Thirty-one words of
// state; each draw adds the word three back to the word thirty-one back,
// modulo 2^32, and hands out the sum without its low bit.
static RandomGenerator simulationGenerator;

static uint32_t nextRandomWord(RandomGenerator *g)
{
    uint32_t sum = g->state[g->write] + g->state[g->read];
    g->state[g->write] = sum;
    g->write = (g->write + 1) % 31;
    g->read = (g->read + 1) % 31;
    return sum;
}

void SetRandomSeed(unsigned int seed)
{
    seedGenerator(&simulationGenerator, seed);
}

void seedGenerator(RandomGenerator *g, unsigned int seed)
{
    // Seed 0 would leave the state all zeros; like glibc, it means seed 1.
    if (seed == 0) {
        seed = 1;
    }
    // The first word is the seed; the next thirty step the Park-Miller
    // generator (16807 x modulo 2^31 - 1) from it, the previous word read as
    // a signed 32-bit number and the remainder taken non-negative.
    g->state[0] = seed;
    for (int i = 1; i < 31; i++) {
        int64_t previous = (int32_t)g->state[i - 1];
        int64_t word = (16807 * previous) % 2147483647;
        if (word < 0) {
            word += 2147483647;
        }
        g->state[i] = (uint32_t)word;
    }
    // Words 31 to 33 repeat words 0 to 2, so the first sum adds word 3 to
    // word 0.
    g->write = 3;
    g->read = 0;
    // The first 310 sums are thrown away: together with the 34 seeding steps,
    // output starts at the 344th value of the sequence.
    for (int i = 0; i < 310; i++) {
        nextRandomWord(g);
    }
}

int GetRandomDraw(void)
{
    return (int)(nextRandomWord(&simulationGenerator) >> 1);
}

void RandomizeSeed(void)
{
    SetRandomSeed((unsigned int)time(NULL));
}

static float floatFromDraw(int draw, float min, float max)
{
    // Divided by 2^31, not the largest draw: the top draws round up to exactly 1.
    float q = (float)draw / 2147483648.0f;
    return q * (max - min) + min;
}

float GetRandomFloat(float min, float max)
{
    return floatFromDraw(GetRandomDraw(), min, max);
}

float randomFloatFrom(RandomGenerator *g, float min, float max)
{
    return floatFromDraw((int)(nextRandomWord(g) >> 1), min, max);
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
    return GetRandomDraw() % count;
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
