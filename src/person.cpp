#include "person.h"

#include "util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Person people[PEOPLE_COUNT];
const TickParameters defaultTickParameters = {};
int activityChoices[PEOPLE_COUNT];

Person *getPersonById(int id)
{
    // Empty slots (-1) are most of every bubble: no person can bear such an id.
    if (id < 0 || id >= PEOPLE_COUNT) {
        return NULL;
    }
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        if (people[i].id == id) {
            return &people[i];
        }
    }
    return NULL;
}

void fillRandomPersonality(float *personality)
{
    for (int t = 0; t < PERSONALITY_COUNT; t++) {
        personality[t] = GetRandomFloat(-1.0f, 1.0f);
    }
}

bool inTopNElements(float *sortedValues, int n, float x)
{
    for (int i = 0; i < n; i++) {
        printf("%.2f : %.2f, ", (double)x, (double)sortedValues[i]);
        float difference = x - sortedValues[i];
        if (fabs((double)difference) < 0.001) {
            return true;
        }
    }
    return false;
}

void generateAndFillActivitiesFromPersonality(Person *person)
{
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        float similarity = calcPersonalitySimilarity(person->personality, ActivityPersonalityFactors[a]);
        if ((double)similarity > 0.4) {
            person->activityStrengths[a] = GetRandomFloat(0.1f, 0.4f);
        } else {
            person->activityStrengths[a] = 0.0f;
        }
    }

    float sorted[ACTIVITY_COUNT];
    memcpy(sorted, person->activityStrengths, sizeof sorted);
    qsort(sorted, ACTIVITY_COUNT, sizeof(float), descendingComp);

    // Keep the three strongest, and anything within a hair of them.
    for (int j = 0; j < ACTIVITY_COUNT; j++) {
        if (!inTopNElements(sorted, 3, person->activityStrengths[j])) {
            person->activityStrengths[j] = 0.0f;
        }
    }
}

void initPeople(void)
{
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        Person *person = &people[i];
        person->id = i;
        person->wobblePhaseX = GetRandomFloat(0.0f, 3.14f);
        person->wobblePhaseY = GetRandomFloat(0.0f, 3.14f);
        fillRandomPersonality(person->personality);
        generateAndFillActivitiesFromPersonality(person);
    }
}

// The fits below change only when a personality or the parameters do, yet a
// tick needs each of them for every person: work them out once and keep them,
// each by the same call on the same inputs as before.
struct ActivityFits {
    bool known;
    float low, high;  // the band they were worked out for
    float fit[ACTIVITY_COUNT][ACTIVITY_COUNT];
};

static const float *activityFitsToPicked(int pickedActivity, const TickParameters *k)
{
    static ActivityFits fits;
    if (!fits.known || memcmp(&fits.low, &k->activityFitLow, sizeof fits.low) != 0 ||
        memcmp(&fits.high, &k->activityFitHigh, sizeof fits.high) != 0) {
        for (int i = 0; i < ACTIVITY_COUNT; i++) {
            for (int c = 0; c < ACTIVITY_COUNT; c++) {
                float similarity = calcPersonalitySimilarity(ActivityPersonalityFactors[i], ActivityPersonalityFactors[c]);
                fits.fit[c][i] = remapf(similarity, 0.0f, 1.0f, k->activityFitLow, k->activityFitHigh);
            }
        }
        fits.low = k->activityFitLow;
        fits.high = k->activityFitHigh;
        fits.known = true;
    }
    return fits.fit[pickedActivity];
}

struct PersonFits {
    bool known;
    float personality[PERSONALITY_COUNT];  // the personality they were worked out for
    float low, high;                       // and the band
    float fit[ACTIVITY_COUNT];
    float agree;
};

static const PersonFits *personFits(const Person *person, const TickParameters *k)
{
    static PersonFits fits[PEOPLE_COUNT];
    static PersonFits uncached;
    bool cacheable = person->id >= 0 && person->id < PEOPLE_COUNT;
    PersonFits *entry = cacheable ? &fits[person->id] : &uncached;
    if (cacheable && entry->known && memcmp(entry->personality, person->personality, sizeof entry->personality) == 0 &&
        memcmp(&entry->low, &k->personFitLow, sizeof entry->low) == 0 &&
        memcmp(&entry->high, &k->personFitHigh, sizeof entry->high) == 0) {
        return entry;
    }
    for (int i = 0; i < ACTIVITY_COUNT; i++) {
        float similarity = calcPersonalitySimilarity(person->personality, ActivityPersonalityFactors[i]);
        entry->fit[i] = remapf(similarity, 0.0f, 1.0f, k->personFitLow, k->personFitHigh);
    }
    entry->agree = remapf(person->personality[PERSONALITY_AGREEABLENESS], -1.0f, 1.0f, 0.0f, 1.0f);
    memcpy(entry->personality, person->personality, sizeof entry->personality);
    entry->low = k->personFitLow;
    entry->high = k->personFitHigh;
    entry->known = cacheable;
    return entry;
}

int pickActivity(bool halveCurrent, int currentActivity, Person person, const TickParameters *parameters)
{
    float weights[ACTIVITY_COUNT];
    memcpy(weights, person.activityStrengths, sizeof weights);
    if (halveCurrent) {
        weights[currentActivity] = weights[currentActivity] / parameters->repeatDivisor;
    }
    return weightedRandomInt(weights, ACTIVITY_COUNT);
}

void reweightActivityStrengths(Person *person, int pickedActivity, int *pickCounts, const TickParameters *parameters)
{
    // A copy: the strengths written below could otherwise alias it, and every
    // parameter would be read again for each activity.
    const TickParameters k = *parameters;
    int total = 0;
    for (int i = 0; i < ACTIVITY_COUNT; i++) {
        total += pickCounts[i];
    }

    const float *activityFit = activityFitsToPicked(pickedActivity, &k);
    const PersonFits *fits = personFits(person, &k);
    float agree = fits->agree;
    for (int i = 0; i < ACTIVITY_COUNT; i++) {
        float s = person->activityStrengths[i];
        s = s * activityFit[i];

        float personFit = fits->fit[i];
        s = s * personFit;

        float share = ((float)pickCounts[i] * agree) / (float)total;
        float peerFactor = remapf(share, 0.0f, 1.0f, k.peerFactorLow, k.peerFactorHigh);
        s = s * peerFactor;

        s = clampValue(s, 0.0f, 1.0f);
        if ((double)s < k.dropBelow) {
            s = 0.0f;
        }

        // A dropped activity may come back when bubble-mates do it.
        if (s == 0.0f) {
            // The draw is always made; the chance only matters when someone did it.
            float r = GetRandomFloat(0.0f, 1.0f);
            if (share > 0.0f) {
                float chance = (float)pow((double)(share + personFit) / 2.0, k.revivalExponent);
                if (chance > r) {
                    s = k.revivalStrength;
                }
            }
        }

        person->activityStrengths[i] = s;
    }
}
