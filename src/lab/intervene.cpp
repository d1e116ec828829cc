/*
 * Turns a move's chosen person and bubble between the Intervention fields and three text forms,
 * and picks the real person and bubble when the move happens. readChosenPerson and readBubbleWord
 * fill personBy, attribute and bubbleBy from a move's words. moveText, moveToml and moveJson write
 * the same fields back as conditions.csv text, TOML and JSON. All five go through attributeName
 * and BUBBLE_WORDS, so what is written reads back the same way. chooseMove picks the person from
 * the people as they are now, then the bubble relative to that person's current bubble, and
 * multiplies the two tie counts.
 */
#include "lab/intervene.h"

#include "lab/untrusted.h"

#include "activity.h"
#include "bubble.h"
#include "person.h"

#include <nlohmann/json.hpp>

#include <strings.h>

// Traits by the names traits.csv gives them, then the activities by their display names.
static const char *const TRAIT_NAMES[PERSONALITY_COUNT] = {
    "agreeableness", "extraversion", "openness", "outdoorsyness", "physicality",
};
// readBubbleWord stores a word's index here as bubbleBy, and the writers index back with bubbleBy.
// The order must therefore match the bubbleBy values that chooseBubble switches on. Slot 0 stands
// for a fixed number and is never searched or printed.
static const char *const BUBBLE_WORDS[] = {NULL, "next", "previous", "emptiest", "fullest"};
enum { BUBBLE_WORD_COUNT = sizeof BUBBLE_WORDS / sizeof BUBBLE_WORDS[0] };

static std::string attributeName(int attribute)
{
    // Attributes below PERSONALITY_COUNT are traits and the rest are activities offset by it. With
    // the five traits listed, attribute 7 names activity 2. attributeOf uses the same numbering,
    // so a name read here selects the matching value there.
    if (attribute < PERSONALITY_COUNT) {
        return TRAIT_NAMES[attribute];
    }
    return ActivityToString((Activity)(attribute - PERSONALITY_COUNT));
}

bool readChosenPerson(const std::string &word, const std::string &attribute, Intervention *intervention,
                      std::string *message)
{
    // The word is checked before the attribute. On either failure the intervention is left
    // untouched.
    if (word != "highest" && word != "lowest") {
        *message = "unknown key " + quoteValue(word) + " (highest, lowest, in_bubble)";
        return false;
    }
    // The comparison ignores case and the first match wins, with traits searched before
    // activities.
    for (int a = 0; a < (int)PERSONALITY_COUNT + (int)ACTIVITY_COUNT; a++) {
        if (strcasecmp(attribute.c_str(), attributeName(a).c_str()) == 0) {
            intervention->personBy = word == "highest" ? CHOOSE_HIGHEST : CHOOSE_LOWEST;
            intervention->attribute = a;
            return true;
        }
    }
    *message = "is not a trait or an activity (agreeableness, extraversion, openness, outdoorsyness, physicality, "
               "or an activity's name such as \"Fishing\")";
    return false;
}

bool readBubbleWord(const std::string &word, Intervention *intervention, std::string *message)
{
    // Starts at 1 so the NULL slot is never compared.
    for (int w = 1; w < BUBBLE_WORD_COUNT; w++) {
        if (word == BUBBLE_WORDS[w]) {
            intervention->bubbleBy = w;
            return true;
        }
    }
    *message = "must be a bubble's number or one of \"next\", \"previous\", \"emptiest\", \"fullest\"";
    return false;
}

std::string moveText(const Intervention &i)
{
    std::string s = "person=";
    if (i.personBy == CHOOSE_FIXED) {
        s += std::to_string(i.person);
    } else {
        s += std::string(i.personBy == CHOOSE_HIGHEST ? "highest:" : "lowest:") + attributeName(i.attribute);
        // A negative inBubble means no bubble restriction. It is only written for a chosen person,
        // never beside a fixed number.
        if (i.inBubble >= 0) {
            s += " in_bubble=" + std::to_string(i.inBubble);
        }
    }
    s += " bubble=";
    s += i.bubbleBy == BUBBLE_FIXED ? std::to_string(i.bubble) : BUBBLE_WORDS[i.bubbleBy];
    return s;
}

static const char *personWord(const Intervention &i)
{
    return i.personBy == CHOOSE_HIGHEST ? "highest" : "lowest";
}

