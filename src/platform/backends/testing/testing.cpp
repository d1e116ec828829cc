// Frame-level testing hooks: scripted input, fixed clock, readable pixels, and the
// recorder, an observer of the layer's draw and audio calls that TestingEnable installs.
#include "offscreen.h"

#include <cstring>
#include <vector>

namespace {

std::vector<TestingDraw> drawLog;
std::vector<TestingAudioCall> audioLog;
std::vector<platform::TestEvent> pendingTestEvents;

void recordDraw(const platform::DrawCall &call)
{
    drawLog.push_back(TestingDraw{(TestingDraw::Kind)call.kind, call.x, call.y, call.w, call.h, call.size,
                                  call.spacing, call.color, call.text, call.fallbackFont, call.x2, call.y2, call.x3,
                                  call.y3});
}
// The log's kinds are the observer's, in the same order.
static_assert((int)TestingDraw::CLEAR == (int)platform::DrawCall::CLEAR &&
              (int)TestingDraw::CIRCLE == (int)platform::DrawCall::CIRCLE &&
              (int)TestingDraw::RECT == (int)platform::DrawCall::RECT &&
              (int)TestingDraw::RECT_LINES == (int)platform::DrawCall::RECT_LINES &&
              (int)TestingDraw::TRIANGLE == (int)platform::DrawCall::TRIANGLE &&
              (int)TestingDraw::TEXT == (int)platform::DrawCall::TEXT);

void recordAudio(platform::AudioCall kind, const char *file, float value)
{
    audioLog.push_back(TestingAudioCall{(TestingAudioCall::Kind)kind, file, value});
}
static_assert((int)TestingAudioCall::PLAY_SOUND == (int)platform::AudioCall::PLAY_SOUND &&
              (int)TestingAudioCall::SET_VOLUME == (int)platform::AudioCall::SET_VOLUME &&
              (int)TestingAudioCall::SET_PITCH == (int)platform::AudioCall::SET_PITCH &&
              (int)TestingAudioCall::SET_PAN == (int)platform::AudioCall::SET_PAN &&
              (int)TestingAudioCall::PLAY_MUSIC == (int)platform::AudioCall::PLAY_MUSIC &&
              (int)TestingAudioCall::SET_MUSIC_PITCH == (int)platform::AudioCall::SET_MUSIC_PITCH &&
              (int)TestingAudioCall::UPDATE_MUSIC == (int)platform::AudioCall::UPDATE_MUSIC);

const platform::Observer recorder = {.draw = recordDraw, .audio = recordAudio};

// The last presented frame (ARGB), read back on the first look after each present.
std::vector<Uint32> frame;
int frameWidth = 0;
int frameHeight = 0;
unsigned frameRead = ~0u;
unsigned frameGeneration = 0;

bool presentedFrame()
{
    unsigned presented = platform::presentedFrames();
    if (frameRead != presented || frameGeneration != platform::rendererGeneration()) {
        frame.clear();
        frameWidth = frameHeight = 0;
        if (!platform::readPresentedFrame(frame, frameWidth, frameHeight)) {
            frame.clear();
            frameWidth = frameHeight = 0;
        }
        frameRead = presented;
        frameGeneration = platform::rendererGeneration();
    }
    return !frame.empty();
}

}  // namespace

namespace platform {

TestingSettings &testingSettings()
{
    static TestingSettings settings;
    return settings;
}

void queueTestEvent(const TestEvent &event) { pendingTestEvents.push_back(event); }
void clearTestEvents() { pendingTestEvents.clear(); }

std::vector<TestEvent> takeTestEvents()
{
    std::vector<TestEvent> events;
    events.swap(pendingTestEvents);
    return events;
}

void putBackTestEvents(std::vector<TestEvent> events)
{
    events.insert(events.end(), pendingTestEvents.begin(), pendingTestEvents.end());
    pendingTestEvents.swap(events);
}

void clearDrawLog() { drawLog.clear(); }

}  // namespace platform

void TestingEnable(void)
{
    platform::testingSettings().enabled = true;
    platform::useBackend(&platform::offscreenBackend());
    platform::setObserver(&recorder);
}

bool TestingIsEnabled(void) { return platform::testingSettings().enabled; }

void TestingSetFrameTime(float seconds)
{
    if (seconds > 0) platform::testingSettings().frameTime = seconds;
}

void TestingSetRetainedDrawing(bool on, bool verify)
{
    platform::testingSettings().retained = on;
    platform::testingSettings().verifyRetained = on && verify;
}
TestingFrameStats TestingLastFrameStats(void) { return platform::testingSettings().lastFrame; }
void TestingSetRefreshRate(int hz) { platform::testingSettings().refreshRate = hz > 0 ? hz : 0; }

void TestingSetScreenSize(int width, int height)
{
    platform::queueTestEvent(platform::TestEvent{platform::TestEvent::RESIZE, 0, (float)width, (float)height});
}

void TestingMouseMove(float x, float y)
{
    platform::queueTestEvent(platform::TestEvent{platform::TestEvent::MOUSE_MOVE, 0, x, y});
}

void TestingMouseButtonDown(int button)
{
    platform::queueTestEvent(platform::TestEvent{platform::TestEvent::BUTTON_DOWN, button, 0, 0});
}

void TestingMouseButtonUp(int button)
{
    platform::queueTestEvent(platform::TestEvent{platform::TestEvent::BUTTON_UP, button, 0, 0});
}

void TestingKeyDown(int key) { platform::queueTestEvent(platform::TestEvent{platform::TestEvent::KEY_DOWN, key, 0, 0}); }
void TestingKeyUp(int key) { platform::queueTestEvent(platform::TestEvent{platform::TestEvent::KEY_UP, key, 0, 0}); }
void TestingRequestClose(void) { platform::queueTestEvent(platform::TestEvent{platform::TestEvent::CLOSE, 0, 0, 0}); }

const std::vector<TestingDraw> &TestingDrawLog(void) { return drawLog; }
void TestingClearDrawLog(void) { drawLog.clear(); }
const std::vector<TestingAudioCall> &TestingAudioLog(void) { return audioLog; }
void TestingClearAudioLog(void) { audioLog.clear(); }

Color TestingGetPixel(int x, int y)
{
    if (!presentedFrame()) return Color{0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight) return Color{0, 0, 0, 0};
    Uint32 p = frame[(size_t)y * frameWidth + x];
    return Color{(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p, (unsigned char)(p >> 24)};
}

bool TestingSaveFrameBmp(const char *path)
{
    if (!path || !presentedFrame()) return false;
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), frameWidth, frameHeight, 32, frameWidth * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    bool ok = SDL_SaveBMP(surface, path) == 0;
    SDL_FreeSurface(surface);
    return ok;
}
