#include "main.h"

#include "activity.h"
#include "bubble.h"
#include "debug_text.h"
#include "person.h"
#include "personality.h"
#include "raylib.h"
#include "raymath.h"
#include "util.h"

#define RAYGUI_IMPLEMENTATION
#include "raygui.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <string>
#endif

int targetFPS = 60;
PageRequests pageRequests = {false, false, -1.0f, -1, -1};
int pageMoveRequest = -1;
Vector2 sceneCenter;
Vector2 sceneSize;
Replay replay = {false, false, 0, "", {}, 0};
TickParameters sessionParameters;
std::vector<ScenarioEvent> sessionMoves;
bool cuesOwnGenerator = false;
static RandomGenerator cueGenerator;
// Set while the replay makes its own moves, which take nothing over.
static bool replayMoving = false;
// Counts moves and new people: the bubbles' numbers change between ticks only then.
static unsigned membershipChanges = 0;

static float cuePitch(float min, float max)
{
    return cuesOwnGenerator ? randomFloatFrom(&cueGenerator, min, max) : GetRandomFloat(min, max);
}

void setTargetFPS(int fps)
{
    targetFPS = fps;
    SetTargetFPS(targetFPS);
}

void initPeopleAndBubbles(void)
{
    membershipChanges++;
    initPeople();
    initBubbles();
}

// ---- replays ----

void setUpReplay(const ReplayCondition &condition, unsigned seed)
{
    replay.active = true;
    replay.takenOver = false;
    replay.seed = seed;
    replay.title = condition.name + ", seed " + std::to_string(seed);
    replay.events = condition.events;
    replay.next = 0;
    sessionParameters = condition.parameters;
    cuesOwnGenerator = true;
    seedGenerator(&cueGenerator, seed);
}

// The replay's interventions due at this tick, each as a drop or an R makes it.
void applyReplayEvents(AppState *app)
{
    replayMoving = true;
    while (replay.active && replay.next < replay.events.size() &&
           replay.events[replay.next].tick <= app->tickCount) {
        const ScenarioEvent &e = replay.events[replay.next++];
        if (e.regenerate) {
            initPeopleAndBubbles();
        } else {
            dropPersonIntoBubble(app, getPersonById(e.person), &bubbles[e.bubble]);
        }
    }
    replayMoving = false;
}

static void takeOverReplay(AppState *app)
{
    if (!replay.active) {
        return;
    }
    replay.active = false;
    replay.takenOver = true;
    replay.title += ", taken over at tick " + std::to_string(app->tickCount);
    printf("Replay taken over at tick %d\n", app->tickCount);
}

#ifdef __EMSCRIPTEN__
// The page's link names the people by their seed: the page gives the first
// (its ?seed=, or the clock's seconds as on the desktop) and a fresh one for
// each new population.
AppState *pageApp = nullptr;
unsigned int peopleSeed = 0;
unsigned int seedFromPage(bool fresh)
{
    peopleSeed = (unsigned int)EM_ASM_INT({ return Module.quorvel.seed(!!$0) | 0; }, fresh ? 1 : 0);
    return peopleSeed;
}

// ---- the page's sessions: a seed and its moves, nothing else ----

// What the page holds for a scenario: the link's moves, an experiment file's
// text and the condition asked for. Longer than any the program takes: cut, so refused.
enum { PAGE_MOVES, PAGE_EXPERIMENT, PAGE_CONDITION };
static std::string textFromPage(int what)
{
    int length = EM_ASM_INT({ return lengthBytesUTF8(String(Module.quorvel.scenarioText($0))); }, what);
    length = length < 0 ? 0 : length > (2 << 20) ? (2 << 20) : length;
    std::string text((size_t)length + 1, '\0');
    EM_ASM({ stringToUTF8(String(Module.quorvel.scenarioText($0)), $1, $2); }, what, text.data(), length + 1);
    text.resize(strlen(text.c_str()));
    return text;
}

// Each tick's bubble numbers as bubbles.csv has them ("tick,bubble,population,
// similarity,consensus" rows), for the page's chart: it reads them less often
// than ticks come. The latest ticks only.
enum { PAGE_HISTORY_TICKS = 20000 };
struct PageTickRecord {
    int tick;
    std::string rows;
};
static std::vector<PageTickRecord> pageHistory;
static size_t pageHistoryStart = 0;  // the oldest kept, as the list wraps
static int pageStopAtTick = -1;      // the link's tick, where its session was paused

static void appendFloat(std::string *out, float value);

