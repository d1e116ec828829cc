// Loading sounds through SDL, files that fail to load, and the device (SDL's dummy driver).
#include "raylib.h"
#include "audio/wav.h"
#include "internal.h"
#include "mixer.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes *b, uint32_t v)
{
    for (int k = 0; k < 4; k++) b->push_back((unsigned char)(v >> (8 * k)));
}
void put16(Bytes *b, uint32_t v)
{
    b->push_back((unsigned char)v);
    b->push_back((unsigned char)(v >> 8));
}
void putId(Bytes *b, const char *id)
{
    for (int k = 0; k < 4; k++) b->push_back((unsigned char)id[k]);
}

// A WAV file: format tag 1 (PCM) or 3 (float), with the data bytes given.
// dataClaim overrides the size the data chunk claims to have.
Bytes wav(int format, int channels, int rate, int bits, const Bytes &data, int64_t dataClaim = -1)
{
    uint32_t claim = dataClaim < 0 ? (uint32_t)data.size() : (uint32_t)dataClaim;
    Bytes b;
    putId(&b, "RIFF");
    put32(&b, 36 + claim);
    putId(&b, "WAVE");
    putId(&b, "fmt ");
    put32(&b, 16);
    put16(&b, (uint32_t)format);
    put16(&b, (uint32_t)channels);
    put32(&b, (uint32_t)rate);
    put32(&b, (uint32_t)(rate * channels * bits / 8));
    put16(&b, (uint32_t)(channels * bits / 8));
    put16(&b, (uint32_t)bits);
    putId(&b, "data");
    put32(&b, claim);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes pcm16(std::initializer_list<int> samples)
{
    Bytes b;
    for (int s : samples) put16(&b, (uint32_t)(uint16_t)(int16_t)s);
    return b;
}

std::string tempPath(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    // The pid keeps test runs of sessions side by side off each other's files.
    return std::string(dir && *dir ? dir : "/tmp") + "/quorvel_test_audio_" + std::to_string(getpid()) + "_" + name;
}

std::string writeTemp(const std::string &name, const Bytes &bytes)
{
    std::string path = tempPath(name);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

int countLines(const std::string &text)
{
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(AudioLoad, ConvertsPcmToStereoFloatAtTheMixRate)
{
    // Mono 16-bit at 48 kHz: no resampling, each sample copied to both sides.
    std::string path = writeTemp("mono16.wav", wav(1, 1, 48000, 16, pcm16({16384, -16384, 8192, 0})));
    Sound s = LoadSound(path.c_str());
    ASSERT_NE(s.stream.buffer, nullptr);
    ASSERT_EQ(s.stream.sampleRate, 48000u);
    EXPECT_EQ(s.stream.channels, 2u);
    ASSERT_EQ(s.frameCount, 4u);
    const float expected[] = {0.5f, -0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(s.stream.buffer->data[2 * i], expected[i]) << i;
        EXPECT_FLOAT_EQ(s.stream.buffer->data[2 * i + 1], expected[i]) << i;
    }
    EXPECT_EQ(s.stream.buffer->file, path);
    UnloadSound(s);
}

TEST(AudioLoad, SoundAtAnotherRateIsWholeOnceItPlays)
{
    // One second of mono 16-bit at 24 kHz: 48000 frames at the mix rate, known at
    // once; the samples are there by the time the sound plays.
    Bytes data;
    for (int i = 0; i < 24000; i++) put16(&data, 8192);
    std::string path = writeTemp("sound24k.wav", wav(1, 1, 24000, 16, data));
    std::vector<Sound> sounds;
    for (int i = 0; i < 3; i++) sounds.push_back(LoadSound(path.c_str()));
    for (const Sound &s : sounds) {
        ASSERT_NE(s.stream.buffer, nullptr);
        EXPECT_EQ(s.frameCount, 48000u);
    }
    PlaySound(sounds[1]);
    const rAudioBuffer *b = sounds[1].stream.buffer;
    ASSERT_EQ(b->data.size(), 2u * 48000);
    for (size_t frame : {100, 24000, 47000}) {
        EXPECT_NEAR(b->data[2 * frame], 0.25f, 1e-3f) << frame;
        EXPECT_NEAR(b->data[2 * frame + 1], 0.25f, 1e-3f) << frame;
    }
    // Unloaded whether or not it was ever played or finished converting.
    for (const Sound &s : sounds) UnloadSound(s);
    UnloadSound(LoadSound(path.c_str()));
    std::remove(path.c_str());
}

TEST(AudioLoad, ResamplesStereoFloat)
{
    // One second of stereo float at 24 kHz doubles to about 48000 frames.
    Bytes data;
    for (int i = 0; i < 24000; i++) {
        float v[2] = {0.25f, -0.25f};
        for (float x : v) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put32(&data, bits);
        }
    }
    std::string path = writeTemp("stereo_float.wav", wav(3, 2, 24000, 32, data));
    Music m = LoadMusicStream(path.c_str());
    ASSERT_NE(m.stream.buffer, nullptr);
    EXPECT_NEAR((double)m.frameCount, 48000.0, 64.0);
    EXPECT_TRUE(m.looping);
    // Away from the edges the level is kept, left and right apart. No device
    // drains the ring, so one feed holds the track's first frames.
    PlayMusicStream(m);
    UpdateMusicStream(m);
    EXPECT_NEAR(m.stream.buffer->ring[2 * 24000], 0.25f, 1e-3f);
    EXPECT_NEAR(m.stream.buffer->ring[2 * 24000 + 1], -0.25f, 1e-3f);
    UnloadMusicStream(m);
}

// The first `frames` frames the music's ring is fed, drained by hand as a device would.
std::vector<float> streamed(Music m, uint64_t frames)
{
    rAudioBuffer *b = m.stream.buffer;
    std::vector<float> out;
    while (out.size() < 2 * frames) {
        UpdateMusicStream(m);
        uint64_t r = b->ringRead.load();
        for (; r < b->ringWritten.load() && out.size() < 2 * frames; r++) {
            const float *frame = &b->ring[2 * (r & (b->ringFrames - 1))];
            out.insert(out.end(), frame, frame + 2);
        }
        b->ringRead.store(r);
    }
    return out;
}

// The first frame of `out` that is not the track's frame at that place of its
// loop, or -1.
long firstSeam(const std::vector<float> &out, uint32_t trackFrames, float (*left)(uint32_t),
               float (*right)(uint32_t))
{
    for (size_t k = 0; k < out.size() / 2; k++) {
        const uint32_t i = (uint32_t)(k % trackFrames);
        if (out[2 * k] != left(i) || out[2 * k + 1] != right(i)) return (long)k;
    }
    return -1;
}

TEST(AudioMusic, StreamsTheTrackLoopingWithoutASeamAndRestartsAtItsStart)
{
    // Ramps at the mix rate, whose samples convert exactly: what the ring is
    // fed must be the track sample for sample, round its loop.
    auto left = [](uint32_t i) { return (float)((int)(3 * i % 60000) - 30000) / 32768.0f; };
    auto right = [](uint32_t i) { return (float)((int)(7 * i % 50000) - 25000) / 32768.0f; };
    auto track = [&](uint32_t frames) {
        Bytes data;
        for (uint32_t i = 0; i < frames; i++) {
            put16(&data, (uint32_t)(int)(left(i) * 32768.0f));
            put16(&data, (uint32_t)(int)(right(i) * 32768.0f));
        }
        return data;
    };
    // Two seconds, read from the file as it plays: plain, with a fact chunk,
    // and with bytes after the data that the RIFF size leaves out (a tag
    // appended by another program). Decoded up front by SDL and converted as
    // it plays: with SDL told to cut the data to the fact chunk's length. A
    // tenth of a second is converted whole when loaded.
    enum Source { FILE_STREAM, MEMORY_STREAM, WHOLE };
    struct Variant { const char *name; uint32_t frames; bool fact, honourFact, trailer; Source source; };
    const Variant variants[] = {
        {"plain", 100000, false, false, false, FILE_STREAM},
        {"fact", 100000, true, false, false, FILE_STREAM},
        {"fact honoured", 100000, true, true, false, MEMORY_STREAM},
        {"trailer", 100000, false, false, true, FILE_STREAM},
        {"short", 5000, false, false, false, WHOLE},
    };
    for (const Variant &v : variants) {
        const uint32_t N = v.frames;
        Bytes file = wav(1, 2, 48000, 16, track(N));
        if (v.fact) {
            Bytes chunk;
            putId(&chunk, "fact");
            put32(&chunk, 4);
            put32(&chunk, N);
            file.insert(file.begin() + 36, chunk.begin(), chunk.end());
            for (int k = 0; k < 4; k++) file[4 + k] = (unsigned char)((file.size() - 8) >> (8 * k));  // RIFF size
        }
        if (v.trailer) {
            const char tag[] = "TAG some appended title";
            file.insert(file.end(), tag, tag + sizeof tag);
        }
        if (v.honourFact) SDL_SetHint(SDL_HINT_WAVE_FACT_CHUNK, "truncate");
        std::string path = writeTemp("stream.wav", file);
        Music m = LoadMusicStream(path.c_str());
        SDL_SetHint(SDL_HINT_WAVE_FACT_CHUNK, nullptr);
        ASSERT_NE(m.stream.buffer, nullptr) << v.name;
        EXPECT_EQ(m.frameCount, N) << v.name;
        rAudioBuffer *b = m.stream.buffer;
        const auto *stream = static_cast<platform::WavStream *>(b->source.get());
        EXPECT_EQ(stream ? stream->readsFile() ? FILE_STREAM : MEMORY_STREAM : WHOLE, v.source) << v.name;

        PlayMusicStream(m);
        EXPECT_EQ(firstSeam(streamed(m, 2 * N + 1000), N, left, right), -1) << v.name;

        // Stopped in the middle of the track and played again, it starts at the first frame.
        StopMusicStream(m);
        PlayMusicStream(m);
        EXPECT_EQ(firstSeam(streamed(m, N + 1000), N, left, right), -1) << v.name;
        UnloadMusicStream(m);
        std::remove(path.c_str());
    }
}

// A sample in [-1, 1] as a WAV file stores it: 8-bit unsigned, 16-, 24- or
// 32-bit signed, or (bits 0) 32-bit float.
void putSample(Bytes *b, int bits, double v)
{
    if (bits == 0) {
        float f = (float)v;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
    } else if (bits == 8) {
        b->push_back((unsigned char)(128 + std::lround(v * 127)));
    } else {
        const int64_t full = (int64_t(1) << (bits - 1)) - 1;
        const int64_t q = std::llround(v * (double)full);
        for (int k = 0; k < bits / 8; k++) b->push_back((unsigned char)(q >> (8 * k)));
    }
}

// The frames of a whole WAV file as SDL converts it in one go: decoded whole,
// handed to one audio stream at once with a second of silence after it,
// `frames` taken.
std::vector<float> convertedWhole(const std::string &path, uint64_t frames)
{
    SDL_AudioSpec wavSpec;
    Uint8 *pcm = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wavSpec, &pcm, &length)) return {};
    std::vector<Uint8> all(pcm, pcm + length);
    SDL_FreeWAV(pcm);
    const size_t frameBytes = SDL_AUDIO_BITSIZE(wavSpec.format) / 8 * wavSpec.channels;
    all.resize(all.size() + (size_t)wavSpec.freq * frameBytes, wavSpec.format == AUDIO_U8 ? 0x80 : 0);
    SDL_AudioStream *stream = SDL_NewAudioStream(wavSpec.format, wavSpec.channels, wavSpec.freq, AUDIO_F32SYS, 2, 48000);
    SDL_AudioStreamPut(stream, all.data(), (int)all.size());
    SDL_AudioStreamFlush(stream);
    std::vector<float> out(2 * frames);
    const int got = SDL_AudioStreamGet(stream, out.data(), (int)(out.size() * sizeof(float)));
    SDL_FreeAudioStream(stream);
    if (got != (int)(out.size() * sizeof(float))) return {};
    return out;
}

