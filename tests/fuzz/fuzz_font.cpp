// The font loading path of LoadFontEx: FreeType reads the bytes and the glyphs
// are packed into an atlas; then text is measured and laid out at another size,
// which rasterises a second atlas, as the debug overlay and the GUI do.
#include "internal.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Font font = platform::loadFontData(std::vector<unsigned char>(data, data + size), "fuzz.ttf", 26, nullptr, 0);
    if (font.texture.id != 0) {
        if (font.glyphCount != 95 || !font.glyphs || !font.recs) std::abort();
        MeasureTextEx(font, "Tick 0 ~ 1.000000", 20, 1);
        DrawTextEx(font, "Tick 0 ~ 1.000000", Vector2{6, 32}, 20, 1, Color{255, 255, 255, 255});
        UnloadFont(font);
    }
    return 0;
}
