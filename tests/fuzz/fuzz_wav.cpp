// The WAV loading path of LoadSound and LoadMusicStream: our checks of the RIFF
// layout, SDL's decoder, and the conversion to the mixer's format.
#include "internal.h"
#include "mixer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    rAudioBuffer *buffer = platform::decodeWav(bytes, "fuzz.wav");
    if (buffer) {
        // Whatever came in, what the mixer gets is whole stereo frames of finite samples.
        if (buffer->data.size() != 2 * (size_t)buffer->frames || buffer->frames == 0) std::abort();
        for (float x : buffer->data) {
            if (!std::isfinite(x)) std::abort();
        }
        delete buffer;
    }
    return 0;
}
