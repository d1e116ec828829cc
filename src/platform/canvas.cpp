// The frame's draw calls, queued and run together at EndDrawing.
//
// The software renderer draws into memory that keeps its pixels from one present
// to the next. There a frame is mostly the previous one again (wobbling people, a
// changed number), so only the regions where this frame's calls differ from the
// calls that drew the pixels in place are drawn again, each under a clip. Every
// call has conservative bounds; a pixel outside all changed bounds is touched by
// the same calls in the same order as before, so it already holds its value.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using platform::DrawOp;

struct Frame {
    std::vector<DrawOp> ops;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    void clear()
    {
        ops.clear();
        vertices.clear();
        indices.clear();
    }
};

// The frame drawn last and what it was drawn on, so the next frame can be compared.
struct Drawn {
    Frame frame;
    bool known = false;
    int width = 0, height = 0;
    unsigned generation = 0;
    unsigned textureEpoch = 0;
};

Frame pending;
Drawn drawn;
unsigned textureEpoch = 0;
platform::CanvasStats lastStats;

// While the queue runs: the memory drawn into directly, if any, and whether SDL
// has queued drawing of its own that must land first.
SDL_Surface *direct = nullptr;
bool sdlQueued = false;

void beginRun()
{
    direct = nullptr;
    sdlQueued = false;
    SDL_Surface *surface = platform::targetSurface();
    if (surface && !SDL_MUSTLOCK(surface) && surface->format->BytesPerPixel == 4 &&
        (surface->format->format == SDL_PIXELFORMAT_ARGB8888 || surface->format->format == SDL_PIXELFORMAT_RGB888)) {
        direct = surface;
    }
}

void endRun() { direct = nullptr; }

SDL_Rect boundsOf(float x0, float y0, float x1, float y1)
{
    // A pixel or two beyond the exact extent covers SDL's rounding of float corners.
    int left = (int)std::floor(x0) - 2, top = (int)std::floor(y0) - 2;
    int right = (int)std::ceil(x1) + 2, bottom = (int)std::ceil(y1) + 2;
    return SDL_Rect{left, top, right - left, bottom - top};
}

DrawOp &push(DrawOp::Kind kind, Color color)
{
    pending.ops.push_back(DrawOp{});
    DrawOp &op = pending.ops.back();
    op.kind = kind;
    op.color = color;
    return op;
}

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool sameOp(const DrawOp &a, const Frame &fa, const DrawOp &b, const Frame &fb)
{
    if (a.kind != b.kind || !sameColor(a.color, b.color)) return false;
    switch (a.kind) {
    case DrawOp::CLEAR: return true;
    case DrawOp::RECT:
    case DrawOp::CIRCLE:
        return std::memcmp(a.shape, b.shape, sizeof a.shape) == 0;
    case DrawOp::GEOMETRY:
        return a.texture == b.texture && a.glyphPixels == b.glyphPixels && a.vertexCount == b.vertexCount &&
               a.indexCount == b.indexCount &&
               std::memcmp(fa.vertices.data() + a.firstVertex, fb.vertices.data() + b.firstVertex,
                           a.vertexCount * sizeof(SDL_Vertex)) == 0 &&
               std::memcmp(fa.indices.data() + a.firstIndex, fb.indices.data() + b.firstIndex,
                           a.indexCount * sizeof(int)) == 0;
    }
    return false;
}

