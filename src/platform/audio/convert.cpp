// Sounds resampled whole: on the converter's thread, or at the release of held audio.
#include "convert.h"

#include "gate.h"
#include "internal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Conversion {
    rAudioBuffer *buffer;
    std::unique_ptr<platform::WavStream> wav;  // for a held one: none for music streamed as it plays
};

struct Converter {
    std::mutex lock;
    std::condition_variable finished;
    std::deque<Conversion> queue;
    rAudioBuffer *current = nullptr;  // being converted, outside the lock
    SDL_Thread *thread = nullptr;
    bool running = false;  // the thread still takes from the queue

    bool pending(const rAudioBuffer *buffer) const
    {
        if (current == buffer) return true;
        for (const Conversion &c : queue) {
            if (c.buffer == buffer) return true;
        }
        return false;
    }
    ~Converter()  // at exit too: no conversion may outlive the process' statics
    {
        platform::openGate();
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [this] { return !running; });
        }
        if (thread) SDL_WaitThread(thread, nullptr);
    }
} converter;

// Put off while audio is held.
std::vector<Conversion> heldConversions;

void convertWhole(rAudioBuffer *buffer, platform::WavStream &wav) { wav.readAll(&buffer->data); }

int convertQueue(void *)
{
    platform::waitForGate();
    std::unique_lock<std::mutex> hold(converter.lock);
    while (!converter.queue.empty()) {
        Conversion c = std::move(converter.queue.front());
        converter.queue.pop_front();
        converter.current = c.buffer;
        hold.unlock();
        convertWhole(c.buffer, *c.wav);
        c.wav.reset();
        hold.lock();
        converter.current = nullptr;
        converter.finished.notify_all();
    }
    converter.running = false;
    converter.finished.notify_all();
    return 0;
}

// All of them when buffer is null.
void convertHeld(const rAudioBuffer *buffer)
{
    for (Conversion &c : heldConversions) {
        if ((!buffer || c.buffer == buffer) && c.wav) convertWhole(c.buffer, *c.wav);
    }
    if (buffer) platform::dropHeldConversion(buffer);
    else heldConversions.clear();
}

}  // namespace

void platform::convertLater(rAudioBuffer *buffer, std::unique_ptr<WavStream> wav)
{
    closeGateBeforeFirstFrame();
    std::unique_lock<std::mutex> hold(converter.lock);
    converter.queue.push_back(Conversion{buffer, std::move(wav)});
    if (converter.running) return;
    // The last thread has left its loop; it ends without the lock.
    if (converter.thread) SDL_WaitThread(converter.thread, nullptr);
    converter.thread = SDL_CreateThread(convertQueue, "sound converter", nullptr);
    if (converter.thread) {
        converter.running = true;
        return;
    }
    SDL_ClearError();
    Conversion c = std::move(converter.queue.back());
    converter.queue.pop_back();
    hold.unlock();
    convertWhole(c.buffer, *c.wav);
}

void platform::waitForConversion(const rAudioBuffer *buffer)
{
    if (!buffer) return;
    {
        std::lock_guard<std::mutex> hold(converter.lock);
        if (!converter.pending(buffer)) return;
    }
    openGate();
    std::unique_lock<std::mutex> hold(converter.lock);
    converter.finished.wait(hold, [buffer] { return !converter.pending(buffer); });
}

void platform::convertAtRelease(rAudioBuffer *buffer, std::unique_ptr<WavStream> wav)
{
    heldConversions.push_back(Conversion{buffer, std::move(wav)});
}

bool platform::convertsAtRelease(const rAudioBuffer *buffer)
{
    return std::any_of(heldConversions.begin(), heldConversions.end(),
                       [buffer](const Conversion &c) { return c.buffer == buffer; });
}

void platform::convertHeldNow(const rAudioBuffer *buffer)
{
    if (buffer) convertHeld(buffer);
}

void platform::dropHeldConversion(const rAudioBuffer *buffer)
{
    std::erase_if(heldConversions, [buffer](const Conversion &c) { return c.buffer == buffer; });
}

void platform::convertHeldAudio() { convertHeld(nullptr); }

bool platform::convertOneHeldSound()
{
    auto next = std::find_if(heldConversions.begin(), heldConversions.end(), [](const Conversion &c) { return c.wav != nullptr; });
    if (next == heldConversions.end()) return false;
    const rAudioBuffer *buffer = next->buffer;
    convertHeld(buffer);
    return true;
}