std::string moveToml(const Intervention &i)
{
    std::string s = "{ person = ";
    if (i.personBy == CHOOSE_FIXED) {
        s += std::to_string(i.person);
    } else {
        s += std::string("{ ") + personWord(i) + " = \"" + attributeName(i.attribute) + "\"";
        if (i.inBubble >= 0) {
            s += ", in_bubble = " + std::to_string(i.inBubble);
        }
        s += " }";
    }
    s += ", bubble = ";
    s += i.bubbleBy == BUBBLE_FIXED ? std::to_string(i.bubble) : "\"" + std::string(BUBBLE_WORDS[i.bubbleBy]) + "\"";
    return s + " }";
}

nlohmann::ordered_json moveJson(const Intervention &i)
{
    using Json = nlohmann::ordered_json;
    // Starts as the fixed number and becomes an object only for a chosen person, mirroring
    // moveToml's shape.
    Json person = i.person;
    if (i.personBy != CHOOSE_FIXED) {
        person = Json::object({{personWord(i), attributeName(i.attribute)}});
        if (i.inBubble >= 0) {
            person["in_bubble"] = i.inBubble;
        }
    }
    Json bubble = i.bubbleBy == BUBBLE_FIXED ? Json(i.bubble) : Json(BUBBLE_WORDS[i.bubbleBy]);
    return Json::object({{"person", person}, {"bubble", bubble}});
}

static float attributeOf(const Person *person, int attribute)
{
    if (attribute < PERSONALITY_COUNT) {
        return person->personality[attribute];
    }
    return person->activityStrengths[attribute - PERSONALITY_COUNT];
}

static int choosePerson(const Intervention &i, int *tied)
{
    *tied = 1;
    if (i.personBy == CHOOSE_FIXED) {
        return i.person;
    }
    // Each new best resets the tie count to 1 and each equal value adds one. Highest over values
    // 0.5, 0.7, 0.7 gives the id holding the first 0.7, with tied 2.
    int chosen = -1;
    float best = 0;
    // By id, and only a strictly better value replaces: ties go to the lowest id.
    for (int id = 0; id < PEOPLE_COUNT; id++) {
        Person *person = getPersonById(id);
        if (person == NULL) {
            continue;
        }
        Bubble *bubble = findBubbleOfPerson(person);
        // People in no bubble never pass an in_bubble filter. If nobody passes, chosen stays -1.
        if (i.inBubble >= 0 && (bubble == NULL || bubble->id != i.inBubble)) {
            continue;
        }
        float value = attributeOf(person, i.attribute);
        if (chosen < 0 || (i.personBy == CHOOSE_HIGHEST ? value > best : value < best)) {
            chosen = id;
            best = value;
            *tied = 1;
        } else if (value == best) {
            (*tied)++;
        }
    }
    return chosen;
}

static int chooseBubble(const Intervention &i, int person, int *tied)
{
    *tied = 1;
    Bubble *own = findBubbleOfPerson(getPersonById(person));
    // A person in no bubble counts from bubble 0.
    int from = own != NULL ? own->id : 0;
    switch (i.bubbleBy) {
    case BUBBLE_NEXT:
        // Adding BUBBLE_COUNT before subtracting keeps the remainder non-negative. With five
        // bubbles, previous from 0 gives 4 and next from 4 gives 0.
        return (from + 1) % BUBBLE_COUNT;
    case BUBBLE_PREVIOUS:
        return (from + BUBBLE_COUNT - 1) % BUBBLE_COUNT;
    case BUBBLE_EMPTIEST:
    case BUBBLE_FULLEST: {
        // Among the other bubbles, as they are before the move; ties to the lowest number.
        int chosen = -1;
        int best = 0;
        for (int b = 0; b < BUBBLE_COUNT; b++) {
            if (own != NULL && b == own->id) {
                continue;
            }
            // Counting uses the populations before the move, so the mover's own bubble was
            // excluded above rather than reduced here.
            int population = getBubblePopulation(&bubbles[b]);
            if (chosen < 0 || (i.bubbleBy == BUBBLE_EMPTIEST ? population < best : population > best)) {
                chosen = b;
                best = population;
                *tied = 1;
            } else if (population == best) {
                (*tied)++;
            }
        }
        return chosen;
    }
    // Covers a fixed bubble: its stored number is returned as given.
    default:
        return i.bubble;
    }
}

void chooseMove(const Intervention &intervention, int *person, int *bubble, int *tied)
{
    int people = 1;
    int places = 1;
    *person = choosePerson(intervention, &people);
    *bubble = *person >= 0 ? chooseBubble(intervention, *person, &places) : -1;
    // Both tie counts start at 1 and only the chosen halves change them. Two tied people and three
    // tied bubbles give 6. The result is 0 when both halves are fixed or no person was found.
    bool chosen = intervention.personBy != CHOOSE_FIXED || intervention.bubbleBy != BUBBLE_FIXED;
    *tied = chosen && *person >= 0 ? people * places : 0;
}
