// The audio device (device.cpp): SDL's, or an output a backend brings, opened on
// a thread of its own once the window's first frame is shown, watched for loss
// and tried for again, and held while a backend asks (a browser page before its
// first click or key). Open, it pulls the mix with mixAudio (audio.cpp).
// InitAudioDevice, CloseAudioDevice and IsAudioDeviceReady live here too.
#ifndef QUORVEL_AUDIO_DEVICE_H
#define QUORVEL_AUDIO_DEVICE_H

namespace platform {

// Called before SDL probes its audio drivers, so that nothing of theirs joins our
// one warning on stderr. Each build's world defines it (the desktop's quiets ALSA).
void quietAudioProbe();

}  // namespace platform

#endif