TEST(AudioMusic, EveryRateChannelCountAndSampleFormatStreamsFromItsFileAsSdlConvertsItWhole)
{
    // 1.5 s of a 440 Hz sine at 0.5 (660 Hz on the right), in every format:
    // read from the file and converted a piece at a time as it plays, it comes
    // out as SDL converts the whole file in one go, loops back to that same
    // start, and keeps the sine's level and pitch.
    const int rates[] = {8000, 22050, 44100, 48000, 96000, 44099};
    const int formats[] = {8, 16, 24, 32, 0};  // bits; 0 is float
    for (int rate : rates) {
        for (int channels : {1, 2}) {
            for (int bits : formats) {
                const std::string name = std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, " +
                                         (bits ? std::to_string(bits) + "-bit" : std::string("float"));
                const uint32_t inFrames = (uint32_t)(rate * 3 / 2);
                Bytes data;
                for (uint32_t i = 0; i < inFrames; i++) {
                    for (int c = 0; c < channels; c++) {
                        putSample(&data, bits, 0.5 * std::sin(2 * M_PI * (c ? 660.0 : 440.0) * i / rate));
                    }
                }
                const int bytes = bits ? bits / 8 : 4;
                std::string path = writeTemp("format.wav", wav(bits ? 1 : 3, channels, rate, bytes * 8, data));
                Music m = LoadMusicStream(path.c_str());
                ASSERT_NE(m.stream.buffer, nullptr) << name;
                const uint64_t frames = (uint64_t)inFrames * 48000 / rate;
                EXPECT_EQ(m.frameCount, frames) << name;
                EXPECT_TRUE(static_cast<platform::WavStream *>(m.stream.buffer->source.get())->readsFile()) << name;

                PlayMusicStream(m);
                std::vector<float> out = streamed(m, frames + 4800);
                std::vector<float> whole = convertedWhole(path, frames);
                ASSERT_EQ(whole.size(), 2 * frames) << name;
                EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin())) << name;
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * 4800, out.begin() + 2 * frames)) << name;

                // Away from the edges: RMS 0.5 / sqrt 2, and two zero crossings a period.
                for (int side = 0; side < 2; side++) {
                    const double hz = channels == 2 && side == 1 ? 660.0 : 440.0;
                    double sum = 0;
                    int crossings = 0;
                    const uint64_t from = 4800, to = frames - 4800;
                    for (uint64_t k = from; k < to; k++) {
                        const float x = out[2 * k + side];
                        sum += (double)x * x;
                        crossings += k > from && (x >= 0) != (out[2 * (k - 1) + side] >= 0);
                    }
                    const double seconds = (double)(to - from) / 48000;
                    EXPECT_NEAR(std::sqrt(sum / (double)(to - from)), 0.5 / std::sqrt(2.0), 0.01) << name << side;
                    EXPECT_NEAR(crossings, 2 * hz * seconds, 2) << name << side;
                }
                UnloadMusicStream(m);
                std::remove(path.c_str());
            }
        }
    }
}

