// Audio: SDL opens the device and decodes WAV files; the mixing is ours (mixer.cpp)
// and runs in SDL's callback. Loading does not need the device: samples are
// converted to the device's rate, or to 48000 Hz when no device is open, so call
// InitAudioDevice first (the program does).
#include "internal.h"
#include "mixer.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int DEFAULT_RATE = 48000;
constexpr long MAX_WAV_BYTES = 256L * 1024 * 1024;
constexpr uint64_t MAX_FRAMES = 10ULL * 60 * 48000;  // ten minutes at 48 kHz

SDL_AudioDeviceID device = 0;
int mixRate = DEFAULT_RATE;
Mixer mixer;
std::vector<TestingAudioCall> audioLog;

// Holds the audio callback off while the main thread changes a voice.
struct AudioLock {
    AudioLock() { if (device) SDL_LockAudioDevice(device); }
    ~AudioLock() { if (device) SDL_UnlockAudioDevice(device); }
    AudioLock(const AudioLock &) = delete;
    AudioLock &operator=(const AudioLock &) = delete;
};

void audioCallback(void *, Uint8 *stream, int len)
{
    mixerRender(&mixer, reinterpret_cast<float *>(stream), len / (int)(2 * sizeof(float)));
}

void record(TestingAudioCall::Kind kind, const rAudioBuffer *buffer, float value)
{
    if (!TestingIsEnabled()) return;
    audioLog.push_back(TestingAudioCall{kind, buffer ? buffer->file : std::string(), value});
}

void warnLoad(const char *fileName, const char *why)
{
    platform::warn("cannot load \"%s\" (%s): it stays silent", fileName, why);
}

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool readFile(const char *fileName, std::vector<unsigned char> *bytes, const char **why)
{
    FILE *f = fopen(fileName, "rb");
    if (!f) { *why = "cannot open the file"; return false; }
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) { fclose(f); *why = "not a regular file"; return false; }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) { fclose(f); *why = "cannot read the file"; return false; }
    if (size > MAX_WAV_BYTES) { fclose(f); *why = "file too large"; return false; }
    bytes->resize((size_t)size);
    size_t got = size > 0 ? fread(bytes->data(), 1, (size_t)size, f) : 0;
    fclose(f);
    if (got != (size_t)size) { *why = "read error"; return false; }
    return true;
}

// SDL's loader is trusted only with a RIFF/WAVE whose chunks, up to and
// including the data chunk, lie inside the file.
bool checkWav(const std::vector<unsigned char> &b, const char **why)
{
    const size_t size = b.size();
    if (size == 0) { *why = "empty file"; return false; }
    if (size < 12 || memcmp(&b[0], "RIFF", 4) != 0 || memcmp(&b[8], "WAVE", 4) != 0) {
        *why = "not a WAV file";
        return false;
    }
    bool haveFmt = false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const unsigned char *id = &b[pos];
        uint64_t length = le32(&b[pos + 4]);
        uint64_t end = (uint64_t)pos + 8 + length;
        bool isFmt = memcmp(id, "fmt ", 4) == 0;
        bool isData = memcmp(id, "data", 4) == 0;
        if (end > size) {
            *why = isData ? "data chunk runs past the end of the file"
                          : "a chunk runs past the end of the file";
            return false;
        }
        if (isFmt) haveFmt = true;
        if (isData) {
            if (!haveFmt) { *why = "no format chunk before the data"; return false; }
            if (length == 0) { *why = "no sound data"; return false; }
            return true;
        }
        pos = (size_t)(end + (length & 1));  // chunks are padded to even sizes
    }
    *why = "no data chunk";
    return false;
}

}  // namespace

