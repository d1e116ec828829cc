// When audio's own work may go on (gate.cpp): the first-frame gate, and whether
// audio is held. The converter and the device both wait on these; neither
// decides them, so neither needs the other to know.
#ifndef QUORVEL_AUDIO_GATE_H
#define QUORVEL_AUDIO_GATE_H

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
// Main thread: the first frame has been shown; the gate opens, and no later window closes it.
void gateFrameShown();

// Whether audio is held (holdAudio, internal.h): no device opened, an open one
// paused, sounds at another rate resampled at the release. Set by the device.
bool audioHeld();
void setAudioHeld(bool hold);

}  // namespace platform

#endif