TEST(AudioLoad, BadFilesGiveAnEmptyResourceAndOneWarning)
{
    Bytes header44 = wav(1, 2, 44100, 16, pcm16({1, 2, 3, 4}));
    Bytes noData(header44.begin(), header44.begin() + 36);  // RIFF + fmt, no data chunk
    Bytes badFmt = wav(1, 0, 44100, 16, pcm16({1, 2, 3, 4}));  // zero channels
    Bytes hugeFmt = header44;
    hugeFmt[16] = 0xF0; hugeFmt[17] = 0xFF; hugeFmt[18] = 0xFF; hugeFmt[19] = 0x7F;  // fmt size ~2 GB

    struct Case { const char *name; bool create; Bytes bytes; };
    const Case cases[] = {
        {"absent.wav", false, {}},
        {"empty.wav", true, {}},
        {"not_a_wav.wav", true, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 0, 0}},
        {"truncated.wav", true, wav(1, 2, 44100, 16, pcm16({1, 2, 3, 4, 5, 6, 7, 8}), 4000)},
        {"lying.wav", true, wav(1, 2, 44100, 16, pcm16({1, 2, 3, 4}), 0x7FFFFFF0)},
        {"lying_fmt.wav", true, hugeFmt},
        {"no_data.wav", true, noData},
        {"zero_channels.wav", true, badFmt},
        {"riff_only.wav", true, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"a_directory.wav", false, {}},
    };
    for (const Case &c : cases) {
        std::string path = c.create ? writeTemp(c.name, c.bytes) : tempPath(c.name);
        if (!c.create) std::remove(path.c_str());
        bool directory = std::string(c.name) == "a_directory.wav";
        if (directory) mkdir(path.c_str(), 0700);

        testing::internal::CaptureStderr();
        Sound s = LoadSound(path.c_str());
        std::string soundErr = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        Music m = LoadMusicStream(path.c_str());
        std::string musicErr = testing::internal::GetCapturedStderr();

        EXPECT_EQ(s.stream.buffer, nullptr) << c.name;
        EXPECT_EQ(s.frameCount, 0u) << c.name;
        EXPECT_EQ(m.stream.buffer, nullptr) << c.name;
        for (const std::string &err : {soundErr, musicErr}) {
            EXPECT_EQ(countLines(err), 1) << c.name << ": " << err;
            EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
        }

        // Everything on an empty resource is a silent no-op.
        testing::internal::CaptureStderr();
        SetSoundVolume(s, 0.3f);
        SetSoundPitch(s, 2.0f);
        SetSoundPan(s, 0.2f);
        PlaySound(s);
        EXPECT_FALSE(IsSoundPlaying(s));
        StopSound(s);
        PlayMusicStream(m);
        SetMusicPitch(m, 1.5f);
        SetMusicVolume(m, 0.5f);
        UpdateMusicStream(m);
        EXPECT_FALSE(IsMusicStreamPlaying(m));
        StopMusicStream(m);
        UnloadSound(s);
        UnloadMusicStream(m);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        if (directory) rmdir(path.c_str());
        else std::remove(path.c_str());
    }
}