// Decodes a WAV file's bytes into interleaved stereo float at the mixer's rate.
rAudioBuffer *platform::decodeWav(const std::vector<unsigned char> &bytes, const char *fileName)
{
    const char *why = nullptr;
    if (!checkWav(bytes, &why)) {
        warnLoad(fileName, why);
        return nullptr;
    }

    SDL_AudioSpec wavFormat;
    Uint8 *wav = nullptr;
    Uint32 wavLength = 0;
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &wavFormat, &wav, &wavLength)) {
        warnLoad(fileName, SDL_GetError());
        return nullptr;
    }

    if (wavFormat.freq < 1000 || wavFormat.freq > 384000) {
        SDL_FreeWAV(wav);
        warnLoad(fileName, "unsupported sample rate");
        return nullptr;
    }
    // SDL's stream keeps the resampler's last stretch back even when flushed, so
    // push silence after the sound and cut the result to the converted length.
    const int frameBytes = SDL_AUDIO_BITSIZE(wavFormat.format) / 8 * wavFormat.channels;
    const uint64_t inFrames = frameBytes > 0 ? wavLength / (uint32_t)frameBytes : 0;
    const uint64_t outFrames = wavFormat.freq > 0 ? inFrames * (uint64_t)mixRate / (uint64_t)wavFormat.freq : 0;
    if (outFrames > MAX_FRAMES) {
        SDL_FreeWAV(wav);
        warnLoad(fileName, "too long");
        return nullptr;
    }
    const int padFrames = wavFormat.freq / 10 > 4096 ? wavFormat.freq / 10 : 4096;
    std::vector<Uint8> silence((size_t)padFrames * (size_t)(frameBytes > 0 ? frameBytes : 1),
                               wavFormat.format == AUDIO_U8 ? 0x80 : 0);

    std::vector<float> samples;
    samples.reserve(2 * (size_t)outFrames + 4096);
    SDL_AudioStream *conv = SDL_NewAudioStream(wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS, 2, mixRate);
    // Drains whatever the stream has converted so far.
    auto drain = [&]() {
        int available = SDL_AudioStreamAvailable(conv) / (int)(2 * sizeof(float)) * (int)(2 * sizeof(float));
        if (available <= 0) return true;
        size_t have = samples.size();
        samples.resize(have + (size_t)available / sizeof(float));
        return SDL_AudioStreamGet(conv, samples.data() + have, available) == available;
    };
    bool ok = conv && frameBytes > 0;
    // In pieces: the stream is much slower when handed megabytes at once.
    const Uint32 piece = (1u << 20) / (Uint32)(frameBytes > 0 ? frameBytes : 1) * (Uint32)(frameBytes > 0 ? frameBytes : 1);
    for (Uint32 at = 0; ok && at < wavLength; at += piece) {
        Uint32 n = wavLength - at < piece ? wavLength - at : piece;
        ok = SDL_AudioStreamPut(conv, wav + at, (int)n) == 0 && drain();
    }
    ok = ok && SDL_AudioStreamPut(conv, silence.data(), (int)silence.size()) == 0 &&
         SDL_AudioStreamFlush(conv) == 0 && drain();
    if (ok && samples.size() > 2 * (size_t)outFrames) samples.resize(2 * (size_t)outFrames);
    std::string error = ok ? "" : SDL_GetError();
    if (conv) SDL_FreeAudioStream(conv);
    SDL_FreeWAV(wav);
    if (!ok) { warnLoad(fileName, error.c_str()); return nullptr; }
    if (samples.size() < 2) { warnLoad(fileName, "no sound data"); return nullptr; }
    for (float &x : samples) {
        if (!std::isfinite(x)) x = 0.0f;  // a float WAV may carry anything
    }

    rAudioBuffer *buffer = new rAudioBuffer;
    buffer->file = fileName;
    buffer->frames = (uint32_t)(samples.size() / 2);
    buffer->data = std::move(samples);
    return buffer;
}