static void recordPageHistory(AppState *app)
{
    if (pageStopAtTick >= 0 && app->tickCount >= pageStopAtTick) {
        app->playing = false;
        pageStopAtTick = -1;
    }
    // Only a tick or a move changes what is recorded: not every frame.
    static int recordedTick = -1;
    static unsigned recordedChanges = 0;
    if (app->tickCount == recordedTick && membershipChanges == recordedChanges) {
        return;
    }
    recordedTick = app->tickCount;
    recordedChanges = membershipChanges;
    PageTickRecord record{app->tickCount, ""};
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        float consensus = 0;
        bool haveConsensus = bubbleConsensus(&bubbles[b], &consensus);
        record.rows += std::to_string(app->tickCount) + "," + std::to_string(b) + "," +
                       std::to_string(getBubblePopulation(&bubbles[b])) + ",";
        appendFloat(&record.rows, getPersonalitySimilarityForBubble(&bubbles[b]));
        record.rows += ",";
        if (haveConsensus) {
            appendFloat(&record.rows, consensus);
        }
        record.rows += "\n";
    }
    if (!pageHistory.empty()) {
        PageTickRecord &last = pageHistory[(pageHistoryStart + pageHistory.size() - 1) % pageHistory.size()];
        if (last.tick == app->tickCount) {
            last = record;
            return;
        }
        if (last.tick > app->tickCount) {
            pageHistory.clear();
            pageHistoryStart = 0;
        }
    }
    if (pageHistory.size() < PAGE_HISTORY_TICKS) {
        pageHistory.push_back(record);
    } else {
        pageHistory[pageHistoryStart] = record;
        pageHistoryStart = (pageHistoryStart + 1) % pageHistory.size();
    }
}

// Tells the page what was wrong with its scenario; it starts the plain seed.
static void refuseScenario(const std::string &message)
{
    EM_ASM({ Module.quorvel.scenarioRefused(UTF8ToString($0)); }, message.c_str());
}

// A session from tick 0 on the people just seeded: the cues' own generator
// from the same seed, no moves yet.
static void startPageSession(AppState *app)
{
    app->tickCount = 0;
    app->firstTick = true;
    memset(activityChoices, 0, sizeof activityChoices);
    sessionMoves.clear();
    replay = Replay{false, false, peopleSeed, "", {}, 0};
    sessionParameters = TickParameters{};
    cuesOwnGenerator = true;
    seedGenerator(&cueGenerator, peopleSeed);
    pageStopAtTick = -1;
}

// The link's moves (?seed=N&moves=...), made as the session goes.
static void scenarioFromPage(void)
{
    cuesOwnGenerator = true;
    seedGenerator(&cueGenerator, peopleSeed);
    std::string moves = textFromPage(PAGE_MOVES);
    if (moves.empty()) {
        return;
    }
    ReplayCondition condition;
    condition.name = "the link's moves";
    std::string message;
    if (!parseMovesText(moves, &condition.events, &message)) {
        refuseScenario("moves: " + message);
        return;
    }
    setUpReplay(condition, peopleSeed);
}
#endif

// Takes a one-off request of the page.
static bool taken(bool *request)
{
    bool was = *request;
    *request = false;
    return was;
}

bool startUp(AppState *app)
{
#ifdef __EMSCRIPTEN__
    pageApp = app;
    SetRandomSeed(seedFromPage(false));
    scenarioFromPage();
#else
    if (replay.active) {
        SetRandomSeed(replay.seed);
    } else {
        RandomizeSeed();
    }
#endif
    ChangeDirectory(GetApplicationDirectory());
    SetConfigFlags(FLAG_MSAA_4X_HINT);
    InitWindow(1280, 1000, "Quorvel");
    if (!IsWindowReady()) {
        return false;
    }
    app->screenWidth = GetScreenWidth();
    app->screenHeight = GetScreenHeight();
    // Virtual displays report no refresh rate; unpaced would burn a core.
    int refreshRate = GetMonitorRefreshRate(GetCurrentMonitor());
    setTargetFPS(refreshRate > 0 ? refreshRate : 60);
    SetExitKey(KEY_NULL);
    app->quitRequested = false;
    InitAudioDevice();
    initializeFonts();
    GuiSetFont(generalFont);
    GuiSetStyle(DEFAULT, TEXT_SIZE, 20);

    app->music = LoadMusicStream("resources/music.wav");
    PlayMusicStream(app->music);

    app->clickCue = LoadSound("resources/click-guy.wav");
    app->dropCue = LoadSound("resources/drop-guy.wav");
    app->buttonCue = LoadSound("resources/button.wav");
    app->playCue = LoadSound("resources/play.wav");
    app->pauseCue = LoadSound("resources/pause.wav");
    SetSoundVolume(app->clickCue, 0.3f);
    SetSoundVolume(app->dropCue, 0.2f);
    SetSoundVolume(app->buttonCue, 0.3f);
    SetSoundVolume(app->playCue, 0.4f);
    SetSoundVolume(app->pauseCue, 0.4f);

    app->currentZoom = 0.4f;
    app->targetZoom = 0.85f;

    initPeopleAndBubbles();

    app->stepRequested = false;
    app->playing = false;
    app->autoAdvanceTimer = -1.0f;
    app->autoAdvanceScale = 1.0f;
    app->speed = 0.5f;
    app->tickCount = 0;
    app->firstTick = true;
    app->grabbedPerson = NULL;
    app->dragging = false;
    app->selectedPerson = NULL;
    app->selectedBubble = NULL;
    return true;
}

