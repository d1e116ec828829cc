// The public audio calls: loading sounds and music into buffers the mixer
// (mixer.cpp) plays, and every change to a voice made under the lock the
// device's callback mixes under. WAV files are read and converted in wav.cpp;
// sounds at another rate are resampled in convert.cpp; the device is opened in
// device.cpp. Sounds are converted whole when loaded, music a piece at a time
// as its ring needs it.
#include "convert.h"
#include "gate.h"
#include "internal.h"
#include "mixer.h"
#include "wav.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::WavStream;
using platform::warnLoad;

constexpr uint64_t MAX_FRAMES = 10ULL * 60 * 48000;  // converted whole: ten minutes at 48 kHz
// Music this short (1.4 s, half a megabyte) is converted whole when loaded:
// streamed, it would be converted again at every turn of its loop, a tiny one
// many times a frame.
constexpr uint64_t WHOLE_MUSIC_FRAMES = 1u << 16;

Mixer mixer;
std::mutex mixLock;  // held by the callback while it mixes and by every change to a voice

using Hold = std::lock_guard<std::mutex>;

void record(platform::AudioCall kind, const rAudioBuffer *buffer, float value)
{
    if (const platform::Observer *o = platform::observer()) o->audio(kind, buffer ? buffer->file.c_str() : "", value);
}

// An empty buffer for what `wav` holds, named after its file.
rAudioBuffer *newBuffer(const WavStream &wav, const char *fileName)
{
    rAudioBuffer *buffer = new rAudioBuffer;
    buffer->file = fileName;
    buffer->frames = wav.frames();
    return buffer;
}

// A sound converted whole is capped; music, converted as it plays, is not.
bool fitsInMemory(const WavStream &wav, const char *fileName)
{
    if (wav.frames() <= MAX_FRAMES) return true;
    warnLoad(fileName, "too long");
    return false;
}

// A buffer holding the whole sound or short music, or for other music the
// stream itself, converted as the music plays.
rAudioBuffer *bufferOf(std::unique_ptr<WavStream> wav, const char *fileName, bool music)
{
    if (!wav) return nullptr;
    const bool heldBack = music && platform::audioHeld() && wav->resamples();
    if (music && wav->frames() > WHOLE_MUSIC_FRAMES) {
        rAudioBuffer *buffer = newBuffer(*wav, fileName);
        if (heldBack) platform::convertAtRelease(buffer, nullptr);
        buffer->source = std::move(wav);
        return buffer;
    }
    if (!fitsInMemory(*wav, fileName)) return nullptr;
    rAudioBuffer *buffer = newBuffer(*wav, fileName);
    if (heldBack) platform::convertAtRelease(buffer, std::move(wav));
    else wav->readAll(&buffer->data);
    return buffer;
}

rAudioBuffer *loadSoundBuffer(const char *fileName)
{
    if (!fileName) fileName = "";
    std::unique_ptr<WavStream> wav = platform::soundWavStream(fileName);
    if (!wav || !wav->resamples()) return bufferOf(std::move(wav), fileName, false);
    if (!fitsInMemory(*wav, fileName)) return nullptr;
    rAudioBuffer *buffer = newBuffer(*wav, fileName);
    if (platform::audioHeld()) platform::convertAtRelease(buffer, std::move(wav));
    else platform::convertLater(buffer, std::move(wav));
    return buffer;
}

// Music still to arrive (platform::musicArrivesLater): silent, no frames, until it does.
std::vector<rAudioBuffer *> waitingMusic;

rAudioBuffer *lateMusic(const char *fileName)
{
    if (!platform::musicArrivesLater(fileName)) return nullptr;
    rAudioBuffer *buffer = new rAudioBuffer;
    buffer->file = fileName;
    waitingMusic.push_back(buffer);
    return buffer;
}

AudioStream streamOf(rAudioBuffer *buffer)
{
    AudioStream stream = {};
    stream.buffer = buffer;
    if (buffer) {
        stream.sampleRate = (unsigned int)MIX_RATE;
        stream.sampleSize = 32;
        stream.channels = 2;
    }
    return stream;
}

void attach(rAudioBuffer *buffer)
{
    Hold hold(mixLock);
    mixerAttach(&mixer, buffer);
}

void release(rAudioBuffer *buffer)
{
    if (!buffer) return;
    {
        Hold hold(mixLock);
        mixerDetach(&mixer, buffer);
    }
    delete buffer;
}

void setVolume(rAudioBuffer *buffer, float volume)
{
    if (!buffer || !std::isfinite(volume)) return;
    Hold hold(mixLock);
    buffer->volume = volume;
}

void setPitch(rAudioBuffer *buffer, float pitch)
{
    if (!buffer) return;
    Hold hold(mixLock);
    voiceSetPitch(buffer, pitch);
}

void play(rAudioBuffer *buffer)
{
    if (!buffer) return;
    Hold hold(mixLock);
    voicePlay(buffer);
}

