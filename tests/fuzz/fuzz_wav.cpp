// The WAV loading paths of LoadSound and LoadMusicStream: our checks of the RIFF
// layout, SDL's decoder, and the conversion to the mixer's format; and music
// read from its file as it plays, the same bytes given as a file.
#include "internal.h"
#include "mixer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The bytes as a file of their own, in memory.
int memoryFile(const uint8_t *data, size_t size)
{
    int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += (size_t)n;
    }
    return fd;
}

void checkFrames(const float *samples, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (!std::isfinite(samples[i])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    rAudioBuffer *buffer = platform::decodeWav(bytes, "fuzz.wav");
    if (buffer) {
        // Whatever came in, what the mixer gets is whole stereo frames of finite samples.
        if (buffer->data.size() != 2 * (size_t)buffer->frames || buffer->frames == 0) std::abort();
        checkFrames(buffer->data.data(), buffer->data.size());
        delete buffer;
    }

    int fd = memoryFile(data, size);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    Music music = LoadMusicStream(path);
    rAudioBuffer *m = music.stream.buffer;
    if (m) {
        if (m->frames == 0 || music.frameCount != m->frames) std::abort();
        // Two ring fills: the track is read, and where it is short, read again from its start.
        PlayMusicStream(music);
        for (int fill = 0; fill < 2; fill++) {
            m->ringRead.store(m->ringWritten.load());
            UpdateMusicStream(music);
            checkFrames(m->ring.data(), m->ring.size());
        }
        UnloadMusicStream(music);
    }
    close(fd);
    return 0;
}
