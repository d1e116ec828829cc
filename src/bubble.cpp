/*
 * Keeps the global table of bubbles, whose slots hold person ids or -1 for an empty slot. It moves
 * people between bubbles, places each member on a ring around its bubble, computes statistics over
 * members, and draws and hit-tests the scene. Every membership change calls updatePersonCoords,
 * which recomputes the ring point of every member of every bubble, because one arrival or
 * departure changes the ordinals of the others. initBubbles must run after people is filled, since
 * it copies the first ids from that array into the slots.
 */
#include "bubble.h"

#include "debug_text.h"

#include <cmath>
#include <cstdio>

// Indexed by bubble id: initBubbles sets bubbles[b].id = b, and the ring rotation in
// calculatePersonCoords relies on that id.
Bubble bubbles[BUBBLE_COUNT];

// Scans bubbles in index order and then slots in order, returning the first bubble that holds the
// person's id, or NULL when the person is in no bubble.
Bubble *findBubbleOfPerson(Person *person)
{
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            if (bubbles[b].members[s] == person->id) {
                return &bubbles[b];
            }
        }
    }
    return NULL;
}

// Counts only slots whose id resolves to a person through getPersonById, so an empty slot (-1) or
// an id with no person adds nothing.
int getBubblePopulation(Bubble *bubble)
{
    int count = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        if (getPersonById(bubble->members[s]) != NULL) {
            count++;
        }
    }
    return count;
}

// Precondition: bubbleIndex is 0 to BUBBLE_COUNT-1. The person takes the lowest empty slot, so
// they may land before existing members in ring order. On a full bubble nothing is added, and
// positions are still recomputed. The person's other bubbles and duplicates are not checked.
void addPersonToBubble(int bubbleIndex, int personId)
{
    Bubble *bubble = &bubbles[bubbleIndex];
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        if (bubble->members[s] < 0) {
            bubble->members[s] = personId;
            printf("adding %i to bub %i in slot %i\n", personId, bubbleIndex, s);
            break;
        }
    }
    updatePersonCoords();
}

// Clears every slot in every bubble holding this id, so a person listed twice or in two bubbles is
// fully removed. An unknown id changes nothing except the recomputation.
void removePersonFromAnyBubbleById(int personId)
{
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            if (bubbles[b].members[s] == personId) {
                bubbles[b].members[s] = -1;
                printf("removing %i from bub %i with id %i\n", s, b, personId);
            }
        }
    }
    updatePersonCoords();
}

// The ordinal counts only occupied slots before the person's slot. Example: slots [7, -1, 3] give
// person 3 ordinal 1, not 2. Returns -1 when the person is not in the bubble.
int getNumIndexOfPersonInBubble(Person *person, Bubble *bubble)
{
    int ordinal = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        if (bubble->members[s] == person->id) {
            return ordinal;
        }
        if (bubble->members[s] >= 0) {
            ordinal++;
        }
    }
    return -1;
}

// Places ordinal `index` evenly on a ring of radius 0.75, turned by the bubble id. Example: n = 4
// members gives step π/2. In bubble 2, index 1 has theta = 1.571 + 2 × 0.628 = 2.827, which yields
// (-0.713, 0.232).
Vector2 calculatePersonCoords(Person *person, Bubble *bubble, int index)
{
    (void)person;  // the ring point depends only on the bubble and the ordinal
    int n = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        if (bubble->members[s] != -1) {
            n++;
        }
    }
    // A lone member sits at the centre. n is at least 1 here, because it is only called for a
    // person found in the bubble.
    if (n == 1) {
        return Vector2{0.0f, 0.0f};
    }
    float step = (float)(6.283185307179586 / n);
    // Each bubble's ring is turned by a tenth of a turn per id.
    float theta = (float)((double)((float)index * step) + 0.6283185307179586 * bubble->id);
    return Vector2{(float)(0.75 * cos((double)theta)), (float)(0.75 * sin((double)theta))};
}