void runFrame(AppState *app)
{
    float frameTime = GetFrameTime();
    double clock = GetTime();

    float pitch = 2.0f * app->speed;
    showDebugText(TextFormat("%f", (double)pitch));
    SetMusicPitch(app->music, pitch);
    UpdateMusicStream(app->music);

    // Closes the same share of the gap per second at any frame rate.
    if (app->currentZoom != app->targetZoom) {
        float factor = 1.0f - powf(0.989f, 200.0f * frameTime);
        app->currentZoom = app->currentZoom + (app->targetZoom - app->currentZoom) * factor;
    }

    if (app->playing) {
        app->autoAdvanceTimer -= frameTime;
        if (app->autoAdvanceTimer <= 0) {
            app->stepRequested = true;
            // Set, not added: an overshoot is dropped.
            app->autoAdvanceTimer = calcAutoAdvancePeriod(app->autoAdvanceScale, app->speed);
        }
    }

    bool superHeld = IsKeyDown(KEY_RIGHT_SUPER) || IsKeyDown(KEY_LEFT_SUPER);
    if (WindowShouldClose() || (superHeld && IsKeyPressed(KEY_W))) {
        app->quitRequested = true;
    }
    if (IsKeyPressed(KEY_F)) {
        ToggleFullscreen();
    }
    if (IsKeyPressed(KEY_R)) {
#ifdef __EMSCRIPTEN__
        // New people are a new session: their seed, from tick 0, no moves yet.
        SetRandomSeed(seedFromPage(true));
        startPageSession(app);
#else
        takeOverReplay(app);
#endif
        initPeopleAndBubbles();
    }

    app->screenWidth = GetScreenWidth();
    app->screenHeight = GetScreenHeight();
    sceneCenter.x = (float)((app->screenWidth - 400) / 2);
    sceneCenter.y = (float)(app->screenHeight / 2);
    sceneSize = Vector2{(float)(app->screenWidth - 400), (float)app->screenHeight};

    Person *excluded = app->dragging ? app->grabbedPerson : NULL;
    wobblePeople((float)clock);
    updateCoordinatesAndRadii(sceneCenter, sceneSize, bubbles, app->currentZoom, excluded);

    applyReplayEvents(app);
    Vector2 pointer = GetMousePosition();
    updatePointer(app, pointer);

    BeginDrawing();
    ClearBackground(Color{20, 31, 55, 255});
    drawTransportControls(app);
    showDebugText(TextFormat("Tick %i", app->tickCount));
    if (replay.active || replay.takenOver) {
        showDebugText(TextFormat("Replay: %s", replay.title.c_str()));
    }

    // Pushes act after this frame's layout: they show from the next frame.
    if (IsKeyDown(KEY_DOWN)) {
        app->currentZoom -= 0.05f;
    }
    if (IsKeyDown(KEY_UP)) {
        app->currentZoom += 0.05f;
    }

    int selectedId = app->selectedPerson != NULL ? app->selectedPerson->id : -1;
    drawScene(bubbles, app->selectedBubble, app->grabbedPerson, selectedId, app->dragging);
    drawInspectorPanel(app);
    drawDebugText(generalFont);
    EndDrawing();

    // After the frame is presented, so it still shows the state before the tick.
    if (app->stepRequested) {
        runSocialTick(&app->firstTick, &app->stepRequested, &app->tickCount, &sessionParameters);
        // A replay's interventions at the new tick, before anyone reads it.
        applyReplayEvents(app);
    }
#ifdef __EMSCRIPTEN__
    recordPageHistory(app);
#endif
}

