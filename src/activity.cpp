#include "activity.h"

#include "util.h"

const float ActivityPersonalityFactors[ACTIVITY_COUNT][PERSONALITY_COUNT] = {
    {0.0f, -0.1f, -0.2f, 0.9f, 0.2f},   // Fishing
    {0.0f, -0.5f, 0.0f, -0.9f, -0.9f},  // Video Games
    {0.0f, -0.2f, 0.5f, -0.5f, -0.7f},  // Cooking
    {0.0f, 0.7f, 0.0f, 0.1f, 0.9f},     // Basketball
    {0.0f, 0.7f, 0.3f, -0.5f, -0.2f},   // Shopping
    {0.0f, -0.3f, 0.3f, 0.9f, 0.7f},    // Hiking
    {0.0f, 0.9f, 0.5f, -0.7f, 0.1f},    // Partying
    {0.0f, -0.2f, 0.9f, 0.1f, -0.2f},   // Mushrooms
    {0.0f, -0.7f, 0.3f, -0.7f, -0.9f},  // Reading
    {0.0f, 0.0f, 0.8f, -0.2f, 0.0f},    // Music
    {0.0f, -0.7f, 0.5f, 0.7f, 0.5f},    // Woodworking
    {0.0f, -0.9f, 0.7f, -0.9f, -0.9f},  // Anime
};

static const char *const activityNames[ACTIVITY_COUNT] = {
    "Fishing", "Video Games", "Cooking", "Basketball", "Shopping", "Hiking",
    "Partying", "Mushrooms", "Reading", "Music", "Woodworking", "Anime",
};

const char *ActivityToString(Activity activity)
{
    if ((unsigned int)activity >= ACTIVITY_COUNT) {
        alwaysAssert(!"ActivityToString: Invalid Acitvity");
    }
    return activityNames[activity];
}