namespace {

rAudioBuffer *loadBuffer(const char *fileName)
{
    if (!fileName) fileName = "";
    std::vector<unsigned char> bytes;
    const char *why = nullptr;
    if (!readFile(fileName, &bytes, &why)) {
        warnLoad(fileName, why);
        return nullptr;
    }
    return platform::decodeWav(bytes, fileName);
}

AudioStream streamOf(rAudioBuffer *buffer)
{
    AudioStream stream = {};
    stream.buffer = buffer;
    if (buffer) {
        stream.sampleRate = (unsigned int)mixRate;
        stream.sampleSize = 32;
        stream.channels = 2;
    }
    return stream;
}

void attach(rAudioBuffer *buffer)
{
    AudioLock lock;
    mixerAttach(&mixer, buffer);
}

void release(rAudioBuffer *buffer)
{
    if (!buffer) return;
    {
        AudioLock lock;
        mixerDetach(&mixer, buffer);
    }
    delete buffer;
}

void setVolume(rAudioBuffer *buffer, float volume)
{
    if (!buffer || !std::isfinite(volume)) return;
    AudioLock lock;
    buffer->volume = volume;
}

void setPitch(rAudioBuffer *buffer, float pitch)
{
    if (!buffer) return;
    AudioLock lock;
    voiceSetPitch(buffer, pitch);
}

void play(rAudioBuffer *buffer)
{
    if (!buffer) return;
    AudioLock lock;
    voicePlay(buffer);
}

void stop(rAudioBuffer *buffer)
{
    if (!buffer) return;
    AudioLock lock;
    voiceStop(buffer);
}

// With no sound card, ALSA prints its own errors on stderr while SDL probes it;
// our one warning already says there is no device. libasound stays loaded so
// the handler holds when SDL loads it too.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa()
{
    static bool done = false;
    if (done) return;
    done = true;
    void *alsa = SDL_LoadObject("libasound.so.2");
    if (!alsa) {
        SDL_ClearError();
        return;
    }
    using SetHandler = int (*)(void (*)(const char *, int, const char *, int, const char *, ...));
    auto set = reinterpret_cast<SetHandler>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler"));
    if (set) set(quietAlsa);
}

}  // namespace

void InitAudioDevice(void)
{
    if (device) return;
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        platform::warn("no audio device (%s): running without sound", SDL_GetError());
        return;
    }
    SDL_AudioSpec want = {};
    SDL_AudioSpec have = {};
    want.freq = DEFAULT_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    // SDL converts to whatever the hardware wants, except the rate, which we
    // adopt so that samples are resampled once, at load time.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) {
        platform::warn("no audio device (%s): running without sound", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    mixRate = have.freq;
    SDL_PauseAudioDevice(device, 0);
}

void CloseAudioDevice(void)
{
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool IsAudioDeviceReady(void)
{
    return device != 0;
}

Sound LoadSound(const char *fileName)
{
    Sound sound = {};
    rAudioBuffer *buffer = loadBuffer(fileName);
    if (!buffer) return sound;
    attach(buffer);
    sound.stream = streamOf(buffer);
    sound.frameCount = buffer->frames;
    return sound;
}

void UnloadSound(Sound sound)
{
    release(sound.stream.buffer);
}

void PlaySound(Sound sound)
{
    record(TestingAudioCall::PLAY_SOUND, sound.stream.buffer, 0.0f);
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
    record(TestingAudioCall::SET_VOLUME, sound.stream.buffer, volume);
    setVolume(sound.stream.buffer, volume);
}

void SetSoundPitch(Sound sound, float pitch)
{
    record(TestingAudioCall::SET_PITCH, sound.stream.buffer, pitch);
    setPitch(sound.stream.buffer, pitch);
}

void SetSoundPan(Sound sound, float pan)
{
    record(TestingAudioCall::SET_PAN, sound.stream.buffer, pan);
    rAudioBuffer *buffer = sound.stream.buffer;
    if (!buffer || std::isnan(pan)) return;
    AudioLock lock;
    buffer->pan = pan;  // clamped where it is used
}

Music LoadMusicStream(const char *fileName)
{
    Music music = {};
    rAudioBuffer *buffer = loadBuffer(fileName);
    if (!buffer) return music;
    musicPrepare(buffer);
    attach(buffer);
    music.stream = streamOf(buffer);
    music.frameCount = buffer->frames;
    music.looping = true;
    return music;
}

void UnloadMusicStream(Music music)
{
    release(music.stream.buffer);
}

void PlayMusicStream(Music music)
{
    record(TestingAudioCall::PLAY_MUSIC, music.stream.buffer, 0.0f);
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
    record(TestingAudioCall::UPDATE_MUSIC, music.stream.buffer, 0.0f);
    rAudioBuffer *buffer = music.stream.buffer;
    if (!buffer || !buffer->playing.load()) return;
    musicFeed(buffer, music.looping);  // lock-free: the ring has one writer and one reader
}

void SetMusicVolume(Music music, float volume)
{
    setVolume(music.stream.buffer, volume);
}

void SetMusicPitch(Music music, float pitch)
{
    record(TestingAudioCall::SET_MUSIC_PITCH, music.stream.buffer, pitch);
    setPitch(music.stream.buffer, pitch);
}

const std::vector<TestingAudioCall> &TestingAudioLog(void)
{
    return audioLog;
}

void TestingClearAudioLog(void)
{
    audioLog.clear();
}
