// The application shell: start-up, the frame loop and the steps it runs.
// Declared here so that tests can drive frames without the entry point.
#ifndef QUORVEL_MAIN_H
#define QUORVEL_MAIN_H

#include "bubble.h"
#include "person.h"
#include "raylib.h"
#include "scenario.h"

#include <string>
#include <vector>

struct AppState {
    int screenWidth;
    int screenHeight;
    bool quitRequested;
    Music music;
    Sound clickCue;
    Sound dropCue;
    Sound buttonCue;
    Sound playCue;
    Sound pauseCue;
    float currentZoom;
    float targetZoom;
    bool stepRequested;
    bool playing;
    float autoAdvanceTimer;
    float autoAdvanceScale;
    float speed;
    int tickCount;
    bool firstTick;
    Person *grabbedPerson;
    bool dragging;
    Person *selectedPerson;
    Bubble *selectedBubble;
};

// The page's own controls (the browser build) ask for these; the next frame
// acts on them where the canvas's controls act, so both do the same.
struct PageRequests {
    bool step;
    bool playToggle;
    float speed;       // below 0: none
    int person;        // to select; -1: none
    int bubble;        // to select; -1: none
};
extern PageRequests pageRequests;
// The page's "Move to" (the browser build): the bubble the inspected person
// goes to in the next frame, as a drop there takes them; -1: none.
extern int pageMoveRequest;

// A run replayed (quorvel --replay, the page's scenario links): its
// interventions made at their ticks as drops are, until the user moves
// someone or makes new people, which takes the session over.
struct Replay {
    bool active;
    bool takenOver;
    unsigned seed;
    std::string title;  // "control, seed 3"
    std::vector<ScenarioEvent> events;
    size_t next;
};
extern Replay replay;
// The tick's numbers: the program's own, or a replayed condition's.
extern TickParameters sessionParameters;
// Every move that changed the membership, at its tick, and the seed the session
// started from: with its own cue generator, the session is these and nothing else.
extern std::vector<ScenarioEvent> sessionMoves;
// Cue pitches from a generator of their own (replays, the page), so a click
// takes nothing from the simulation's draws; otherwise from the simulation's, as
// the desktop always has.
extern bool cuesOwnGenerator;
void setUpReplay(const ReplayCondition &condition, unsigned seed);
void applyReplayEvents(AppState *app);

extern int targetFPS;
// The scene area of the current frame: the window less the panel strip.
extern Vector2 sceneCenter;
extern Vector2 sceneSize;

void setTargetFPS(int fps);
void initPeopleAndBubbles(void);

// Start-up; false when no window could be opened.
bool startUp(AppState *app);
void runFrame(AppState *app);

void runSocialTick(bool *firstTick, bool *stepRequested, int *tickCount,
                   const TickParameters *parameters = &defaultTickParameters);

void wobblePeople(float time);
void updateCoordinatesAndRadii(Vector2 center, Vector2 size, Bubble *bubbleTable, float zoom, Person *excluded);

void updatePointer(AppState *app, Vector2 pointer);
void dropPersonIntoBubble(AppState *app, Person *person, Bubble *target);
void selectPerson(AppState *app, Person *person);
void selectBubble(AppState *app, Bubble *bubble);
void playSoundPannedToMouse(float anchorX, Sound sound);

float calcAutoAdvancePeriod(float scale, float speed);
void drawTransportControls(AppState *app);

void drawInspectorPanel(AppState *app);
void drawStatBar(int x, int y, int width, int height, int lineHeight, const char *text, float value);
void drawActivityBar(int x, int y, int width, int height, int lineHeight, const char *text, float value);

#endif
