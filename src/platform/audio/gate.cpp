// The first-frame gate and the held flag: plain state under a lock, told by
// the window (windowOpened, windowClosed) and the device rather than asking them.
#include "gate.h"

#include "internal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    bool windowOpen = false;  // main thread only
    bool firstFrameShown = false;  // main thread only
};

// Never destroyed: the converter (convert.cpp) opens it from its own
// destructor, which may run after this file's statics are gone.
Gate &gate()
{
    static Gate *const g = new Gate;
    return *g;
}

// Read by the device's opener thread too.
std::atomic<bool> held{false};

}  // namespace

void platform::windowOpened() { gate().windowOpen = true; }
void platform::windowClosed() { gate().windowOpen = false; }

void platform::closeGateBeforeFirstFrame()
{
    Gate &g = gate();
    if (g.firstFrameShown || !g.windowOpen) return;
    std::lock_guard<std::mutex> hold(g.lock);
    g.open = false;
}

void platform::openGate()
{
    Gate &g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    g.open = true;
    g.opened.notify_all();
}

void platform::waitForGate()
{
    Gate &g = gate();
    std::unique_lock<std::mutex> hold(g.lock);
    g.opened.wait(hold, [&g] { return g.open; });
}

void platform::gateFrameShown()
{
    if (gate().firstFrameShown) return;
    gate().firstFrameShown = true;
    openGate();
}

bool platform::audioHeld() { return held.load(); }
void platform::setAudioHeld(bool hold) { held = hold; }