void stop(rAudioBuffer *buffer)
{
    if (!buffer) return;
    Hold hold(mixLock);
    voiceStop(buffer);
}

}  // namespace

void platform::mixAudio(float *out, int frames)
{
    Hold hold(mixLock);
    mixerRender(&mixer, out, frames);
}

// ---- music brought by a backend of its own ----

void platform::musicArrived(const char *fileName, std::vector<float> samples)
{
    auto at = std::find_if(waitingMusic.begin(), waitingMusic.end(),
                           [fileName](const rAudioBuffer *b) { return b->file == fileName; });
    if (at == waitingMusic.end()) return;  // unloaded meanwhile
    rAudioBuffer *buffer = *at;
    waitingMusic.erase(at);
    const uint64_t frames = samples.size() / 2;
    if (frames == 0 || frames > MAX_FRAMES) {
        warnLoad(fileName, frames ? "too long" : "no sound data");
        return;
    }
    Hold hold(mixLock);
    buffer->data = std::move(samples);
    buffer->frames = frames;
}

void platform::musicFailed(const char *fileName, const char *why)
{
    auto at = std::find_if(waitingMusic.begin(), waitingMusic.end(),
                           [fileName](const rAudioBuffer *b) { return b->file == fileName; });
    if (at == waitingMusic.end()) return;
    waitingMusic.erase(at);
    warnLoad(fileName, why);
}

// ---- sounds and music ----

Sound LoadSound(const char *fileName)
{
    Sound sound = {};
    rAudioBuffer *buffer = loadSoundBuffer(fileName);
    if (!buffer) return sound;
    attach(buffer);
    sound.stream = streamOf(buffer);
    sound.frameCount = (unsigned int)buffer->frames;  // at most ten minutes
    return sound;
}

void UnloadSound(Sound sound)
{
    platform::dropHeldConversion(sound.stream.buffer);
    platform::waitForConversion(sound.stream.buffer);
    release(sound.stream.buffer);
}

void PlaySound(Sound sound)
{
    record(platform::AudioCall::PLAY_SOUND, sound.stream.buffer, 0.0f);
    platform::convertHeldNow(sound.stream.buffer);
    platform::waitForConversion(sound.stream.buffer);
    play(sound.stream.buffer);
}

void StopSound(Sound sound)
{
    stop(sound.stream.buffer);
}

bool IsSoundPlaying(Sound sound)
{
    return sound.stream.buffer && sound.stream.buffer->playing.load();
}

void SetSoundVolume(Sound sound, float volume)
{
    record(platform::AudioCall::SET_VOLUME, sound.stream.buffer, volume);
    setVolume(sound.stream.buffer, volume);
}

void SetSoundPitch(Sound sound, float pitch)
{
    record(platform::AudioCall::SET_PITCH, sound.stream.buffer, pitch);
    setPitch(sound.stream.buffer, pitch);
}

void SetSoundPan(Sound sound, float pan)
{
    record(platform::AudioCall::SET_PAN, sound.stream.buffer, pan);
    rAudioBuffer *buffer = sound.stream.buffer;
    if (!buffer || std::isnan(pan)) return;
    Hold hold(mixLock);
    buffer->pan = pan;  // clamped where it is used
}

Music LoadMusicStream(const char *fileName)
{
    Music music = {};
    if (!fileName) fileName = "";
    rAudioBuffer *buffer = lateMusic(fileName);
    if (!buffer) buffer = bufferOf(platform::musicWavStream(fileName), fileName, true);
    if (!buffer) return music;
    musicPrepare(buffer);
    attach(buffer);
    music.stream = streamOf(buffer);
    music.frameCount = (unsigned int)std::min<uint64_t>(buffer->frames, UINT_MAX);
    music.looping = true;
    return music;
}

void UnloadMusicStream(Music music)
{
    std::erase(waitingMusic, music.stream.buffer);
    platform::dropHeldConversion(music.stream.buffer);
    release(music.stream.buffer);
}

void PlayMusicStream(Music music)
{
    record(platform::AudioCall::PLAY_MUSIC, music.stream.buffer, 0.0f);
    play(music.stream.buffer);
}

void StopMusicStream(Music music)
{
    stop(music.stream.buffer);
}

bool IsMusicStreamPlaying(Music music)
{
    return music.stream.buffer && music.stream.buffer->playing.load();
}

void UpdateMusicStream(Music music)
{
    record(platform::AudioCall::UPDATE_MUSIC, music.stream.buffer, 0.0f);
    rAudioBuffer *buffer = music.stream.buffer;
    if (!buffer || !buffer->playing.load() || platform::convertsAtRelease(buffer)) return;
    musicFeed(buffer, music.looping);  // lock-free: the ring has one writer and one reader
}

void SetMusicVolume(Music music, float volume)
{
    setVolume(music.stream.buffer, volume);
}

void SetMusicPitch(Music music, float pitch)
{
    record(platform::AudioCall::SET_MUSIC_PITCH, music.stream.buffer, pitch);
    setPitch(music.stream.buffer, pitch);
}