void runSocialTick(bool *firstTick, bool *stepRequested, int *tickCount, const TickParameters *parameters)
{
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        Bubble bubble = bubbles[b];
        int pickCounts[ACTIVITY_COUNT] = {0};

        // Everyone picks before anyone is re-weighted, so all see the full counts.
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            Person *person = getPersonById(bubble.members[s]);
            if (person == NULL) {
                continue;
            }
            int pick = pickActivity(!*firstTick, activityChoices[person->id], *person, parameters);
            activityChoices[person->id] = pick;
            pickCounts[pick]++;
        }
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            Person *person = getPersonById(bubble.members[s]);
            if (person == NULL) {
                continue;
            }
            reweightActivityStrengths(person, activityChoices[person->id], pickCounts, parameters);
        }
    }
    *firstTick = false;
    *stepRequested = false;
    *tickCount = *tickCount + 1;
}

void wobblePeople(float time)
{
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        Person *person = &people[i];
        float a = time + person->wobblePhaseX;
        float b = time + person->wobblePhaseY;
        float dx = 0.02f * (float)cos((double)a);
        float dy = 0.02f * (float)sin((double)b);
        person->position = Vector2Add(person->restPosition, Vector2{dx, dy});
    }
}

void updateCoordinatesAndRadii(Vector2 center, Vector2 size, Bubble *bubbleTable, float zoom, Person *excluded)
{
    // The arrangement's size follows the scene height only.
    float h = size.y;
    for (int i = 0; i < BUBBLE_COUNT; i++) {
        int column = i % 2;
        int row = i / 2;
        Bubble *bubble = &bubbleTable[i];

        Vector2 grid = {h / 4 + (h / 2) * (float)column, h / 4 + (h / 2) * (float)row};
        grid = Vector2Scale(grid, zoom);
        Vector2 half = Vector2Scale(Vector2Scale(Vector2{h, h}, zoom), 0.5f);
        bubble->center = Vector2Add(Vector2Subtract(grid, half), center);
        bubble->radius = zoom * 210;
        float bubbleRadius = bubble->radius;

        for (int j = 0; j < BUBBLE_CAPACITY; j++) {
            if (bubble->members[j] < 0) {
                continue;
            }
            Person *person = getPersonById(bubble->members[j]);
            if (person == NULL || person == excluded) {
                continue;
            }
            float personRadius = zoom * 20;
            person->screenPosition =
                Vector2Add(bubble->center, Vector2Scale(person->position, bubbleRadius - personRadius));
            person->radius = personRadius;
        }
    }
}

void playSoundPannedToMouse(float anchorX, Sound sound)
{
    float x = (float)GetMouseX();
    float t = ((anchorX - x) / anchorX) / 2 * 0.7f;
    float pan = (float)(0.5 + (double)t);
    SetSoundPan(sound, pan);
    PlaySound(sound);
}

void updatePointer(AppState *app, Vector2 pointer)
{
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
        Person *person = getPersonAtPosition(pointer);
        if (person != NULL) {
            selectPerson(app, person);
        } else {
            Bubble *bubble = getBubbleAtPosition(pointer);
            if (bubble != NULL) {
                selectBubble(app, bubble);
            }
        }
    }
    // Chosen in the page's list: as if clicked.
    if (pageRequests.person >= 0 && getPersonById(pageRequests.person) != NULL) {
        selectPerson(app, getPersonById(pageRequests.person));
    } else if (pageRequests.bubble >= 0 && pageRequests.bubble < BUBBLE_COUNT) {
        selectBubble(app, &bubbles[pageRequests.bubble]);
    }
    pageRequests.person = -1;
    pageRequests.bubble = -1;
    // Moved from the page's "Move to": what a drop there does.
    if (pageMoveRequest >= 0 && pageMoveRequest < BUBBLE_COUNT && app->selectedPerson != NULL && !app->dragging) {
        dropPersonIntoBubble(app, app->selectedPerson, &bubbles[pageMoveRequest]);
    }
    pageMoveRequest = -1;

    if (!app->dragging) {
        app->grabbedPerson = getPersonAtPosition(pointer);
        // The person does not move in the frame of the press.
        if (app->grabbedPerson != NULL && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
            app->dragging = true;
        }
    } else if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
        app->grabbedPerson->screenPosition = Vector2Add(app->grabbedPerson->screenPosition, GetMouseDelta());
    } else {
        Bubble *target = getBubbleAtPosition(pointer);
        if (target != NULL) {
            dropPersonIntoBubble(app, app->grabbedPerson, target);
        }
        app->dragging = false;
    }
}

