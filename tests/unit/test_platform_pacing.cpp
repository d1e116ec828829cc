// The desktop's frame pacing on a clock of our own: where each frame's wait
// ends, how much of it is slept, and what a late frame does. Nanosecond ticks,
// so a frame at 60 is 16,666,666 ticks and the spin at the end 250,000.
#include "backends/sdl_window/sdl_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ClockSetting {
    Uint64 now;
    Uint64 readCost;   // each read of the clock moves it on by this much
    Uint64 oversleep;  // a sleep ends this much later than asked
    int earlyWakes;    // so many sleeps end halfway
};

struct FakeClock {
    ClockSetting s;
    std::vector<Uint64> sleeps;
} fake;

const platform::PacingClock fakeClock = {
    [] {
        const Uint64 t = fake.s.now;
        fake.s.now += fake.s.readCost;
        return t;
    },
    1000000000,
    [](Uint64 ns) {
        fake.sleeps.push_back(ns);
        if (fake.s.earlyWakes > 0) {
            fake.s.earlyWakes--;
            fake.s.now += ns / 2;
        } else {
            fake.s.now += ns + fake.s.oversleep;
        }
    },
};

struct PacingCase {
    const char *what;
    ClockSetting clock;
    Uint64 deadline;  // when the frame just ended was due
    int fps;
    Uint64 returned;
    std::vector<Uint64> sleeps;
    Uint64 nowAtMost;  // the clock on return, at most: its last read was the first at or past due
};

// Clock settings: {now, cost of a read, oversleep, early wakes}.
const PacingCase CASES[] = {
    // 1 ms of work: sleep until 0.25 ms before the frame is due, spin the rest.
    {"on time at 60", {1000000, 1000, 0, 0}, 0, 60, 16666666, {15416666}, 16666666 + 1000},
    {"on time at 144", {1000000, 1000, 0, 0}, 0, 144, 6944444, {5694444}, 6944444 + 1000},
    // Within the last quarter millisecond: spin only.
    // Reads every 1000 ticks from 16,500,000: the first at or past the deadline is 16,667,000.
    {"nearly due", {16500000, 1000, 0, 0}, 0, 60, 16666666, {}, 16667000 + 1000},
    // A sleep that ends past the deadline: the frame counts as due on time, so
    // the next one stays on the grid.
    {"a sleep overshoots", {1000000, 1000, 400000, 0}, 0, 60, 16666666, {15416666},
     16817666 + 1000},
    // A sleep that ends halfway is slept again for what is left.
    {"a sleep wakes early", {1000000, 1000, 0, 1}, 0, 60, 16666666,
     {15416666, 7707333}, 16666666 + 1000},
    // Late: no wait, and the next frame counts from now instead of catching up.
    {"late", {20000000, 1000, 0, 0}, 0, 60, 20000000, {}, 20000000 + 1000},
    {"no limit", {5000000, 1000, 0, 0}, 0, 0, 5000000, {}, 5000000 + 1000},
    // Deadlines carried from frame to frame stay on the grid of the first.
    {"third frame", {34000000, 1000, 0, 0}, 33333332, 60, 49999998, {15749998}, 49999998 + 1000},
};

TEST(DesktopPacing, WaitsUntilTheNextFrameIsDue)
{
    for (const PacingCase &c : CASES) {
        fake = FakeClock{c.clock, {}};
        const Uint64 returned = platform::waitForDeadline(c.deadline, c.fps, fakeClock);
        EXPECT_EQ(returned, c.returned) << c.what;
        EXPECT_EQ(fake.sleeps, c.sleeps) << c.what;
        EXPECT_LE(fake.s.now, c.nowAtMost) << c.what;
        if (c.fps > 0 && c.returned == c.deadline + 1000000000 / c.fps) {
            EXPECT_GE(fake.s.now, returned) << c.what << ": returned before the frame was due";
        }
    }
}

}  // namespace
