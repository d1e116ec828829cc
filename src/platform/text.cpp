// Fonts: FreeType rasterises a glyph atlas; text is drawn as one batch of quads.
#include "internal.h"
#include "scale.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

extern const unsigned char fallbackFontData[];
extern const unsigned long fallbackFontDataSize;

namespace {

constexpr int GLYPH_PADDING = 2;
constexpr int FALLBACK_BASE_SIZE = 26;
constexpr int MAX_ATLAS_SIDE = 4096;
// Far above any real font (the largest run to tens of megabytes), and held in
// memory for as long as the font is loaded.
constexpr uint64_t MAX_FONT_BYTES = 256ULL * 1024 * 1024;

// One size's glyph images. Pixels stay in memory so the texture can be remade for
// any later renderer.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<Uint32> pixels;  // ARGB: white, coverage in alpha
    std::vector<Rectangle> recs;
    std::vector<GlyphInfo> glyphs;  // metrics in pixels of this size
    SDL_Texture *texture = nullptr;
    unsigned generation = 0;
};

// A loaded font: its base-size atlas, plus atlases rasterised at other whole pixel
// sizes on first use, so text drawn at 20 px is as crisp as at the base size.
struct FontEntry {
    std::vector<unsigned char> ownData;
    const unsigned char *data = nullptr;
    size_t size = 0;
    std::vector<int> codepoints;
    int baseSize = 0;
    std::unique_ptr<Raster> base;
    std::map<int, std::unique_ptr<Raster>> sized;  // null: that size failed
};

std::vector<std::unique_ptr<FontEntry>> fonts;  // texture id = index + 1
Font fallbackFont{};
bool fallbackTried = false;

FT_Library freetype()
{
    static FT_Library library = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    return library;
}

FontEntry *entryFor(unsigned id)
{
    if (id == 0 || id > fonts.size()) return nullptr;
    return fonts[id - 1].get();
}

SDL_Texture *textureFor(Raster &raster)
{
    SDL_Renderer *r = platform::renderer();
    if (!r) return nullptr;
    if (!raster.texture || raster.generation != platform::rendererGeneration()) {
        // Textures of an older renderer went with it.
        raster.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, raster.width, raster.height);
        raster.generation = platform::rendererGeneration();
        if (!raster.texture) return nullptr;
        SDL_UpdateTexture(raster.texture, nullptr, raster.pixels.data(), raster.width * 4);
        SDL_SetTextureBlendMode(raster.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(raster.texture, SDL_ScaleModeLinear);
    }
    return raster.texture;
}

void destroyTexture(Raster *raster)
{
    if (raster && raster->texture && raster->generation == platform::rendererGeneration() && platform::renderer()) {
        platform::textureDestroyed(raster->texture);
        SDL_DestroyTexture(raster->texture);
    }
}

struct RasterGlyph {
    int codepoint;
    int width, rows;
    int left, top, advance;
    std::vector<unsigned char> coverage;
};

// Copies FreeType's bitmap as 8-bit coverage; false for formats we cannot use.
bool copyBitmap(const FT_Bitmap &bitmap, RasterGlyph &glyph)
{
    glyph.width = (int)bitmap.width;
    glyph.rows = (int)bitmap.rows;
    glyph.coverage.assign((size_t)glyph.width * glyph.rows, 0);
    if (glyph.width == 0 || glyph.rows == 0) return true;
    if (!bitmap.buffer) return false;
    for (int y = 0; y < glyph.rows; y++) {
        const unsigned char *row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
        for (int x = 0; x < glyph.width; x++) {
            unsigned char value;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                value = (unsigned char)(row[x] * 255 / std::max(1, bitmap.num_grays - 1));
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else {
                return false;
            }
            glyph.coverage[(size_t)y * glyph.width + x] = value;
        }
    }
    return true;
}

using FaceHandle = std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)>;

// A face of the font held in memory, sized so ascent plus descent is the pixel
// size (the usual pixel-height meaning); null and a reason in `why` when not.
FaceHandle openSizedFace(const unsigned char *data, size_t size, int pixelSize, const char **why)
{
    FaceHandle none(nullptr, FT_Done_Face);
    FT_Library library = freetype();
    if (!library) {
        *why = "FreeType did not start";
        return none;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data, (FT_Long)size, 0, &face) != 0) {
        *why = "not a font FreeType can read";
        return none;
    }
    FaceHandle faceGuard(face, FT_Done_Face);
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = (FT_Long)pixelSize * 64;
    if (FT_Request_Size(face, &request) != 0 && FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelSize) != 0) {
        *why = "no usable size";
        return none;
    }
    return faceGuard;
}