// What a drop does, whoever asks for it: the membership lines, and the cue
// when the person changed bubble.
void dropPersonIntoBubble(AppState *app, Person *person, Bubble *target)
{
    Bubble *old = findBubbleOfPerson(person);
    int before[BUBBLE_COUNT][BUBBLE_CAPACITY];
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        memcpy(before[b], bubbles[b].members, sizeof before[b]);
    }
    removePersonFromAnyBubbleById(person->id);
    addPersonToBubble(target->id, person->id);
    // A drop that changed no slot (a click on a person) is no move: the ticks
    // go on as they would have.
    bool moved = false;
    for (int b = 0; b < BUBBLE_COUNT && !moved; b++) {
        moved = memcmp(before[b], bubbles[b].members, sizeof before[b]) != 0;
    }
    if (moved) {
        membershipChanges++;
        if (!replayMoving) {
            takeOverReplay(app);
        }
        sessionMoves.push_back(ScenarioEvent{app->tickCount, false, person->id, target->id});
    }
    if (old != target) {
        // The fuller the bubble, the higher the cue.
        int n = getBubblePopulation(target);
        float dropPitch = (float)(0.72 + (double)((float)n / 20));
        SetSoundPitch(app->dropCue, dropPitch);
        playSoundPannedToMouse(sceneCenter.x, app->dropCue);
    }
}

void selectPerson(AppState *app, Person *person)
{
    SetSoundPitch(app->clickCue, cuePitch(0.7f, 1.0f));
    playSoundPannedToMouse(sceneCenter.x, app->clickCue);
    app->selectedPerson = person;
    fprintf(stderr, "Selected Person ID: %d \n", person->id);
    app->selectedBubble = NULL;
}

void selectBubble(AppState *app, Bubble *bubble)
{
    SetSoundPitch(app->clickCue, cuePitch(0.3f, 0.4f));
    playSoundPannedToMouse(sceneCenter.x, app->clickCue);
    app->selectedPerson = NULL;
    app->selectedBubble = bubble;
    fprintf(stderr, "Selected Bubble ID: %d \n", bubble->id);
}

float calcAutoAdvancePeriod(float scale, float speed)
{
    return (float)((double)scale * (1.0 - (double)powf(speed, 0.25f)));
}

void drawTransportControls(AppState *app)
{
    const int buttonWidth = 200;
    const int buttonHeight = 30;
    const int margin = 16;
    float y = (float)(app->screenHeight - buttonHeight - margin);
    int x = margin;

    if (GuiButton(Rectangle{(float)x, y, (float)buttonWidth, (float)buttonHeight}, "#134#Step forward") ||
        taken(&pageRequests.step)) {
        app->stepRequested = true;
        SetSoundPitch(app->buttonCue, cuePitch(0.9f, 1.0f));
        PlaySound(app->buttonCue);
    }
    x += buttonWidth + margin;

    if (app->playing) {
        if (GuiButton(Rectangle{(float)x, y, (float)buttonWidth, (float)buttonHeight}, "#132#Pause") ||
            taken(&pageRequests.playToggle)) {
            app->playing = false;
            PlaySound(app->pauseCue);
        }
    } else {
        if (GuiButton(Rectangle{(float)x, y, (float)buttonWidth, (float)buttonHeight}, "#131#Play") ||
            taken(&pageRequests.playToggle)) {
            app->playing = true;
            app->autoAdvanceTimer = 0;
            PlaySound(app->playCue);
        }
    }
    x += buttonWidth + margin;

    float previousSpeed = app->speed;
    GuiSlider(Rectangle{(float)x, y, (float)buttonWidth, (float)buttonHeight}, "", "", &app->speed, 0.01f, 1.0f);
    if (pageRequests.speed >= 0.0f) {
        app->speed = clampValue(pageRequests.speed, 0.01f, 1.0f);
        pageRequests.speed = -1.0f;
    }
    if (app->speed != previousSpeed) {
        // A faster speed cuts a longer pending wait; a slower one never lengthens it.
        float period = calcAutoAdvancePeriod(app->autoAdvanceScale, app->speed);
        if (app->autoAdvanceTimer > period) {
            app->autoAdvanceTimer = period;
        }
    }
}

void drawStatBar(int x, int y, int width, int height, int lineHeight, const char *text, float value)
{
    GuiLabel(Rectangle{(float)x, (float)y, (float)width, 16}, text);
    int frameTop = y + lineHeight - 4;
    float fill = (float)((double)(float)(width - 2) * (double)fabsf(value) / 2);
    float offset = value < 0 ? -fill : 0;
    int half = width / 2;

    GuiDrawRectangle(Rectangle{(float)x, (float)frameTop, (float)width, (float)height}, 1, Color{255, 255, 255, 255},
                     Color{255, 255, 255, 1});
    GuiDrawRectangle(Rectangle{(float)x + (float)half + offset, (float)(frameTop + 1), fill, (float)(height - 2)}, 1,
                     Color{255, 255, 255, 0}, Color{62, 103, 209, 255});
    GuiDrawRectangle(Rectangle{(float)x + (float)half, (float)frameTop, 1, (float)height}, 1, Color{255, 255, 255, 0},
                     Color{255, 255, 255, 255});
}