// Sets SDL_AUDIODRIVER for one scope.
struct AudioDriver {
    std::string saved;
    bool had;
    explicit AudioDriver(const char *driver)
    {
        const char *old = std::getenv("SDL_AUDIODRIVER");
        had = old != nullptr;
        saved = old ? old : "";
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~AudioDriver()
    {
        if (had) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }
};

// A tenth of a second of mono at the mix rate, every sample 1000.
std::string steadyWav(const std::string &name)
{
    Bytes data;
    for (int i = 0; i < 4800; i++) put16(&data, 1000);
    return writeTemp(name, wav(1, 1, 48000, 16, data));
}

// Polls a condition for up to ten seconds.
template <typename F>
bool eventually(F condition)
{
    for (int i = 0; i < 1000; i++) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(AudioDevice, MixesSoundsAndFeedsMusicOnTheDevice)
{
    {
        AudioDriver dummy("dummy");  // plays nowhere, but runs the callback in real time
        InitAudioDevice();
        // Waits for the opening, which reads the driver from the environment.
        ASSERT_TRUE(IsAudioDeviceReady());
    }

    std::string path = steadyWav("device.wav");
    Sound s = LoadSound(path.c_str());
    ASSERT_NE(s.stream.buffer, nullptr);
    PlaySound(s);
    EXPECT_TRUE(IsSoundPlaying(s));
    EXPECT_TRUE(eventually([&] { return !IsSoundPlaying(s); }));

    Music m = LoadMusicStream(path.c_str());
    ASSERT_NE(m.stream.buffer, nullptr);
    PlayMusicStream(m);
    UpdateMusicStream(m);
    // The device drains the ring; the next feed tops it up again.
    rAudioBuffer *b = m.stream.buffer;
    EXPECT_TRUE(eventually([&] { return b->ringRead.load() > 0; }));
    UpdateMusicStream(m);
    EXPECT_EQ(b->ringWritten.load() - b->ringRead.load() <= MUSIC_RING_FRAMES, true);
    EXPECT_TRUE(IsMusicStreamPlaying(m));
    StopMusicStream(m);
    EXPECT_FALSE(IsMusicStreamPlaying(m));

    UnloadMusicStream(m);
    UnloadSound(s);
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceReady());
    std::remove(path.c_str());
}

TEST(AudioDevice, NoDeviceWarnsOnceAndStaysSilent)
{
    // Everything is called while the device may still be opening; the failed
    // attempt's one line is all that is written.
    std::string path = writeTemp("silent.wav", wav(1, 1, 48000, 16, pcm16({100, 200, 300})));
    testing::internal::CaptureStderr();
    Sound s;
    Music m;
    {
        AudioDriver none("no_such_driver");
        InitAudioDevice();
        s = LoadSound(path.c_str());
        SetSoundVolume(s, 0.4f);
        PlaySound(s);
        m = LoadMusicStream(path.c_str());
        PlayMusicStream(m);
        SetMusicPitch(m, 2.0f);
        UpdateMusicStream(m);
        EXPECT_FALSE(IsAudioDeviceReady());
    }
    UpdateMusicStream(m);
    // Loaded and playing all the same: nothing drains the mix, and pulled by
    // hand it sounds until both are unloaded, then is silent (a voice left in
    // the mix would also be a read of freed memory under the sanitizer).
    EXPECT_NE(s.stream.buffer, nullptr);
    EXPECT_NE(m.stream.buffer, nullptr);
    const auto loudest = [] {
        std::vector<float> mix(2 * 64);
        platform::mixAudio(mix.data(), 64);
        float peak = 0.0f;
        for (float v : mix) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    EXPECT_GT(loudest(), 0.0f);
    PlaySound(s);  // its three frames were played out by that pull
    UnloadMusicStream(m);
    UnloadSound(s);
    EXPECT_EQ(loudest(), 0.0f);
    CloseAudioDevice();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(err), 1) << err;
    EXPECT_NE(err.find("no audio device"), std::string::npos) << err;
    std::remove(path.c_str());
}

// A browser page holds its audio until the first click or key: the device
// opens only then, and the music has not moved on in the meantime.
TEST(AudioDevice, HeldAudioOpensAtTheReleaseWithTheMusicFromItsStart)
{
    AudioDriver dummy("dummy");
    std::string path = steadyWav("held.wav");

    platform::holdAudio(true);
    InitAudioDevice();
    Music m = LoadMusicStream(path.c_str());
    ASSERT_NE(m.stream.buffer, nullptr);
    PlayMusicStream(m);
    UpdateMusicStream(m);
    rAudioBuffer *b = m.stream.buffer;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(IsAudioDeviceReady());
    EXPECT_EQ(b->ringRead.load(), 0u);

    platform::holdAudio(false);
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_TRUE(eventually([&] { return b->ringRead.load() > 0; }));

    // Held again (the page's loop has ended): the open device goes quiet.
    platform::holdAudio(true);
    const uint64_t stopped = b->ringRead.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(b->ringRead.load(), stopped);
    platform::holdAudio(false);

    UnloadMusicStream(m);
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceReady());
    std::remove(path.c_str());
}

