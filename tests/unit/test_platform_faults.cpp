// Faults found by running the program against broken surroundings.
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// With no usable display SDL would fall back to its invisible offscreen driver
// and the program would run on unseen: the window must fail, with one line.
// Each case runs in a fresh process, since SDL's video can start only once.
struct NoDisplay {
    const char *name;
    const char *display;  // null: unset
};

class WindowWithoutDisplay : public testing::TestWithParam<NoDisplay> {};

TEST_P(WindowWithoutDisplay, FailsWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NoDisplay c = GetParam();
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            if (c.display) setenv("DISPLAY", c.display, 1);
            else unsetenv("DISPLAY");
            InitWindow(320, 200, "no display");
            std::exit(IsWindowReady() ? 0 : 3);
        },
        testing::ExitedWithCode(3), "^WARNING: cannot open a window: [^\n]+\n$");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowWithoutDisplay,
                         testing::Values(NoDisplay{"Unset", nullptr}, NoDisplay{"Empty", ""},
                                         NoDisplay{"NoServer", ":nowhere"}),
                         [](const testing::TestParamInfo<NoDisplay> &info) { return std::string(info.param.name); });

}  // namespace
