#ifndef QUORVEL_PERSON_H
#define QUORVEL_PERSON_H

#include "activity.h"
#include "personality.h"
#include "raylib.h"
#include "tick_parameters.h"

enum { PEOPLE_COUNT = 20 };

struct Person {
    int id;                    // equals the index in people
    Vector2 position;          // relative to the bubble: rest place plus wobble
    Vector2 restPosition;      // place on the bubble's ring, relative
    float wobblePhaseX;
    float wobblePhaseY;
    Vector2 screenPosition;    // pixels
    float radius;              // pixels
    float personality[PERSONALITY_COUNT];
    float activityStrengths[ACTIVITY_COUNT];
};

extern Person people[PEOPLE_COUNT];
// The activity each person picked at the latest tick, by person id.
extern int activityChoices[PEOPLE_COUNT];

Person *getPersonById(int id);

void initPeople(void);
void fillRandomPersonality(float *personality);
void generateAndFillActivitiesFromPersonality(Person *person);
bool inTopNElements(float *sortedValues, int n, float x);

extern const TickParameters defaultTickParameters;

int pickActivity(bool halveCurrent, int currentActivity, Person person,
                 const TickParameters *parameters = &defaultTickParameters);
void reweightActivityStrengths(Person *person, int pickedActivity, int *pickCounts,
                               const TickParameters *parameters = &defaultTickParameters);

#endif