// Text copied one to one from its atlas, with the arithmetic of the blitter SDL picks
// for it: untinted white text has one of its own, any tint another.
void glyphsDirect(SDL_Surface *surface, const Frame &frame, const DrawOp &op, const SDL_Rect *clip)
{
    const bool alpha = surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    SDL_Rect bounds{0, 0, surface->w, surface->h};
    if (clip && !SDL_IntersectRect(clip, &bounds, &bounds)) return;
    const SDL_Vertex *v = frame.vertices.data() + op.firstVertex;
    const SDL_Color tint = v[0].color;
    const bool plain = tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255;
    const int atlasW = op.glyphPixelsWidth, atlasH = op.glyphPixelsHeight;
    for (unsigned q = 0; q + 4 <= op.vertexCount; q += 4) {
        const SDL_Vertex &a = v[q], &c = v[q + 2];
        SDL_Rect dst{(int)a.position.x, (int)a.position.y, (int)(c.position.x - a.position.x),
                     (int)(c.position.y - a.position.y)};
        const int srcX = (int)std::lround(a.tex_coord.x * atlasW), srcY = (int)std::lround(a.tex_coord.y * atlasH);
        SDL_Rect visible;
        if (!SDL_IntersectRect(&dst, &bounds, &visible)) continue;
        for (int y = visible.y; y < visible.y + visible.h; y++) {
            const Uint32 *src = op.glyphPixels + (size_t)(srcY + y - dst.y) * atlasW + (srcX + visible.x - dst.x);
            Uint32 *out = (Uint32 *)((Uint8 *)surface->pixels + (size_t)y * surface->pitch) + visible.x;
            for (int x = 0; x < visible.w; x++) {
                const unsigned coverage = src[x] >> 24;
                if (plain) {
                    // White at full strength: (s * a >> 8) + (d * (255 - a) >> 8) on all four bytes.
                    if (coverage == 0) continue;
                    if (coverage == 255) {
                        out[x] = src[x];
                        continue;
                    }
                    const unsigned keep = 255 - coverage, lift = 255 * coverage >> 8;
                    const Uint32 d = out[x];
                    out[x] = (lift + ((d >> 24) * keep >> 8)) << 24 | (lift + (((d >> 16) & 0xFF) * keep >> 8)) << 16 |
                             (lift + (((d >> 8) & 0xFF) * keep >> 8)) << 8 | (lift + ((d & 0xFF) * keep >> 8));
                } else {
                    platform::blendRow(&out[x], 1,
                                       platform::premultiply(tint.r, tint.g, tint.b, platform::mul255(coverage, tint.a)),
                                       alpha);
                }
            }
        }
    }
}

void run(SDL_Renderer *r, const Frame &frame, const DrawOp &op, const SDL_Rect *clip)
{
    switch (op.kind) {
    case DrawOp::CLEAR:
        if (SDL_Surface *surface = platform::directSurface()) {
            // The pixel SDL_RenderClear would write, with plain stores: SDL_FillRect
            // streams past the cache, and the drawing that follows reads it all back.
            const Uint32 pixel = SDL_MapRGBA(surface->format, op.color.r, op.color.g, op.color.b, op.color.a);
            SDL_Rect area{0, 0, surface->w, surface->h};
            if (clip && !SDL_IntersectRect(clip, &area, &area)) break;
            for (int y = area.y; y < area.y + area.h; y++) {
                platform::fillRow((Uint32 *)((Uint8 *)surface->pixels + (size_t)y * surface->pitch) + area.x, area.w, pixel);
            }
            break;
        }
        SDL_SetRenderDrawColor(r, op.color.r, op.color.g, op.color.b, op.color.a);
        sdlQueued = true;
        if (!clip) {
            SDL_RenderClear(r);
        } else {
            // SDL_RenderClear ignores the clip; a fill that replaces gives the same pixels.
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            SDL_RenderFillRect(r, clip);
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        }
        break;
    case DrawOp::RECT: {
        sdlQueued = true;
        SDL_SetRenderDrawColor(r, op.color.r, op.color.g, op.color.b, op.color.a);
        SDL_FRect rect{op.shape[0], op.shape[1], op.shape[2], op.shape[3]};
        SDL_RenderFillRectF(r, &rect);
        break;
    }
    case DrawOp::CIRCLE:
        platform::fillCircle(r, Vector2{op.shape[0], op.shape[1]}, op.shape[2], op.color, clip);
        break;
    case DrawOp::GEOMETRY:
        if (op.vertexCount == 0) break;
        if (op.glyphPixels) {
            if (SDL_Surface *surface = platform::directSurface()) {
                glyphsDirect(surface, frame, op, clip);
                break;
            }
        }
        sdlQueued = true;
        SDL_RenderGeometry(r, op.texture, frame.vertices.data() + op.firstVertex, (int)op.vertexCount,
                           op.indexCount ? frame.indices.data() + op.firstIndex : nullptr, (int)op.indexCount);
        break;
    }
}

