// The audio device. Everything is mixed at 48000 Hz and SDL converts to
// whatever the device wants, so nothing needs the device to be open: it is
// opened on a thread of its own while the program goes on loading, and pulls
// from the mixer from then on. It is watched for loss and tried for again, and
// held while a backend asks (a browser page before its first click or key).
// InitAudioDevice, CloseAudioDevice and IsAudioDeviceReady live here too.
#include "gate.h"
#include "internal.h"
#include "mixer.h"

#include <atomic>

namespace {

// The device, and the thread that opens it; `device` is the opener's until it has been joined.
SDL_AudioDeviceID device = 0;
bool ownOutputOpen = false;  // platform::audioOutput()'s, in place of SDL's device
// While held (a browser page before its first click or key) the device is not
// opened, or stays paused once open; opening waits for the release.
bool openOnRelease = false;
// An SDL thread rather than a std::thread: SDL frees what it keeps per thread
// (its error text) only for threads of its own.
struct Opener {
    SDL_Thread *thread = nullptr;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};  // the thread has ended, so joining it will not wait
    bool busy() const { return thread && !done.load(); }
    void finish()
    {
        platform::openGate();
        if (thread) SDL_WaitThread(thread, nullptr);
        thread = nullptr;
    }
    ~Opener()  // also at exit: an opening not yet begun is dropped, one under way waited for
    {
        cancelled = true;
        finish();
    }
} opener;

// A device that stops (its sound server gone, a headset unplugged) is told of
// once and given up. While there is none, one is tried for on the opener's
// thread at most once a second; the mixer, which nothing drained meanwhile,
// goes on from where it stood.
struct Comeback {
    bool waiting = false;          // a device was lost and none has come back yet
    SDL_AudioDeviceID lost = 0;    // still to be closed (by the next attempt, on its thread)
    Uint64 nextTry = 0;
} comeback;

void audioCallback(void *, Uint8 *stream, int len)
{
    platform::mixAudio(reinterpret_cast<float *>(stream), len / (int)(2 * sizeof(float)));
}

// Quiet: an attempt to get a lost device back, which fails unseen until one comes.
void openDevice(bool quiet)
{
    if (platform::audioOutput()) {
        if (!platform::audioOutput()->open(MIX_RATE)) {
            platform::warn("no audio device: running without sound");
            return;
        }
        platform::audioOutput()->pause(platform::audioHeld());
        ownOutputOpen = true;
        return;
    }
    platform::quietAudioProbe();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!quiet) platform::warn("no audio device (%s): running without sound", SDL_GetError());
        SDL_ClearError();
        return;
    }
    SDL_AudioSpec want = {};
    want.freq = MIX_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    // No changes allowed: SDL converts to what the hardware wants, so sounds can
    // be loaded at the mix rate before the device is open.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!id) {
        if (!quiet) platform::warn("no audio device (%s): running without sound", SDL_GetError());
        SDL_ClearError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(id, platform::audioHeld() ? 1 : 0);
    device = id;
}

int openDeviceThread(void *)
{
    platform::waitForGate();
    if (!opener.cancelled) openDevice(false);
    opener.done = true;
    return 0;
}

void closeLostDevice()
{
    if (!comeback.lost) return;
    SDL_CloseAudioDevice(comeback.lost);
    comeback.lost = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The whole audio subsystem is started afresh: a sound server that has come
// back is found only so.
int reopenDeviceThread(void *)
{
    closeLostDevice();
    if (!opener.cancelled) openDevice(true);
    opener.done = true;
    return 0;
}

void startOpener(SDL_ThreadFunction run, const char *name)
{
    opener.done = false;
    opener.thread = SDL_CreateThread(run, name, nullptr);
    if (!opener.thread) SDL_ClearError();
}

// Main thread, once a frame: never waits.
void watchDevice()
{
    if (opener.busy()) return;
    if (opener.thread) {
        opener.finish();  // over already
        if (device) comeback.waiting = false;
        comeback.nextTry = SDL_GetTicks64() + 1000;
    }
    if (device) {
        if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED) return;
        platform::warn("audio device lost: running without sound until one comes back");
        comeback.waiting = true;
        comeback.lost = device;
        comeback.nextTry = SDL_GetTicks64() + 1000;
        device = 0;
        return;
    }
    if (!comeback.waiting || SDL_GetTicks64() < comeback.nextTry) return;
    comeback.nextTry = SDL_GetTicks64() + 1000;  // also when no thread can be had now
    startOpener(reopenDeviceThread, "audio reopener");
}

// An attempt under way is waited for; a lost device is closed and no more tried for.
void stopComeback()
{
    opener.finish();
    closeLostDevice();
    comeback.waiting = false;
}

}  // namespace

void platform::frameShown()
{
    watchDevice();
    platform::gateFrameShown();
}

void InitAudioDevice(void)
{
    stopComeback();
    if (device || ownOutputOpen) return;
    // A browser starts its audio only after a user's gesture; creating it
    // before then also costs the page's start a quarter of a second.
    if (platform::audioHeld()) {
        openOnRelease = true;
        return;
    }
    // Probing sound servers and cards can take a tenth of a second; the first
    // frame need not wait for it.
    platform::closeGateBeforeFirstFrame();
    startOpener(openDeviceThread, "audio opener");
    if (!opener.thread) openDevice(false);
}

void CloseAudioDevice(void)
{
    stopComeback();
    openOnRelease = false;
    if (ownOutputOpen) {
        platform::audioOutput()->close();
        ownOutputOpen = false;
    }
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool IsAudioDeviceReady(void)
{
    opener.finish();
    return device != 0 || ownOutputOpen;
}

void platform::holdAudio(bool hold)
{
    platform::setAudioHeld(hold);
    if (!hold) platform::convertHeldAudio();
    opener.finish();
    if (ownOutputOpen) {
        platform::audioOutput()->pause(hold);
    } else if (device) {
        SDL_PauseAudioDevice(device, hold ? 1 : 0);
    } else if (!hold && openOnRelease) {
        openOnRelease = false;
        InitAudioDevice();
    }
}