// The glyph FreeType maps to `index`, rendered into `glyph`; false and a reason
// in `why` when the font's data for it is unusable.
bool renderGlyph(FT_Face face, FT_UInt index, RasterGlyph &glyph, const char **why)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0) {
        *why = "damaged glyph data";
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    // Sized before it is rendered: an outline that would fill a huge bitmap is the font's fault.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const FT_Pos limit = (FT_Pos)(MAX_ATLAS_SIDE / 4) * 64;
        if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit) {
            *why = "a glyph far larger than the font size";
            return false;
        }
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) {
        *why = "a glyph FreeType cannot render";
        return false;
    }
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = (int)std::lround(slot->advance.x / 64.0);
    if (!copyBitmap(slot->bitmap, glyph) || glyph.width > MAX_ATLAS_SIDE / 4 || glyph.rows > MAX_ATLAS_SIDE / 4) {
        *why = "unusable glyph images";
        return false;
    }
    return true;
}

// Every wanted codepoint rendered, in order; false when one fails or when the
// font has glyphs for fewer than half of them.
bool renderGlyphs(FT_Face face, const std::vector<int> &wanted, std::vector<RasterGlyph> &glyphs, const char **why)
{
    int mapped = 0;
    for (int codepoint : wanted) {
        FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)codepoint);
        if (index != 0) mapped++;
        RasterGlyph glyph{};
        glyph.codepoint = codepoint;
        if (!renderGlyph(face, index, glyph, why)) return false;
        glyphs.push_back(std::move(glyph));
    }
    if (mapped * 2 < (int)wanted.size()) {
        *why = "no glyphs for these characters";
        return false;
    }
    return true;
}

struct AtlasLayout {
    int width = 0;
    int height = 0;
    std::vector<SDL_Rect> places;  // each glyph's image, inside its padding
};

// Shelf packing into an atlas about as wide as it is tall; false when it would
// be larger than a texture may be.
bool packAtlas(const std::vector<RasterGlyph> &glyphs, AtlasLayout &layout, const char **why)
{
    long area = 0;
    int widest = 0;
    for (const RasterGlyph &g : glyphs) {
        area += (long)(g.width + 2 * GLYPH_PADDING) * (g.rows + 2 * GLYPH_PADDING);
        widest = std::max(widest, g.width + 2 * GLYPH_PADDING);
    }
    int atlasWidth = 64;
    while ((long)atlasWidth * atlasWidth < area * 5 / 4 && atlasWidth < MAX_ATLAS_SIDE) atlasWidth *= 2;
    atlasWidth = std::max(atlasWidth, widest);
    int x = 0, y = 0, shelf = 0;
    for (const RasterGlyph &g : glyphs) {
        int w = g.width + 2 * GLYPH_PADDING, h = g.rows + 2 * GLYPH_PADDING;
        if (x + w > atlasWidth) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        layout.places.push_back(SDL_Rect{x + GLYPH_PADDING, y + GLYPH_PADDING, g.width, g.rows});
        x += w;
        shelf = std::max(shelf, h);
    }
    layout.width = atlasWidth;
    layout.height = std::max(1, y + shelf);
    if (layout.width > MAX_ATLAS_SIDE || layout.height > MAX_ATLAS_SIDE) {
        *why = "glyphs too large";
        return false;
    }
    return true;
}