bool intersects(const SDL_Rect &a, const SDL_Rect &b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

SDL_Rect unite(const SDL_Rect &a, const SDL_Rect &b)
{
    SDL_Rect u;
    SDL_UnionRect(&a, &b, &u);
    return u;
}

long areaOf(const SDL_Rect &r) { return (long)r.w * r.h; }

// Two regions become one where that draws fewer pixels than the two apart. Regions
// left overlapping are still right: each is drawn again from its clear up.
void merge(std::vector<SDL_Rect> &rects)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); i++) {
            for (size_t j = i + 1; j < rects.size();) {
                SDL_Rect both = unite(rects[i], rects[j]);
                if (areaOf(both) <= areaOf(rects[i]) + areaOf(rects[j])) {
                    rects[i] = both;
                    rects[j] = rects.back();
                    rects.pop_back();
                    merged = true;
                    j = i + 1;  // the grown region may now take earlier ones
                } else {
                    j++;
                }
            }
        }
    }
}

// The regions to draw again, or false when the whole frame must be drawn.
bool changedRegions(const Frame &now, const Drawn &before, int width, int height, std::vector<SDL_Rect> &regions)
{
    regions.clear();
    if (!before.known || before.width != width || before.height != height ||
        before.generation != platform::rendererGeneration() || before.textureEpoch != textureEpoch) {
        return false;
    }
    const Frame &old = before.frame;
    if (old.ops.size() != now.ops.size()) return false;
    const SDL_Rect screen{0, 0, width, height};
    for (size_t i = 0; i < now.ops.size(); i++) {
        if (sameOp(now.ops[i], now, old.ops[i], old)) continue;
        SDL_Rect a, b;
        if (SDL_IntersectRect(&now.ops[i].bounds, &screen, &a)) regions.push_back(a);
        if (SDL_IntersectRect(&old.ops[i].bounds, &screen, &b)) regions.push_back(b);
    }
    merge(regions);
    // SDL may sample a texture differently when a triangle is cut by the clip, so
    // triangles are only ever drawn whole: a region grows to hold every one it touches.
    for (bool grown = true; grown;) {
        grown = false;
        for (SDL_Rect &region : regions) {
            for (const DrawOp &op : now.ops) {
                if (op.kind != DrawOp::GEOMETRY || !intersects(op.bounds, region)) continue;
                SDL_Rect whole;
                if (!SDL_IntersectRect(&op.bounds, &screen, &whole)) continue;
                SDL_Rect both = unite(region, whole);
                if (!SDL_RectEquals(&both, &region)) {
                    region = both;
                    grown = true;
                }
            }
        }
        if (grown) merge(regions);
    }
    long area = 0;
    for (const SDL_Rect &rect : regions) area += (long)rect.w * rect.h;
    // Past half the window, clipping costs more than it saves.
    return area * 2 <= (long)width * height;
}

void runAll(SDL_Renderer *r, const Frame &frame)
{
    beginRun();
    for (const DrawOp &op : frame.ops) run(r, frame, op, nullptr);
    endRun();
}

}  // namespace

