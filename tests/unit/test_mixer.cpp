// The mixer driven directly, frame by frame, without a device.
#include "mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

const float CENTRE = 0.6875f;  // pan law gain of each side at pan 0.5

struct Rig {
    Mixer mixer;
    std::vector<std::unique_ptr<rAudioBuffer>> buffers;

    ~Rig()
    {
        for (auto &b : buffers) mixerDetach(&mixer, b.get());
    }

    // A sound whose frame i holds left(i) and right(i).
    rAudioBuffer *sound(uint32_t frames, std::function<float(uint32_t)> left,
                        std::function<float(uint32_t)> right = nullptr)
    {
        auto b = std::make_unique<rAudioBuffer>();
        b->frames = frames;
        b->data.resize(2 * (size_t)frames);
        for (uint32_t i = 0; i < frames; i++) {
            b->data[2 * i] = left(i);
            b->data[2 * i + 1] = right ? right(i) : left(i);
        }
        mixerAttach(&mixer, b.get());
        buffers.push_back(std::move(b));
        return buffers.back().get();
    }

    rAudioBuffer *music(uint32_t frames, std::function<float(uint32_t)> left,
                        std::function<float(uint32_t)> right = nullptr)
    {
        rAudioBuffer *b = sound(frames, left, right);
        mixerDetach(&mixer, b);
        musicPrepare(b);
        mixerAttach(&mixer, b);
        return b;
    }

    // Renders in device-sized pieces, as the audio callback would.
    std::vector<float> render(int frames, int piece = 256)
    {
        std::vector<float> out(2 * (size_t)frames);
        for (int done = 0; done < frames; done += piece) {
            int n = std::min(piece, frames - done);
            mixerRender(&mixer, out.data() + 2 * done, n);
        }
        return out;
    }
};

int soundingFrames(const std::vector<float> &out)
{
    int count = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        if (out[i] != 0.0f || out[i + 1] != 0.0f) count++;
    }
    return count;
}

TEST(MixerPan, GainsFollowThePanLawAndClamp)
{
    struct Case { float pan, left, right; };
    // left 0.5·p·(3 − p²), right the same of 1 − p
    const Case cases[] = {
        {0.5f, CENTRE, CENTRE},
        {1.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 1.0f},
        {0.75f, 0.9140625f, 0.3671875f},   // 0.375·2.4375, 0.125·2.9375
        {0.25f, 0.3671875f, 0.9140625f},
        {1.5f, 1.0f, 0.0f},
        {-0.25f, 0.0f, 1.0f},
    };
    for (const Case &c : cases) {
        Rig rig;
        rAudioBuffer *s = rig.sound(64, [](uint32_t) { return 0.5f; });
        s->pan = c.pan;
        voicePlay(s);
        std::vector<float> out = rig.render(8);
        EXPECT_FLOAT_EQ(out[0], 0.5f * c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(out[1], 0.5f * c.right) << "pan " << c.pan;
    }
}

TEST(MixerSound, PitchScalesTheLengthAndInterpolates)
{
    struct Case { float pitch; int frames; };
    const Case cases[] = {{1.0f, 1000}, {2.0f, 500}, {4.0f, 250}, {0.5f, 2000}};
    for (const Case &c : cases) {
        Rig rig;
        rAudioBuffer *s = rig.sound(1000, [](uint32_t) { return 0.5f; });
        voiceSetPitch(s, c.pitch);
        voicePlay(s);
        std::vector<float> out = rig.render(3000);
        EXPECT_EQ(soundingFrames(out), c.frames) << "pitch " << c.pitch;
        EXPECT_FALSE(s->playing.load()) << "pitch " << c.pitch;
    }

    // Half speed on a ramp: every other output frame lies halfway between two input frames.
    Rig rig;
    rAudioBuffer *s = rig.sound(100, [](uint32_t i) { return (float)i / 64.0f; });
    voiceSetPitch(s, 0.5f);
    voicePlay(s);
    std::vector<float> out = rig.render(8);
    const float expected[] = {0.0f, 0.5f / 64, 1.0f / 64, 1.5f / 64, 2.0f / 64};
    for (int k = 0; k < 5; k++) EXPECT_FLOAT_EQ(out[2 * k], expected[k] * CENTRE) << k;
}

TEST(MixerSound, RejectsPitchesThatAreNotPositive)
{
    rAudioBuffer b;
    voiceSetPitch(&b, 1.5f);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        voiceSetPitch(&b, bad);
        EXPECT_EQ(b.pitch, 1.5f);
    }
}

