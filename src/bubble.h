#ifndef QUORVEL_BUBBLE_H
#define QUORVEL_BUBBLE_H

#include "activity.h"
#include "person.h"
#include "raylib.h"

enum { BUBBLE_COUNT = 4, BUBBLE_CAPACITY = 20 };

struct Bubble {
    Vector2 center;   // pixels
    float radius;     // pixels
    int id;           // equals the index in bubbles; also turns the ring
    int members[BUBBLE_CAPACITY];  // person ids, -1 for an empty slot
};

extern Bubble bubbles[BUBBLE_COUNT];

// Membership
Bubble *findBubbleOfPerson(Person *person);
int getBubblePopulation(Bubble *bubble);
// The share of the members whose strongest activity is the bubble's most common
// strongest activity (the lab's consensus); false for an empty bubble.
bool bubbleConsensus(const Bubble *bubble, float *consensus);
void addPersonToBubble(int bubbleIndex, int personId);
void removePersonFromAnyBubbleById(int personId);

// Ring placement, in bubble-relative coordinates
void updatePersonCoords(void);
int getNumIndexOfPersonInBubble(Person *person, Bubble *bubble);
Vector2 calculatePersonCoords(Person *person, Bubble *bubble, int index);

void initBubbles(void);

// Statistics over a bubble's members
int getNumPeopleWithActivityInBubble(Activity activity, Bubble *bubble);
float getAvgStrengthOfActivityInBubble(Activity activity, Bubble *bubble, bool includeZeros);
float getPersonalitySimilarityForBubble(Bubble *bubble);

// Scene drawing and hit testing, on the geometry laid out for this frame
void drawScene(Bubble *bubbleTable, Bubble *selectedBubble, Person *grabbedPerson, int selectedPersonId, bool dragging);
void drawPerson(float x, float y, float radius, int selectedPersonId, int personId);
Bubble *getBubbleAtPosition(Vector2 point);
Person *getPersonAtPosition(Vector2 point);

#endif
