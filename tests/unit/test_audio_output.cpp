// The seam a backend with its own sound uses (the web page's AudioWorklet and
// its music fetched after the first frame): held until released, the mix
// pulled through mixAudio, music silent until it arrives.
#include "backend.h"
#include "internal.h"
#include "mixer.h"
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeOutput {
    int opened = 0;
    int rate = 0;
    std::vector<bool> pauses;
    int closed = 0;
} fake;

const platform::AudioOutput fakeOutput = {
    [](int rate) {
        fake.opened++;
        fake.rate = rate;
        return true;
    },
    [](bool paused) { fake.pauses.push_back(paused); },
    [] { fake.closed++; },
};

bool lateTrack(const char *fileName) { return std::strncmp(fileName, "late-", 5) == 0; }

// A backend with sound of its own, as the page's: brought in for the test.
platform::Backend withOwnOutput()
{
    platform::Backend b{};
    b.audioOutput = &fakeOutput;
    b.musicArrivesLater = lateTrack;
    return b;
}
const platform::Backend ownOutputBackend = withOwnOutput();

struct OwnOutput : testing::Test {
    void SetUp() override
    {
        CloseAudioDevice();  // an SDL device another test left open
        fake = FakeOutput{};
        before = platform::layer.lasting.broughtIn;
        platform::useBackend(&ownOutputBackend);
    }
    void TearDown() override
    {
        CloseAudioDevice();
        platform::holdAudio(false);
        platform::useBackend(before);
    }
    const platform::Backend *before = nullptr;
};

bool silent(const std::vector<float> &mix)
{
    for (float v : mix) {
        if (v != 0.0f) return false;
    }
    return true;
}

TEST_F(OwnOutput, OpensAtTheReleaseAndPlaysTheMusicOnceItArrives)
{
    platform::holdAudio(true);
    InitAudioDevice();
    EXPECT_EQ(fake.opened, 0) << "opened while held";

    testing::internal::CaptureStderr();
    Music music = LoadMusicStream("late-music.wav");  // no such file: it comes later
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(music.stream.buffer, nullptr);
    PlayMusicStream(music);
    UpdateMusicStream(music);

    platform::holdAudio(false);
    // Opened on a thread of its own where there are threads: waited for here.
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_EQ(fake.opened, 1);
    EXPECT_EQ(fake.rate, 48000);
    ASSERT_FALSE(fake.pauses.empty());
    EXPECT_FALSE(fake.pauses.back());

    std::vector<float> mix(2 * 512, 1.0f);
    platform::mixAudio(mix.data(), 512);
    EXPECT_TRUE(silent(mix)) << "music before it arrived";

    // A second of left-only sound arrives.
    std::vector<float> track(2 * 48000, 0.0f);
    for (size_t i = 0; i < track.size(); i += 2) track[i] = 0.25f;
    platform::musicArrived("late-music.wav", track);
    UpdateMusicStream(music);
    platform::mixAudio(mix.data(), 512);
    EXPECT_GT(mix[2 * 100], 0.0f);
    EXPECT_EQ(mix[2 * 100 + 1], 0.0f);

    // Held again (the page stopped): the output is paused.
    platform::holdAudio(true);
    EXPECT_TRUE(fake.pauses.back());
    CloseAudioDevice();
    EXPECT_EQ(fake.closed, 1);
    UnloadMusicStream(music);
}

TEST_F(OwnOutput, MusicThatNeverArrivesGivesOneWarningNamingIt)
{
    Music music = LoadMusicStream("late-gone.wav");
    ASSERT_NE(music.stream.buffer, nullptr);
    testing::internal::CaptureStderr();
    platform::musicFailed("late-gone.wav", "late-gone.opus: HTTP 404");
    platform::musicFailed("late-gone.wav", "again");           // already answered
    platform::musicArrived("late-gone.wav", {0.5f, 0.5f});      // too late: stays silent
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARNING: cannot load \"late-gone.wav\" (late-gone.opus: HTTP 404): it stays silent\n");
    EXPECT_EQ(music.stream.buffer->frames, 0u);
    UnloadMusicStream(music);
    // Unloaded before it arrived: the arrival finds nothing to fill.
    Music other = LoadMusicStream("late-other.wav");
    UnloadMusicStream(other);
    platform::musicArrived("late-other.wav", {0.5f, 0.5f});
}

}  // namespace