void drawActivityBar(int x, int y, int width, int height, int lineHeight, const char *text, float value)
{
    GuiLabel(Rectangle{(float)x, (float)y, (float)width, 16}, text);
    int frameTop = y + lineHeight - 4;
    float fill = (float)((double)(float)width * (double)fabsf(value));

    GuiDrawRectangle(Rectangle{(float)x, (float)frameTop, (float)width, (float)height}, 1, Color{255, 255, 255, 255},
                     Color{255, 255, 255, 1});
    GuiDrawRectangle(Rectangle{(float)(x + 1), (float)(frameTop + 1), fill, (float)(height - 2)}, 1,
                     Color{255, 255, 255, 0}, Color{85, 114, 70, 255});
}

void drawInspectorPanel(AppState *app)
{
    const int margin = 16;
    const int stripWidth = 400;
    const int lineHeight = 24;
    const int barHeight = 16;
    const int barIndent = 16;
    int panelHeight = app->screenHeight - margin - margin;
    int panelX = app->screenWidth - stripWidth - margin;
    int contentX = panelX + 16;
    int contentWidth = stripWidth - margin - margin;
    int y = margin;
    Rectangle box = {(float)panelX, (float)y, (float)stripWidth, (float)panelHeight};

    if (app->selectedPerson != NULL) {
        Person *person = app->selectedPerson;
        GuiGroupBox(box, "Person");
        y += 16;
        for (int t = 0; t < PERSONALITY_COUNT; t++) {
            float value = person->personality[t];
            const char *text = TextFormat("%s: %f", PersonalityToString((Personality)t), (double)value);
            drawStatBar(contentX, y, contentWidth, barHeight, lineHeight, text, value);
            y += 2 * barHeight + 12;
        }
        y += 2 * lineHeight;
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            float value = person->activityStrengths[a];
            const char *text = TextFormat("%s: %f", ActivityToString((Activity)a), (double)value);
            drawActivityBar(contentX, y, contentWidth, barHeight, lineHeight, text, value);
            y += 2 * barHeight + 12;
        }
    } else if (app->selectedBubble != NULL) {
        Bubble *bubble = app->selectedBubble;
        GuiGroupBox(box, "Bubble");
        y += 16;
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            int partakers = getNumPeopleWithActivityInBubble((Activity)a, bubble);
            float average = getAvgStrengthOfActivityInBubble((Activity)a, bubble, false);
            GuiLabel(Rectangle{(float)contentX, (float)y, (float)contentWidth, 16},
                     TextFormat("%s:", ActivityToString((Activity)a)));
            y += lineHeight - 4;
            const char *text = TextFormat("%i partakers  avg %f", partakers, (double)average);
            drawActivityBar(contentX + barIndent, y, contentWidth - 2 * barIndent, barHeight, lineHeight, text,
                            average);
            y += 2 * barHeight + 24;
        }
        float similarity = getPersonalitySimilarityForBubble(bubble);
        drawActivityBar(contentX, y, contentWidth, barHeight, lineHeight,
                        TextFormat("Group Similarity: %f", (double)similarity), similarity);
    }
}

#ifndef QUORVEL_NO_ENTRY
#ifndef __EMSCRIPTEN__
static int replayUsage(const std::string &what)
{
    fprintf(stderr, "quorvel: %s\n", what.c_str());
    return 2;
}

// quorvel --replay FILE|FOLDER [--condition NAME] [--seed N]: 0 to go on, or
// the exit status after one line saying what is wrong. Without these options
// the arguments are left alone, as they always were.
static int readReplayOptions(int argc, char **argv)
{
    bool ours = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        ours = ours || a == "--replay" || a == "--condition" || a == "--seed";
    }
    if (!ours) {
        return 0;
    }
    std::string path;
    std::string condition;
    bool haveSeed = false;
    unsigned seed = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a != "--replay" && a != "--condition" && a != "--seed") {
            return replayUsage("unknown argument '" + a.substr(0, 80) +
                               "' (quorvel [--replay FILE|FOLDER [--condition NAME] [--seed N]])");
        }
        if (i + 1 >= argc) {
            return replayUsage(a + " needs a value");
        }
        std::string value = argv[++i];
        if (a == "--replay") {
            path = value;
        } else if (a == "--condition") {
            condition = value;
        } else {
            char *end = NULL;
            unsigned long long v = strtoull(value.c_str(), &end, 10);
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || *end != '\0' ||
                v > 4294967295ULL) {
                return replayUsage("--seed must be a whole number 0 to 4294967295, not '" + value.substr(0, 80) + "'");
            }
            haveSeed = true;
            seed = (unsigned)v;
        }
    }
    if (path.empty()) {
        return replayUsage("--condition and --seed choose a run of --replay FILE|FOLDER");
    }
    static ReplayFile file;
    std::string message;
    const ReplayCondition *chosen = NULL;
    if (!readReplayPath(path, &file, &message) ||
        !chooseReplayRun(file, condition, haveSeed, seed, &chosen, &seed, &message)) {
        return replayUsage("--replay: " + message);
    }
    setUpReplay(*chosen, seed);
    printf("Replaying %s from %s\n", replay.title.c_str(), path.c_str());
    return 0;
}
#endif