// Visits every slot of every bubble. It sets both restPosition and position to the ring point, so
// a person's current position jumps to its rest point whenever any membership changes.
void updatePersonCoords(void)
{
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        Bubble *bubble = &bubbles[b];
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            Person *person = getPersonById(bubble->members[s]);
            if (person == NULL) {
                continue;
            }
            int index = getNumIndexOfPersonInBubble(person, bubble);
            person->restPosition = calculatePersonCoords(person, bubble, index);
            index = getNumIndexOfPersonInBubble(person, bubble);
            person->position = calculatePersonCoords(person, bubble, index);
        }
    }
}

// Puts five people in the first five slots of each bubble, taking people[0] to people[19] in
// order, and sets the other slots to -1. Precondition: people holds at least BUBBLE_COUNT × 5
// entries.
void initBubbles(void)
{
    int next = 0;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        printf("bub %i\n", b);
        bubbles[b].id = b;
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            if (s < 5) {
                bubbles[b].members[s] = people[next].id;
                printf("    person %i\n", people[next].id);
                next++;
            } else {
                bubbles[b].members[s] = -1;
            }
        }
    }
    updatePersonCoords();
}

// The bubble's members in slot order, empty slots left out; how many there are.
static int bubbleMembers(const Bubble *bubble, Person *members[BUBBLE_CAPACITY])
{
    int n = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        Person *person = getPersonById(bubble->members[s]);
        if (person != NULL) {
            members[n++] = person;
        }
    }
    return n;
}

// A member counts as taking part when their strength in the activity is strictly above zero.
int getNumPeopleWithActivityInBubble(Activity activity, Bubble *bubble)
{
    Person *members[BUBBLE_CAPACITY];
    int n = bubbleMembers(bubble, members);
    int count = 0;
    for (int m = 0; m < n; m++) {
        if (members[m]->activityStrengths[activity] > 0.0f) {
            count++;
        }
    }
    return count;
}

// Example: strengths 0.4, 0 and 0.8 give 0.6 when zeros are excluded and 0.4 when they are
// included. A bubble with no counted member gives 0.
float getAvgStrengthOfActivityInBubble(Activity activity, Bubble *bubble, bool includeZeros)
{
    Person *members[BUBBLE_CAPACITY];
    int n = bubbleMembers(bubble, members);
    int count = 0;
    float sum = 0.0f;
    for (int m = 0; m < n; m++) {
        float strength = members[m]->activityStrengths[activity];
        if (strength > 0.0f || includeZeros) {
            count++;
            sum = sum + strength;
        }
    }
    if (count > 0) {
        return sum / (float)count;
    }
    return 0.0f;
}

// Averages over ordered pairs, so each pair enters twice, as (i, j) and as (j, i). A bubble with
// fewer than two members gives 0.
float getPersonalitySimilarityForBubble(Bubble *bubble)
{
    Person *members[BUBBLE_CAPACITY];
    int n = bubbleMembers(bubble, members);
    int count = 0;
    float sum = 0.0f;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            if (members[j] == members[i]) {
                continue;
            }
            sum = sum + calcPersonalitySimilarity(members[i]->personality, members[j]->personality);
            count++;
        }
    }
    if (count > 0) {
        return sum / (float)count;
    }
    return 0.0f;
}

// The selected person is drawn in green and everyone else in blue. The id label is shadowed and
// drawn at a fixed offset of (-8, -11) pixels from the centre.
void drawPerson(float x, float y, float radius, int selectedPersonId, int personId)
{
    Color color = (personId == selectedPersonId) ? Color{114, 208, 112, 255} : Color{102, 163, 193, 255};
    DrawCircleV(Vector2{x, y}, radius, color);
    const char *label = TextFormat("%i", personId);
    drawShadowText(label, Vector2{x - 8, y - 11}, (float)debugTextFontSize, Color{158, 218, 165, 255}, generalFont);
}

