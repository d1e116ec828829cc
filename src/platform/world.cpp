// Which backend a window and the sound get: the build's own (backend.h), or
// one brought in for testing mode. Sound is the world's, not a window's: it is
// asked for on the audio opener's thread too, which must not read the open
// window's part of the layer.
#include "backend.h"

namespace platform {

void useBackend(const Backend *backend) { layer.lasting.broughtIn = backend; }

const Backend &nextBackend() { return layer.lasting.broughtIn ? *layer.lasting.broughtIn : ownBackend; }

const AudioOutput *audioOutput() { return nextBackend().audioOutput; }

bool musicArrivesLater(const char *fileName)
{
    return nextBackend().musicArrivesLater && nextBackend().musicArrivesLater(fileName);
}

void quietAudioProbe()
{
    if (nextBackend().quietAudioProbe) nextBackend().quietAudioProbe();
}

}  // namespace platform