TEST(MixerSound, VolumeScalesAndTheMixIsClamped)
{
    Rig rig;
    rAudioBuffer *s = rig.sound(64, [](uint32_t) { return 0.8f; });
    s->volume = 0.25f;
    voicePlay(s);
    std::vector<float> out = rig.render(4);
    EXPECT_FLOAT_EQ(out[0], 0.8f * 0.25f * CENTRE);

    // Two full-scale voices hard left add up to 2, which is clamped.
    Rig loud;
    for (int k = 0; k < 2; k++) {
        rAudioBuffer *v = loud.sound(64, [](uint32_t) { return 1.0f; });
        v->pan = 1.0f;
        voicePlay(v);
    }
    out = loud.render(4);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(MixerSound, PlayingAgainRestartsFromTheStart)
{
    Rig rig;
    rAudioBuffer *s = rig.sound(1000, [](uint32_t i) { return (float)(i + 1) / 1024.0f; });
    voicePlay(s);
    rig.render(600);
    voicePlay(s);
    std::vector<float> out = rig.render(1200);
    EXPECT_FLOAT_EQ(out[0], 1.0f / 1024 * CENTRE);
    EXPECT_FLOAT_EQ(out[2 * 999], 1000.0f / 1024 * CENTRE);
    EXPECT_EQ(soundingFrames(out), 1000);  // 400 if it had carried on

    voicePlay(s);
    rig.render(10);
    voiceStop(s);
    EXPECT_FALSE(s->playing.load());
    EXPECT_EQ(soundingFrames(rig.render(100)), 0);
}

// A track whose frame i is (i + 1) / 2048 on the left and the negative on the right.
float trackLeft(uint32_t i) { return (float)(i + 1) / 2048.0f; }
float trackRight(uint32_t i) { return -(float)(i + 1) / 2048.0f; }

TEST(MixerMusic, LoopsWithoutAGapAtEveryPitch)
{
    const uint32_t N = 300;
    for (float pitch : {1.0f, 2.0f}) {
        Rig rig;
        rAudioBuffer *m = rig.music(N, trackLeft, trackRight);
        voiceSetPitch(m, pitch);
        voicePlay(m);
        musicFeed(m, true);
        std::vector<float> out = rig.render(1000, 128);
        for (uint32_t k = 0; k < 1000; k++) {
            uint32_t i = (uint32_t)(k * pitch) % N;
            ASSERT_FLOAT_EQ(out[2 * k], trackLeft(i) * CENTRE) << "frame " << k << " pitch " << pitch;
            ASSERT_FLOAT_EQ(out[2 * k + 1], trackRight(i) * CENTRE) << "frame " << k << " pitch " << pitch;
        }
    }
}

TEST(MixerMusic, PlaysOnlyWhatTheLoopFeeds)
{
    const uint32_t N = 1000;
    Rig rig;
    rAudioBuffer *m = rig.music(N, trackLeft, trackRight);
    voicePlay(m);
    EXPECT_EQ(soundingFrames(rig.render(512)), 0);  // nothing fed yet

    musicFeed(m, true);
    // One frame stays behind for the interpolation until more arrives.
    std::vector<float> out = rig.render(MUSIC_RING_FRAMES + 1000);
    EXPECT_EQ(soundingFrames(out), (int)MUSIC_RING_FRAMES - 1);
    EXPECT_TRUE(m->playing.load());

    // Fed again, it carries on where it starved, skipping nothing.
    musicFeed(m, true);
    out = rig.render(4);
    EXPECT_FLOAT_EQ(out[0], trackLeft((MUSIC_RING_FRAMES - 1) % N) * CENTRE);
    EXPECT_FLOAT_EQ(out[2], trackLeft(MUSIC_RING_FRAMES % N) * CENTRE);
}

TEST(MixerMusic, OneFeedOutlastsASlowFrameAtDoublePitch)
{
    // A 100 ms frame at 48 kHz plus two device periods of 2048 frames, at pitch 2.
    const int frames = 4800 + 2 * 2048;
    Rig rig;
    rAudioBuffer *m = rig.music(48000, [](uint32_t) { return 0.5f; });
    voiceSetPitch(m, 2.0f);
    voicePlay(m);
    musicFeed(m, true);
    EXPECT_EQ(soundingFrames(rig.render(frames, 2048)), frames);
}

TEST(MixerMusic, WithoutLoopingStopsAtTheEnd)
{
    Rig rig;
    rAudioBuffer *m = rig.music(300, trackLeft);
    voicePlay(m);
    musicFeed(m, false);
    musicFeed(m, false);
    std::vector<float> out = rig.render(600);
    EXPECT_EQ(soundingFrames(out), 299);  // the last frame is held back for the interpolation
    EXPECT_FALSE(m->playing.load());

    // Played again, it starts over.
    voicePlay(m);
    musicFeed(m, false);
    out = rig.render(4);
    EXPECT_FLOAT_EQ(out[0], trackLeft(0) * CENTRE);
}

TEST(MixerMusic, StopRewinds)
{
    Rig rig;
    rAudioBuffer *m = rig.music(300, trackLeft);
    m->volume = 0.5f;
    voicePlay(m);
    musicFeed(m, true);
    rig.render(100);
    voiceStop(m);
    EXPECT_EQ(soundingFrames(rig.render(100)), 0);
    voicePlay(m);
    musicFeed(m, true);
    std::vector<float> out = rig.render(4);
    EXPECT_FLOAT_EQ(out[0], trackLeft(0) * CENTRE * 0.5f);
}

}  // namespace