// The glyphs' coverage painted into the atlas where packAtlas placed them, with
// their rectangles and metrics (offsets from the top of a line `ascender` high).
std::unique_ptr<Raster> paintAtlas(const std::vector<RasterGlyph> &glyphs, const AtlasLayout &layout, int ascender)
{
    auto raster = std::make_unique<Raster>();
    raster->width = layout.width;
    raster->height = layout.height;
    raster->pixels.assign((size_t)layout.width * layout.height, 0x00FFFFFFu);
    for (size_t i = 0; i < glyphs.size(); i++) {
        const RasterGlyph &g = glyphs[i];
        const SDL_Rect &p = layout.places[i];
        for (int row = 0; row < g.rows; row++) {
            for (int col = 0; col < g.width; col++) {
                Uint32 alpha = g.coverage[(size_t)row * g.width + col];
                raster->pixels[(size_t)(p.y + row) * layout.width + p.x + col] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
        raster->recs.push_back(Rectangle{(float)p.x, (float)p.y, (float)p.w, (float)p.h});
        raster->glyphs.push_back(GlyphInfo{g.codepoint, g.left, ascender - g.top, g.advance});
    }
    return raster;
}

// Rasterises the codepoints of a font held in memory at a pixel size; null and a
// reason in `why` when the font cannot be used.
std::unique_ptr<Raster> rasterise(const unsigned char *data, size_t size, int pixelSize, const std::vector<int> &wanted,
                                  const char **why)
{
    FaceHandle face = openSizedFace(data, size, pixelSize, why);
    if (!face) return nullptr;
    const int ascender = (int)std::lround(face->size->metrics.ascender / 64.0);
    std::vector<RasterGlyph> glyphs;
    if (!renderGlyphs(face.get(), wanted, glyphs, why)) return nullptr;
    AtlasLayout layout;
    if (!packAtlas(glyphs, layout, why)) return nullptr;
    return paintAtlas(glyphs, layout, ascender);
}

// Makes a Font of font data; `ownData` (may be empty) is kept for later sizes.
Font buildFont(std::vector<unsigned char> ownData, const unsigned char *data, size_t size, int fontSize,
               const int *codepoints, int count, const char **why)
{
    auto entry = std::make_unique<FontEntry>();
    if (codepoints && count > 0) {
        entry->codepoints.assign(codepoints, codepoints + count);
    } else {
        for (int c = 32; c <= 126; c++) entry->codepoints.push_back(c);
    }
    entry->base = rasterise(data, size, fontSize, entry->codepoints, why);
    if (!entry->base) return Font{};
    entry->ownData = std::move(ownData);
    entry->data = entry->ownData.empty() ? data : entry->ownData.data();
    entry->size = size;
    entry->baseSize = fontSize;

    const Raster &base = *entry->base;
    Font font{};
    font.baseSize = fontSize;
    font.glyphCount = (int)base.glyphs.size();
    font.glyphPadding = GLYPH_PADDING;
    font.recs = (Rectangle *)std::calloc(base.recs.size(), sizeof(Rectangle));
    font.glyphs = (GlyphInfo *)std::calloc(base.glyphs.size(), sizeof(GlyphInfo));
    std::copy(base.recs.begin(), base.recs.end(), font.recs);
    std::copy(base.glyphs.begin(), base.glyphs.end(), font.glyphs);
    fonts.push_back(std::move(entry));
    font.texture = Texture2D{(unsigned)fonts.size(), base.width, base.height, 1, 1};
    return font;
}

// Glyph images for drawing at a pixel size: the base atlas, or one made for that size.
Raster *rasterFor(FontEntry &entry, float fontSize)
{
    int pixels = (int)std::lround(fontSize);
    if (pixels == entry.baseSize || std::fabs(fontSize - (float)pixels) > 0.001f || pixels < 6 || pixels > 256) {
        return entry.base.get();
    }
    auto found = entry.sized.find(pixels);
    if (found == entry.sized.end()) {
        const char *why = "";
        found = entry.sized.emplace(pixels, rasterise(entry.data, entry.size, pixels, entry.codepoints, &why)).first;
        // Same codepoints, same order, or the base atlas serves.
        if (found->second && found->second->glyphs.size() != entry.base->glyphs.size()) found->second.reset();
    }
    return found->second ? found->second.get() : entry.base.get();
}

const Font &builtinFont()
{
    if (!fallbackTried) {
        fallbackTried = true;
        const char *why = "";
        fallbackFont = buildFont({}, fallbackFontData, fallbackFontDataSize, FALLBACK_BASE_SIZE, nullptr, 0, &why);
        if (fallbackFont.texture.id == 0) platform::warn("built-in font unusable: %s", why);
    }
    return fallbackFont;
}

}  // namespace

// Next codepoint of UTF-8 text; malformed bytes count as one '?' each. Well-formed
// as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
int platform::nextCodepoint(const unsigned char *&p)
{
    const unsigned c = *p++;
    if (c < 0x80) return (int)c;
    int extra = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        if (c == 0xE0) low = 0xA0;   // overlong below
        if (c == 0xED) high = 0x9F;  // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        if (c == 0xF0) low = 0x90;   // overlong below
        if (c == 0xF4) high = 0x8F;  // past U+10FFFF above
    } else {
        return '?';
    }
    unsigned value = c & (0x3F >> extra);
    // Stops at the first byte out of range, so never past the terminating zero.
    for (int i = 0; i < extra; i++) {
        const unsigned b = p[i];
        if (b < (i == 0 ? low : 0x80u) || b > (i == 0 ? high : 0xBFu)) return '?';
        value = (value << 6) | (b & 0x3F);
    }
    p += extra;
    return (int)value;
}

