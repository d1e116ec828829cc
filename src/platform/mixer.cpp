#include "mixer.h"

#include <cmath>
#include <cstring>

void mixerAttach(Mixer *mixer, rAudioBuffer *buffer)
{
    buffer->prev = nullptr;
    buffer->next = mixer->head;
    if (mixer->head) mixer->head->prev = buffer;
    mixer->head = buffer;
}

void mixerDetach(Mixer *mixer, rAudioBuffer *buffer)
{
    if (buffer->prev) buffer->prev->next = buffer->next;
    else if (mixer->head == buffer) mixer->head = buffer->next;
    if (buffer->next) buffer->next->prev = buffer->prev;
    buffer->prev = buffer->next = nullptr;
}

void panGains(float pan, float *left, float *right)
{
    float p = pan;
    if (!(p >= 0.0f)) p = 0.0f;  // also catches NaN
    if (p > 1.0f) p = 1.0f;
    float q = 1.0f - p;
    *left = 0.5f * p * (3.0f - p * p);
    *right = 0.5f * q * (3.0f - q * q);
}

// A voice's gain on each side: its pan, times its volume.
static void voiceGains(const rAudioBuffer *voice, float *left, float *right)
{
    panGains(voice->pan, left, right);
    *left *= voice->volume;
    *right *= voice->volume;
}

static void renderSound(rAudioBuffer *s, float *out, int frames)
{
    float gl, gr;
    voiceGains(s, &gl, &gr);
    const float *d = s->data.data();
    const uint64_t n = s->frames;
    double cursor = s->cursor;
    for (int i = 0; i < frames; i++) {
        if (!(cursor < (double)n)) {
            s->playing.store(false, std::memory_order_release);
            break;
        }
        uint64_t idx = (uint64_t)cursor;
        float frac = (float)(cursor - (double)idx);
        float al = d[2 * idx], ar = d[2 * idx + 1];
        // Past the last frame the sound is silent, so interpolate toward zero.
        float bl = idx + 1 < n ? d[2 * idx + 2] : 0.0f;
        float br = idx + 1 < n ? d[2 * idx + 3] : 0.0f;
        out[2 * i] += (al + (bl - al) * frac) * gl;
        out[2 * i + 1] += (ar + (br - ar) * frac) * gr;
        cursor += (double)s->pitch;
    }
    s->cursor = cursor;
}

static void renderMusic(rAudioBuffer *m, float *out, int frames)
{
    float gl, gr;
    voiceGains(m, &gl, &gr);
    const float *ring = m->ring.data();
    const uint64_t mask = m->ringFrames - 1;
    const uint64_t w = m->ringWritten.load(std::memory_order_acquire);
    uint64_t r = m->ringRead.load(std::memory_order_relaxed);
    double frac = m->ringFrac;
    for (int i = 0; i < frames; i++) {
        // Consume the whole frames the last step moved past, as far as they are there.
        if (frac >= 1.0) {
            uint64_t whole = (uint64_t)frac;
            uint64_t have = w - r;
            uint64_t take = whole < have ? whole : have;
            r += take;
            frac -= (double)take;
        }
        if (frac >= 1.0 || w - r < 2) {
            if (m->sourceDone.load(std::memory_order_acquire) &&
                m->ringWritten.load(std::memory_order_acquire) - r < 2) {
                // A non-looping track has played out.
                r = m->ringWritten.load(std::memory_order_relaxed);
                frac = 0.0;
                m->playing.store(false, std::memory_order_release);
            }
            break;  // starved: silence until the loop feeds more
        }
        const float *a = ring + 2 * (r & mask);
        const float *b = ring + 2 * ((r + 1) & mask);
        float f = (float)frac;
        out[2 * i] += (a[0] + (b[0] - a[0]) * f) * gl;
        out[2 * i + 1] += (a[1] + (b[1] - a[1]) * f) * gr;
        frac += (double)m->pitch;
    }
    m->ringFrac = frac;
    m->ringRead.store(r, std::memory_order_release);
}

void mixerRender(Mixer *mixer, float *out, int frames)
{
    std::memset(out, 0, sizeof(float) * 2 * (size_t)frames);
    for (rAudioBuffer *b = mixer->head; b; b = b->next) {
        if (!b->playing.load(std::memory_order_acquire) || b->frames == 0) continue;
        if (b->isMusic) renderMusic(b, out, frames);
        else renderSound(b, out, frames);
    }
    for (int i = 0; i < 2 * frames; i++) {
        if (out[i] > 1.0f) out[i] = 1.0f;
        else if (out[i] < -1.0f) out[i] = -1.0f;
    }
}

void musicPrepare(rAudioBuffer *music)
{
    music->isMusic = true;
    music->ringFrames = MUSIC_RING_FRAMES;
    music->ring.assign(2 * (size_t)MUSIC_RING_FRAMES, 0.0f);
}

static void musicRewind(rAudioBuffer *m)
{
    m->ringRead.store(0, std::memory_order_relaxed);
    m->ringWritten.store(0, std::memory_order_relaxed);
    m->ringFrac = 0.0;
    m->sourcePos = 0;
    if (m->source) m->source->rewind();
    m->sourceDone.store(false, std::memory_order_relaxed);
}

void voicePlay(rAudioBuffer *buffer)
{
    if (buffer->isMusic) {
        if (!buffer->playing.load() && buffer->sourceDone.load()) musicRewind(buffer);
    } else {
        buffer->cursor = 0.0;
    }
    buffer->playing.store(true, std::memory_order_release);
}

void voiceStop(rAudioBuffer *buffer)
{
    buffer->playing.store(false, std::memory_order_release);
    if (buffer->isMusic) musicRewind(buffer);
    else buffer->cursor = 0.0;
}

void voiceSetPitch(rAudioBuffer *buffer, float pitch)
{
    if (std::isfinite(pitch) && pitch > 0.0f) buffer->pitch = pitch;
}

void musicFeed(rAudioBuffer *m, bool looping)
{
    if (m->ringFrames == 0 || m->frames == 0) return;
    const uint64_t mask = m->ringFrames - 1;
    uint64_t w = m->ringWritten.load(std::memory_order_relaxed);
    const uint64_t r = m->ringRead.load(std::memory_order_acquire);
    uint64_t space = m->ringFrames - (w - r);
    bool done = false;
    while (space > 0) {
        if (m->sourcePos >= m->frames) {
            if (!looping) {
                done = true;
                break;
            }
            m->sourcePos = 0;
            if (m->source) m->source->rewind();
        }
        uint64_t n = space;
        uint64_t leftInTrack = m->frames - m->sourcePos;
        uint64_t leftInRing = m->ringFrames - (w & mask);
        if (n > leftInTrack) n = leftInTrack;
        if (n > leftInRing) n = leftInRing;
        float *to = &m->ring[2 * (w & mask)];
        if (m->source) m->source->read(to, (uint32_t)n);
        else std::memcpy(to, &m->data[2 * (size_t)m->sourcePos], sizeof(float) * 2 * n);
        w += n;
        m->sourcePos += n;
        space -= n;
    }
    m->ringWritten.store(w, std::memory_order_release);
    // Published after the last frames, so the reader that sees it sees them too.
    if (done) m->sourceDone.store(true, std::memory_order_release);
}