// Draws from screenPosition, so the frame's layout must have set it first. Each bubble is drawn
// with a stronger alpha when selected. Precondition: grabbedPerson is non-null whenever dragging
// is true, because it is dereferenced after the loop.
void drawScene(Bubble *bubbleTable, Bubble *selectedBubble, Person *grabbedPerson, int selectedPersonId, bool dragging)
{
    for (int i = 0; i < BUBBLE_COUNT; i++) {
        Bubble *bubble = &bubbleTable[i];
        Color color = (bubble == selectedBubble) ? Color{20, 50, 150, 230} : Color{20, 50, 150, 128};
        DrawCircle((int)bubble->center.x, (int)bubble->center.y, bubble->radius, color);

        for (int j = 0; j < BUBBLE_CAPACITY; j++) {
            if (bubble->members[j] < 0) {
                continue;
            }
            Person *person = getPersonById(bubble->members[j]);
            if (person == NULL) {
                continue;
            }
            float radius = person->radius;
            // A grabbed person is drawn 8 pixels larger. While dragging, they are skipped here and
            // drawn after all bubbles, 18 pixels larger, so no bubble covers them.
            if (person == grabbedPerson) {
                radius = 8 + person->radius;
                if (dragging) {
                    continue;  // drawn last, over everything
                }
            }
            drawPerson(person->screenPosition.x, person->screenPosition.y, radius, selectedPersonId, person->id);
        }
    }

    if (dragging) {
        drawPerson(grabbedPerson->screenPosition.x, grabbedPerson->screenPosition.y, 18 + grabbedPerson->radius,
                   selectedPersonId, grabbedPerson->id);
    }
}

// Euclidean distance in pixels.
static float distanceBetween(Vector2 point, Vector2 center)
{
    float dx = point.x - center.x;
    float dy = point.y - center.y;
    return (float)sqrt(pow((double)dx, 2) + pow((double)dy, 2));
}

// The test is strict, so a point exactly on the rim misses. Where bubbles overlap, the lowest
// index wins.
Bubble *getBubbleAtPosition(Vector2 point)
{
    for (int i = 0; i < BUBBLE_COUNT; i++) {
        if (bubbles[i].radius > distanceBetween(point, bubbles[i].center)) {
            return &bubbles[i];
        }
    }
    return NULL;
}

// Hit-tests against screenPosition with the person's radius, strictly inside the circle. It does
// not use the enlarged radius a grabbed person is drawn with.
Person *getPersonAtPosition(Vector2 point)
{
    // First found wins: bubble order, then slot order.
    for (int i = 0; i < BUBBLE_COUNT; i++) {
        for (int j = 0; j < BUBBLE_CAPACITY; j++) {
            Person *person = getPersonById(bubbles[i].members[j]);
            if (person == NULL) {
                continue;
            }
            if (person->radius > distanceBetween(point, person->screenPosition)) {
                return person;
            }
        }
    }
    return NULL;
}

// Highest strength; the lowest activity among equals.
static int strongestActivity(const Person *person)
{
    // With every strength at zero, the result is activity 0.
    int best = 0;
    for (int a = 1; a < ACTIVITY_COUNT; a++) {
        if (person->activityStrengths[a] > person->activityStrengths[best]) {
            best = a;
        }
    }
    return best;
}

// Each member votes for their strongest activity, and the most-voted activity wins, with the
// lowest index winning ties. Example: five members, three strongest in cooking and two in reading,
// give 3 / 5 = 0.6. *consensus is left untouched when the result is false.
bool bubbleConsensus(const Bubble *bubble, float *consensus)
{
    int counts[ACTIVITY_COUNT] = {0};
    int members = 0;
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        const Person *person = getPersonById(bubble->members[s]);
        if (person != NULL) {
            counts[strongestActivity(person)]++;
            members++;
        }
    }
    if (members == 0) {
        return false;
    }
    int common = 0;
    for (int a = 1; a < ACTIVITY_COUNT; a++) {
        if (counts[a] > counts[common]) {
            common = a;
        }
    }
    *consensus = (float)counts[common] / (float)members;
    return true;
}