namespace {

int glyphIndex(const Font &font, int codepoint)
{
    int guess = codepoint - 32;
    if (guess >= 0 && guess < font.glyphCount && font.glyphs[guess].value == codepoint) return guess;
    int question = -1;
    for (int i = 0; i < font.glyphCount; i++) {
        if (font.glyphs[i].value == codepoint) return i;
        if (font.glyphs[i].value == '?') question = i;
    }
    return question >= 0 ? question : 0;
}

float glyphAdvance(const Font &font, int index, float scale)
{
    const GlyphInfo &g = font.glyphs[index];
    return g.advanceX != 0 ? g.advanceX * scale : font.recs[index].width * scale;
}

bool usable(const Font &font)
{
    return font.texture.id != 0 && entryFor(font.texture.id) && font.glyphs && font.recs && font.baseSize > 0 &&
           font.glyphCount > 0;
}

// The whole file, or false and the reason.
bool readWholeFile(const char *path, std::vector<unsigned char> *data, const char **why)
{
    uint64_t size = 0;
    int fd = platform::openResourceFile(path, MAX_FONT_BYTES, &size, why);
    if (fd < 0) return false;
    data->resize((size_t)size);
    bool read = size == 0 || platform::readResourceFile(fd, 0, data->data(), data->size());
    close(fd);
    if (!read) {
        *why = "read error";
        return false;
    }
    if (data->empty()) {
        *why = "the file is empty";
        return false;
    }
    return true;
}

}  // namespace

Font GetFontDefault(void) { return builtinFont(); }

Font LoadFontEx(const char *fileName, int fontSize, int *codepoints, int codepointCount)
{
    const char *name = fileName ? fileName : "(null)";
    if (fontSize <= 0) fontSize = 32;
    if (fontSize > 512) {
        platform::warn("font %s: size %d too large", name, fontSize);
        return Font{};
    }
    std::vector<unsigned char> data;
    const char *why = "no file name";
    if (!fileName || !readWholeFile(fileName, &data, &why)) {
        platform::warn("font %s: %s", name, why);
        return Font{};
    }
    return platform::loadFontData(std::move(data), name, fontSize, codepoints, codepointCount);
}

Font platform::loadFontData(std::vector<unsigned char> data, const char *name, int fontSize, int *codepoints,
                            int codepointCount)
{
    if (data.empty()) {
        platform::warn("font %s: the file is empty", name);
        return Font{};
    }
    const char *why = "";
    const unsigned char *bytes = data.data();
    size_t size = data.size();
    Font font = buildFont(std::move(data), bytes, size, fontSize, codepoints, codepointCount, &why);
    if (font.texture.id == 0) platform::warn("font %s: %s", name, why);
    return font;
}

void UnloadFont(Font font)
{
    if (font.texture.id == 0 || font.texture.id == fallbackFont.texture.id) return;
    FontEntry *entry = entryFor(font.texture.id);
    if (!entry) return;
    destroyTexture(entry->base.get());
    for (auto &sized : entry->sized) destroyTexture(sized.second.get());
    fonts[font.texture.id - 1].reset();
    std::free(font.recs);
    std::free(font.glyphs);
}

Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing)
{
    const Font &f = usable(font) ? font : builtinFont();
    if (!text || !*text || !usable(f)) return Vector2{0, 0};
    const float scale = fontSize / (float)f.baseSize;
    float widest = 0, width = 0;
    int glyphsInLine = 0, lines = 1;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        int codepoint = platform::nextCodepoint(p);
        if (codepoint == '\n') {
            if (glyphsInLine > 0) widest = std::max(widest, width - spacing);
            width = 0;
            glyphsInLine = 0;
            lines++;
            continue;
        }
        width += glyphAdvance(f, glyphIndex(f, codepoint), scale) + spacing;
        glyphsInLine++;
    }
    if (glyphsInLine > 0) widest = std::max(widest, width - spacing);
    return Vector2{widest, fontSize * (float)lines};
}