namespace platform {

void queueClear(Color color)
{
    DrawOp &op = push(DrawOp::CLEAR, color);
    op.bounds = SDL_Rect{INT32_MIN / 4, INT32_MIN / 4, INT32_MAX / 2, INT32_MAX / 2};
}

void queueRect(float x, float y, float w, float h, Color color)
{
    DrawOp &op = push(DrawOp::RECT, color);
    op.shape[0] = x;
    op.shape[1] = y;
    op.shape[2] = w;
    op.shape[3] = h;
    op.bounds = boundsOf(x, y, x + w, y + h);
}

void queueCircle(Vector2 center, float radius, Color color)
{
    if (SDL_Renderer *r = renderer(); r && softwareRenderer(r)) {
        // A 256th of a pixel is far below what the rim's coverage shows, and a circle
        // whose size creeps by a rounding error each frame then compares equal.
        center.x = std::round(center.x * 256.0f) / 256.0f;
        center.y = std::round(center.y * 256.0f) / 256.0f;
        radius = std::round(radius * 256.0f) / 256.0f;
        if (!(radius > 0)) return;
    }
    DrawOp &op = push(DrawOp::CIRCLE, color);
    op.shape[0] = center.x;
    op.shape[1] = center.y;
    op.shape[2] = radius;
    op.bounds = boundsOf(center.x - radius, center.y - radius, center.x + radius, center.y + radius);
}

void queueGeometry(SDL_Texture *texture, const SDL_Vertex *vertices, int vertexCount, const int *indices,
                   int indexCount)
{
    if (vertexCount <= 0) return;
    DrawOp &op = push(DrawOp::GEOMETRY, Color{255, 255, 255, 255});
    op.texture = texture;
    op.firstVertex = (unsigned)pending.vertices.size();
    op.vertexCount = (unsigned)vertexCount;
    op.firstIndex = (unsigned)pending.indices.size();
    op.indexCount = indices ? (unsigned)indexCount : 0;
    pending.vertices.insert(pending.vertices.end(), vertices, vertices + vertexCount);
    if (indices) pending.indices.insert(pending.indices.end(), indices, indices + indexCount);
    float x0 = vertices[0].position.x, x1 = x0, y0 = vertices[0].position.y, y1 = y0;
    for (int i = 1; i < vertexCount; i++) {
        x0 = std::min(x0, vertices[i].position.x);
        x1 = std::max(x1, vertices[i].position.x);
        y0 = std::min(y0, vertices[i].position.y);
        y1 = std::max(y1, vertices[i].position.y);
    }
    op.bounds = boundsOf(x0, y0, x1, y1);
}

void queueGlyphs(SDL_Texture *texture, const Uint32 *pixels, int width, int height, const SDL_Vertex *vertices,
                 int vertexCount, const int *indices, int indexCount)
{
    queueGeometry(texture, vertices, vertexCount, indices, indexCount);
    if (vertexCount <= 0) return;
    DrawOp &op = pending.ops.back();
    op.glyphPixels = pixels;
    op.glyphPixelsWidth = width;
    op.glyphPixelsHeight = height;
}

void textureDestroyed(SDL_Texture *texture)
{
    textureEpoch++;
    for (DrawOp &op : pending.ops) {
        if (op.kind == DrawOp::GEOMETRY && op.texture == texture) op.vertexCount = op.indexCount = 0;
    }
}

void forgetDrawnFrames() { drawn.known = false; }

void discardQueue() { pending.clear(); }

void flushQueue(bool retained, int width, int height)
{
    SDL_Renderer *r = renderer();
    lastStats = CanvasStats{};
    if (!r) {
        pending.clear();
        return;
    }
    Drawn &before = drawn;
    static std::vector<SDL_Rect> regions;
    // Only a frame that starts by clearing can be redrawn in parts.
    bool startsClean = !pending.ops.empty() && pending.ops[0].kind == DrawOp::CLEAR && pending.ops[0].color.a == 255;
    if (retained && startsClean && changedRegions(pending, before, width, height, regions)) {
        lastStats.partial = true;
        beginRun();
        for (const SDL_Rect &clip : regions) {
            lastStats.area += (long)clip.w * clip.h;
            SDL_RenderSetClipRect(r, &clip);
            for (const DrawOp &op : pending.ops) {
                if (intersects(op.bounds, clip)) run(r, pending, op, &clip);
            }
        }
        SDL_RenderSetClipRect(r, nullptr);
        endRun();
        lastStats.regions = (int)regions.size();
    } else {
        runAll(r, pending);
        lastStats.area = (long)width * height;
    }
    before.known = retained && startsClean;
    before.width = width;
    before.height = height;
    before.generation = rendererGeneration();
    before.textureEpoch = textureEpoch;
    std::swap(before.frame, pending);
    pending.clear();
}

void redrawLastFrame()
{
    if (SDL_Renderer *r = renderer()) runAll(r, drawn.frame);
}

CanvasStats lastCanvasStats() { return lastStats; }

SDL_Surface *directSurface()
{
    if (direct && sdlQueued) {
        SDL_RenderFlush(renderer());
        sdlQueued = false;
    }
    return direct;
}

}  // namespace platform