// Held, music and sounds at another rate are resampled at the release (a sound
// played before then, when it is played), not at their loading: the same
// samples as when loaded unheld; no music fed before, its start after.
TEST(AudioDevice, HeldAudioResamplesAtTheRelease)
{
    // One second of mono 16-bit at 24 kHz, level 0.25: 48000 frames at the mix rate.
    Bytes data;
    for (int i = 0; i < 24000; i++) put16(&data, 8192);
    std::string path = writeTemp("held24k.wav", wav(1, 1, 24000, 16, data));
    Music unheld = LoadMusicStream(path.c_str());
    Sound unheldSound = LoadSound(path.c_str());
    ASSERT_NE(unheld.stream.buffer, nullptr);
    ASSERT_NE(unheldSound.stream.buffer, nullptr);
    PlayMusicStream(unheld);
    UpdateMusicStream(unheld);
    const std::vector<float> &unheldRing = unheld.stream.buffer->ring;
    PlaySound(unheldSound);  // converted by now
    const std::vector<float> &soundData = unheldSound.stream.buffer->data;
    ASSERT_EQ(soundData.size(), 2u * 48000);

    platform::holdAudio(true);
    Music m = LoadMusicStream(path.c_str());
    Music dropped = LoadMusicStream(path.c_str());  // unloaded before the release
    Sound s = LoadSound(path.c_str());
    Sound played = LoadSound(path.c_str());
    Sound droppedSound = LoadSound(path.c_str());
    ASSERT_NE(m.stream.buffer, nullptr);
    ASSERT_NE(dropped.stream.buffer, nullptr);
    ASSERT_NE(s.stream.buffer, nullptr);
    ASSERT_NE(played.stream.buffer, nullptr);
    const rAudioBuffer *b = m.stream.buffer;
    EXPECT_EQ(m.frameCount, 48000u);
    EXPECT_EQ(s.frameCount, 48000u);
    EXPECT_TRUE(s.stream.buffer->data.empty());
    PlayMusicStream(m);
    UpdateMusicStream(m);
    EXPECT_EQ(b->ringWritten.load(), 0u);
    PlaySound(played);
    EXPECT_EQ(played.stream.buffer->data, soundData);
    EXPECT_TRUE(s.stream.buffer->data.empty());
    UnloadMusicStream(dropped);
    UnloadSound(droppedSound);

    platform::holdAudio(false);
    EXPECT_EQ(s.stream.buffer->data, soundData);
    UpdateMusicStream(m);
    EXPECT_EQ(b->ringWritten.load(), (uint64_t)MUSIC_RING_FRAMES);
    EXPECT_EQ(b->ring, unheldRing);
    EXPECT_NEAR(b->ring[2 * 24000], 0.25f, 1e-3f);
    EXPECT_NEAR(b->ring[2 * 24000 + 1], 0.25f, 1e-3f);

    UnloadMusicStream(m);
    UnloadMusicStream(unheld);
    for (Sound sound : {s, played, unheldSound}) UnloadSound(sound);
    std::remove(path.c_str());
}

