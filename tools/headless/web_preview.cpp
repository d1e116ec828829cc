// The page's preview picture (its Open Graph image): the program's window as
// a visitor first sees it once the opening zoom has settled, drawn headless in
// testing mode by the same code, written as a PNG. Built and run by the web
// build (cmake/web.cmake), natively.
//   web_preview <out.png>
#include "main.h"
#include "testing.h"
#include "util.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    // The program's own lines (the generation report) are not the tool's output.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    TestingEnable();
    static AppState app;
    if (!startUp(&app)) return 1;
    // The same people in every build's picture.
    SetRandomSeed(1);
    initPeopleAndBubbles();
    for (int i = 0; i < 600; i++) runFrame(&app);

    const int width = GetScreenWidth(), height = GetScreenHeight();
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Color c = TestingGetPixel(x, y);
            unsigned char *p = &rgb[((size_t)y * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        std::fclose(out);
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, &rgb[(size_t)y * width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    CloseWindow();
    return 0;
}
