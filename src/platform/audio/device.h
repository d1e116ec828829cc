// The audio device (device.cpp): SDL's, or an output a backend brings, opened on
// a thread of its own once the window's first frame is shown, watched for loss
// and tried for again, and held while a backend asks (a browser page before its
// first click or key). Open, it pulls the mix with mixAudio (audio.cpp).
// InitAudioDevice, CloseAudioDevice and IsAudioDeviceReady live here too.
#ifndef QUORVEL_AUDIO_DEVICE_H
#define QUORVEL_AUDIO_DEVICE_H

namespace platform {

// The first-frame gate: work on threads of our own that a window's first frame
// does not need (opening the device, resampling sounds) waits until that frame
// has been shown, so as not to take the processor from it; or until something
// needs its result.
// Main thread: closed while a window is open that has shown no frame yet.
void closeGateBeforeFirstFrame();
void openGate();
// Any thread: returns once the gate is open.
void waitForGate();

// Whether audio is held (holdAudio, internal.h): no device opened, an open one paused.
bool audioHeld();

}  // namespace platform

#endif