int main(int argc, char **argv)
{
    // Line-buffered so the report and membership lines reach a pipe as they happen.
    setvbuf(stdout, NULL, _IOLBF, 0);
#ifndef __EMSCRIPTEN__
    int status = readReplayOptions(argc, argv);
    if (status != 0) {
        return status;
    }
#else
    (void)argc;
    (void)argv;
#endif

    static AppState app;
    // The layer has said why; without a window there is nothing to run.
    if (!startUp(&app)) {
        return 1;
    }
#ifdef __EMSCRIPTEN__
    // The browser calls one frame per display refresh; a frame must never block.
    // Quitting ends the calls and leaves the last frame on the page.
    emscripten_set_main_loop_arg(
        [](void *state) {
            AppState *running = (AppState *)state;
            runFrame(running);
            // At rest only the people's slow wobble moves (at most half a pixel in
            // a sixth of a second): fewer frames spare a phone's battery. The page
            // keeps every frame while input comes in.
            bool atRest = !running->playing && !running->dragging && !running->stepRequested &&
                          fabsf(running->currentZoom - running->targetZoom) < 1e-4f;
            SetTargetFPS(atRest ? targetFPS / 10 : targetFPS);
            if (running->quitRequested) {
                emscripten_cancel_main_loop();
                CloseWindow();
            }
        },
        &app, 0, 1);
#else
    while (!app.quitRequested) {
        runFrame(&app);
    }
    CloseWindow();
#endif
    return 0;
}
#endif

#ifdef __EMSCRIPTEN__
// ---- called by the page's own controls (web/index.html through web/quorvel-glue.js) ----

static void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The shortest text that reads back to the same float, as the lab's tables write numbers.
static void appendFloat(std::string *out, float value)
{
    *out += shortestFloatText(value);
}

