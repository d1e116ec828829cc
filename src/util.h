// Random numbers and small numeric helpers the simulation rests on.
#ifndef QUORVEL_UTIL_H
#define QUORVEL_UTIL_H

// One generator on every platform: the same draws as glibc's rand() after
// srand(seed), 0 ... RANDOM_DRAW_MAX.
#define RANDOM_DRAW_MAX 2147483647
void SetRandomSeed(unsigned int seed);
int GetRandomDraw(void);
void RandomizeSeed(void);
float GetRandomFloat(float min, float max);
int weightedRandomInt(float *weights, int count);
float clampValue(float value, float low, float high);
float remapf(float value, float inLow, float inHigh, float outLow, float outHigh);
int descendingComp(const void *a, const void *b);

// A generator of its own, apart from the simulation's: the same sequence
// from the same seed, without touching the simulation's draws.
struct RandomGenerator {
    unsigned int state[31];
    int write;  // the word thirty-one back, replaced by the sum
    int read;   // the word three back
};
void seedGenerator(RandomGenerator *generator, unsigned int seed);
float randomFloatFrom(RandomGenerator *generator, float min, float max);

// An assertion that stays in release builds: used where carrying on would
// read outside a table. Reports like the C library's assert, then aborts.
[[noreturn]] void failAssertion(const char *expression, const char *file, int line, const char *function);
#define alwaysAssert(expr) ((expr) ? (void)0 : failAssertion(#expr, __FILE__, __LINE__, __func__))

#endif