TEST(AudioDevice, OpensWhileTheCallsGoOnAndClosesAtAnyPoint)
{
    AudioDriver dummy("dummy");
    std::string path = steadyWav("early.wav");

    // Opened twice and closed before the opening is known to be over: nothing stays open.
    InitAudioDevice();
    InitAudioDevice();
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceReady());

    // Music started before anything waits for the device is drained once it is open.
    InitAudioDevice();
    Music m = LoadMusicStream(path.c_str());
    ASSERT_NE(m.stream.buffer, nullptr);
    PlayMusicStream(m);
    UpdateMusicStream(m);
    rAudioBuffer *b = m.stream.buffer;
    EXPECT_TRUE(eventually([&] { return b->ringRead.load() > 0; }));
    EXPECT_TRUE(IsAudioDeviceReady());
    UnloadMusicStream(m);
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceReady());
    std::remove(path.c_str());
}

TEST(AudioLog, RecordsTheCallsWithTheirFileAndValue)
{
    TestingEnable();
    std::string path = writeTemp("logged.wav", wav(1, 1, 48000, 16, pcm16({100, 200, 300})));
    Sound s = LoadSound(path.c_str());
    Music m = LoadMusicStream(path.c_str());
    testing::internal::CaptureStderr();
    Sound empty = LoadSound(tempPath("logged_absent.wav").c_str());
    testing::internal::GetCapturedStderr();

    TestingClearAudioLog();
    SetSoundVolume(s, 0.3f);
    SetSoundPitch(s, 1.25f);
    SetSoundPan(s, 0.8f);
    PlaySound(s);
    PlayMusicStream(m);
    SetMusicPitch(m, 1.5f);
    UpdateMusicStream(m);
    SetMusicVolume(m, 0.5f);  // not one of the logged calls
    StopSound(s);
    PlaySound(empty);

    using K = TestingAudioCall;
    struct Expected { K::Kind kind; std::string file; float value; };
    const Expected expected[] = {
        {K::SET_VOLUME, path, 0.3f}, {K::SET_PITCH, path, 1.25f}, {K::SET_PAN, path, 0.8f},
        {K::PLAY_SOUND, path, 0.0f}, {K::PLAY_MUSIC, path, 0.0f}, {K::SET_MUSIC_PITCH, path, 1.5f},
        {K::UPDATE_MUSIC, path, 0.0f}, {K::PLAY_SOUND, "", 0.0f},
    };
    const std::vector<TestingAudioCall> &log = TestingAudioLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); i++) {
        EXPECT_EQ(log[i].kind, expected[i].kind) << i;
        EXPECT_EQ(log[i].file, expected[i].file) << i;
        EXPECT_EQ(log[i].value, expected[i].value) << i;
    }
    TestingClearAudioLog();
    EXPECT_TRUE(TestingAudioLog().empty());

    UnloadMusicStream(m);
    UnloadSound(s);
    std::remove(path.c_str());
}

}  // namespace