// The session (its moves, the replay) and each bubble's numbers as bubbles.csv
// has them, for the page's link, its chart and its tests.
static void appendSessionState(std::string *out)
{
    // The moves made, and a replay's still to come: the link carries the whole scenario.
    std::vector<ScenarioEvent> moves = sessionMoves;
    if (replay.active) {
        moves.insert(moves.end(), replay.events.begin() + (long)replay.next, replay.events.end());
    }
    *out += ",\"moves\":\"" + movesText(moves) + "\"";
    // The seed and the moves are the whole session only at the program's own
    // numbers, without regenerations; else the link names the experiment file.
    TickParameters own;
    bool plain = true;
#define SAME_BAND(key, low, high, ...) plain = plain && sessionParameters.low == own.low && sessionParameters.high == own.high;
#define SAME_ONE(key, type, member, ...) plain = plain && sessionParameters.member == own.member;
    TICK_PARAMETERS(SAME_BAND, SAME_ONE)
#undef SAME_BAND
#undef SAME_ONE
    for (const ScenarioEvent &e : replay.events) {
        plain = plain && !e.regenerate;
    }
    appendf(out, ",\"plainModel\":%s", plain ? "true" : "false");
    appendf(out, ",\"replaying\":%s,\"takenOver\":%s,\"movesDue\":%d", replay.active ? "true" : "false",
            replay.takenOver ? "true" : "false", replay.active ? (int)(replay.events.size() - replay.next) : 0);
    *out += ",\"bubbles\":[";
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        float consensus = 0;
        bool haveConsensus = bubbleConsensus(&bubbles[b], &consensus);
        appendf(out, "%s{\"population\":%d,\"similarity\":\"", b ? "," : "", getBubblePopulation(&bubbles[b]));
        appendFloat(out, getPersonalitySimilarityForBubble(&bubbles[b]));
        *out += "\",\"consensus\":\"";
        if (haveConsensus) {
            appendFloat(out, consensus);
        }
        *out += "\"}";
    }
    *out += "]";
}
static void appendf(std::string *out, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void quorvel_page_step(void) { pageRequests.step = true; }
EMSCRIPTEN_KEEPALIVE void quorvel_page_play(void) { pageRequests.playToggle = true; }
EMSCRIPTEN_KEEPALIVE void quorvel_page_speed(float speed) { pageRequests.speed = speed; }
EMSCRIPTEN_KEEPALIVE void quorvel_page_select_person(int id) { pageRequests.person = id; }
EMSCRIPTEN_KEEPALIVE void quorvel_page_select_bubble(int id) { pageRequests.bubble = id; }

// "Move to": the inspected person to bubble `id`, in the next frame.
EMSCRIPTEN_KEEPALIVE void quorvel_page_move(int id) { pageMoveRequest = id; }
// The bubble person `id` is in, for the page's "Move to"; -1: none.
EMSCRIPTEN_KEEPALIVE int quorvel_page_bubble_of(int id)
{
    Person *person = getPersonById(id);
    Bubble *bubble = person != NULL ? findBubbleOfPerson(person) : NULL;
    return bubble != NULL ? bubble->id : -1;
}

// What the canvas shows, as JSON for the page: the seed, the transport's state,
// the selection and the panel's lines as the panel words them.
EMSCRIPTEN_KEEPALIVE const char *quorvel_page_state(void)
{
    static std::string out;
    out.clear();
    const AppState *app = pageApp;
    if (app == nullptr) {
        return "{}";
    }
    appendf(&out, "{\"seed\":%u,\"tick\":%d,\"playing\":%s,\"speed\":%.4f", peopleSeed, app->tickCount,
            app->playing ? "true" : "false", (double)app->speed);
    appendf(&out, ",\"person\":%d,\"bubble\":%d,\"panel\":[", app->selectedPerson ? app->selectedPerson->id : -1,
            app->selectedBubble ? app->selectedBubble->id : -1);
    const char *comma = "";
    if (app->selectedPerson != NULL) {
        const Person *person = app->selectedPerson;
        for (int t = 0; t < PERSONALITY_COUNT; t++) {
            appendf(&out, "%s\"%s: %f\"", comma, PersonalityToString((Personality)t), (double)person->personality[t]);
            comma = ",";
        }
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            appendf(&out, ",\"%s: %f\"", ActivityToString((Activity)a), (double)person->activityStrengths[a]);
        }
    } else if (app->selectedBubble != NULL) {
        Bubble *bubble = app->selectedBubble;
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            appendf(&out, "%s\"%s: %i partakers  avg %f\"", comma, ActivityToString((Activity)a),
                    getNumPeopleWithActivityInBubble((Activity)a, bubble),
                    (double)getAvgStrengthOfActivityInBubble((Activity)a, bubble, false));
            comma = ",";
        }
        appendf(&out, ",\"Group Similarity: %f\"", (double)getPersonalitySimilarityForBubble(bubble));
    }
    out += "]";
    appendSessionState(&out);
    out += "}";
    return out.c_str();
}

// The session as an experiment file, for the page's "Save as experiment".
EMSCRIPTEN_KEEPALIVE const char *quorvel_page_experiment(void)
{
    static std::string text;
    text = sessionExperimentText(peopleSeed, sessionMoves, pageApp != nullptr ? pageApp->tickCount : 0);
    return text.c_str();
}

// A condition of the experiment file the page fetched (?experiment=URL), from
// tick 0: the people of the seed asked for (haveSeed 0: the file's first).
EMSCRIPTEN_KEEPALIVE int quorvel_page_replay_experiment(int haveSeed, unsigned seed)
{
    static ReplayFile file;
    std::string message;
    const ReplayCondition *chosen = nullptr;
    if (pageApp == nullptr || !readReplayText(textFromPage(PAGE_EXPERIMENT), "experiment", &file, &message) ||
        !chooseReplayRun(file, textFromPage(PAGE_CONDITION), haveSeed != 0, seed, &chosen, &seed, &message)) {
        refuseScenario(message);
        return 0;
    }
    peopleSeed = seed;
    SetRandomSeed(seed);
    initPeopleAndBubbles();
    startPageSession(pageApp);
    setUpReplay(*chosen, seed);
    applyReplayEvents(pageApp);
    return 1;
}

// The link's session was paused at this tick: it plays up to there and stops.
EMSCRIPTEN_KEEPALIVE void quorvel_page_stop_at(int tick) { pageStopAtTick = tick; }

// The rows of every tick kept from `from` on.
EMSCRIPTEN_KEEPALIVE const char *quorvel_page_history(int from)
{
    static std::string text;
    text.clear();
    for (size_t i = 0; i < pageHistory.size(); i++) {
        const PageTickRecord &r = pageHistory[(pageHistoryStart + i) % pageHistory.size()];
        if (r.tick >= from) {
            text += r.rows;
        }
    }
    return text.c_str();
}
}
#endif