namespace {

// A texture coordinate that maps back to at least `texel`: SDL's software renderer
// turns coordinates into whole texels by dropping the fraction, and 37/64 times 64
// may come out as 36.99999, a glyph one row off.
float texCoord(float texel, int size)
{
    float u = texel / (float)size;
    while (u * (float)size < texel) u = std::nextafter(u, 2.0f);
    return u;
}

// The call as a watcher sees it, in the frame's units, with the extent it measures.
void recordText(const Font &f, bool fallback, const char *text, Vector2 position, float fontSize, float spacing,
                Color tint)
{
    const platform::Observer *o = platform::observer();
    if (!o) return;
    Vector2 extent = MeasureTextEx(f, text, fontSize, spacing);
    o->draw({.kind = platform::DrawCall::TEXT, .x = position.x, .y = position.y, .w = extent.x, .h = extent.y,
             .size = fontSize, .spacing = spacing, .color = tint, .text = text ? text : "", .fallbackFont = fallback});
}

// Two triangles showing the atlas' `rec` with its top left corner at `at`,
// `imageScale` times its size.
void addGlyphQuad(const Raster &raster, const Rectangle &rec, SDL_FPoint at, float imageScale, SDL_Color color,
                  std::vector<SDL_Vertex> &vertices, std::vector<int> &indices)
{
    float x0 = at.x, y0 = at.y;
    float x1 = x0 + rec.width * imageScale, y1 = y0 + rec.height * imageScale;
    float u0 = texCoord(rec.x, raster.width), v0 = texCoord(rec.y, raster.height);
    float u1 = texCoord(rec.x + rec.width, raster.width), v1 = texCoord(rec.y + rec.height, raster.height);
    int base = (int)vertices.size();
    vertices.push_back(SDL_Vertex{SDL_FPoint{x0, y0}, color, SDL_FPoint{u0, v0}});
    vertices.push_back(SDL_Vertex{SDL_FPoint{x1, y0}, color, SDL_FPoint{u1, v0}});
    vertices.push_back(SDL_Vertex{SDL_FPoint{x1, y1}, color, SDL_FPoint{u1, v1}});
    vertices.push_back(SDL_Vertex{SDL_FPoint{x0, y1}, color, SDL_FPoint{u0, v1}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing, Color tint)
{
    const bool fallback = !usable(font);
    const Font &f = fallback ? builtinFont() : font;
    recordText(f, fallback, text, position, fontSize, spacing, tint);
    if (!text || !*text || !usable(f)) return;
    // Laid out and rasterised in the pixels that show the frame: a scaled frame's
    // text is as sharp as one drawn at that size, its glyphs from an atlas of the
    // nearest whole size.
    const float pixelScale = platform::drawScale();
    position = Vector2{position.x * pixelScale, position.y * pixelScale};
    fontSize *= pixelScale;
    spacing *= pixelScale;
    const float imageSize = pixelScale != 1.0f ? std::round(fontSize) : fontSize;
    FontEntry *entry = entryFor(f.texture.id);
    Raster *raster = rasterFor(*entry, imageSize);
    SDL_Texture *texture = textureFor(*raster);
    if (!texture) return;

    // Advances come from the font's base metrics, scaled, as MeasureTextEx counts them;
    // glyph images from the atlas of this size when there is one, placed on whole pixels.
    const float scale = fontSize / (float)f.baseSize;
    const bool exact = raster != entry->base.get() || imageSize == (float)f.baseSize;
    const float imageScale = exact ? 1.0f : scale;
    const SDL_Color color = platform::sdlColor(tint);
    static std::vector<SDL_Vertex> vertices;
    static std::vector<int> indices;
    vertices.clear();
    indices.clear();

    float penX = 0, penY = 0;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        int codepoint = platform::nextCodepoint(p);
        if (codepoint == '\n') {
            penX = 0;
            penY += fontSize;
            continue;
        }
        int index = glyphIndex(f, codepoint);
        if (index < (int)raster->recs.size()) {
            const Rectangle &rec = raster->recs[index];
            const GlyphInfo &g = raster->glyphs[index];
            if (rec.width > 0 && rec.height > 0) {
                float x0 = position.x + penX + g.offsetX * imageScale, y0 = position.y + penY + g.offsetY * imageScale;
                if (exact) {
                    x0 = std::floor(x0 + 0.5f);
                    y0 = std::floor(y0 + 0.5f);
                }
                addGlyphQuad(*raster, rec, SDL_FPoint{x0, y0}, imageScale, color, vertices, indices);
            }
        }
        penX += glyphAdvance(f, index, scale) + spacing;
    }
    if (vertices.empty()) return;
    if (exact) {
        platform::queueGlyphs(texture, raster->pixels.data(), raster->width, raster->height, vertices.data(),
                              (int)vertices.size(), indices.data(), (int)indices.size());
    } else {
        platform::queueGeometry(texture, vertices.data(), (int)vertices.size(), indices.data(), (int)indices.size());
    }
}
