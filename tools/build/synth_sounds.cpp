// Writes the program's six sounds into a directory, at build time:
//   synth_sounds <dir> [music rate]
// music.wav: a gentle looping track (8 bars at 90 BPM, 48 kHz 16-bit stereo by default)
// whose note tails and echoes wrap around, so its end joins its start.
// Five short cues (44.1 kHz 16-bit mono): click-guy, drop-guy, button, play, pause.
// Everything is computed, nothing random: the output is the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Raised-cosine ramps keep every start and end free of clicks.
double rampUp(double t, double length)
{
    if (t >= length) return 1.0;
    if (t <= 0.0) return 0.0;
    return 0.5 - 0.5 * std::cos(PI * t / length);
}

double fadeOut(double t, double total, double length)
{
    return rampUp(total - t, length);
}

bool writeWav(const std::string &path, const std::vector<double> &samples, int channels, int rate)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t dataBytes = (uint32_t)(samples.size() * 2);
    auto u32 = [&](uint32_t v) { unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)}; std::fwrite(b, 1, 4, f); };
    auto u16 = [&](uint32_t v) { unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)}; std::fwrite(b, 1, 2, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16((uint32_t)channels);
    u32((uint32_t)rate);
    u32((uint32_t)(rate * channels * 2));
    u16((uint32_t)(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (double s : samples) {
        double c = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        long v = std::lround(c * 32767.0);
        u16((uint32_t)(uint16_t)(int16_t)v);
    }
    return std::fclose(f) == 0;
}

void normalize(std::vector<double> *samples, double peak)
{
    double top = 0.0;
    for (double s : *samples) top = std::fmax(top, std::fabs(s));
    if (top > 0.0) {
        for (double &s : *samples) s *= peak / top;
    }
}

// ---- music ----

// 48 kHz, or the rate the build asks for: everything in the track lies below
// 5 kHz, so the page's build packs it at 22.05 kHz, under half the bytes, and
// loses nothing. Any rate divisible by 6 keeps the beat and the echo on whole frames.
int musicRate = 48000;
const int BARS = 8;
int beatFrames() { return musicRate * 60 / 90; }    // 90 BPM
int loopFrames() { return BARS * 4 * beatFrames(); }  // 21.33 s

struct Loop {
    std::vector<double> left, right;
    Loop() : left(loopFrames(), 0.0), right(loopFrames(), 0.0) {}
    // Adds a mono voice at a start frame, wrapping past the end into the start.
    void add(int start, const std::vector<double> &voice, double pan)
    {
        double gl = std::cos(pan * PI / 2), gr = std::sin(pan * PI / 2);  // pan 0 left, 1 right
        for (size_t i = 0; i < voice.size(); i++) {
            size_t at = ((size_t)start + i) % loopFrames();
            left[at] += voice[i] * gl;
            right[at] += voice[i] * gr;
        }
    }
};

// Soft mallet: a fundamental and a quickly fading fourth partial.
std::vector<double> mallet(double hz, double seconds)
{
    std::vector<double> v((size_t)(seconds * musicRate));
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / musicRate;
        double body = std::sin(2 * PI * hz * t) * std::exp(-t / 0.45);
        double strike = 0.22 * std::sin(2 * PI * hz * 3.93 * t) * std::exp(-t / 0.05);
        v[i] = (body + strike) * rampUp(t, 0.004) * fadeOut(t, seconds, 0.08);
    }
    return v;
}

// Round bass: sine with a little second and third harmonic.
std::vector<double> bass(double hz, double seconds)
{
    std::vector<double> v((size_t)(seconds * musicRate));
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / musicRate;
        double w = 2 * PI * hz * t;
        double tone = std::sin(w) + 0.3 * std::sin(2 * w) + 0.08 * std::sin(3 * w);
        v[i] = tone * std::exp(-t / 0.9) * rampUp(t, 0.008) * fadeOut(t, seconds, 0.06);
    }
    return v;
}

// Bell for the melody: slightly inharmonic upper partials that die first.
std::vector<double> bell(double hz, double seconds)
{
    std::vector<double> v((size_t)(seconds * musicRate));
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / musicRate;
        double s = std::sin(2 * PI * hz * t) * std::exp(-t / 0.9)
                 + 0.35 * std::sin(2 * PI * hz * 2.0 * t) * std::exp(-t / 0.4)
                 + 0.12 * std::sin(2 * PI * hz * 3.01 * t) * std::exp(-t / 0.2)
                 + 0.05 * std::sin(2 * PI * hz * 4.17 * t) * std::exp(-t / 0.1);
        v[i] = s * rampUp(t, 0.003) * fadeOut(t, seconds, 0.1);
    }
    return v;
}

// Pad: two slightly detuned soft tones swelling in and out over the bar.
std::vector<double> pad(double hz, double seconds, double detune)
{
    std::vector<double> v((size_t)(seconds * musicRate));
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / musicRate;
        double w = 2 * PI * hz * detune * t;
        double tone = std::sin(w) + 0.15 * std::sin(2 * w) + 0.05 * std::sin(3 * w);
        v[i] = tone * rampUp(t, 0.6) * fadeOut(t, seconds, 0.9);
    }
    return v;
}

struct Chord {
    int root;        // bass note
    int tones[4];    // voicing around middle C
};

std::vector<double> makeMusic()
{
    // C | Am | F | G | C | Em | F | G, the last bar leading back to the first.
    const Chord chords[BARS] = {
        {36, {60, 64, 67, 71}}, {45, {57, 60, 64, 67}}, {41, {57, 60, 64, 65}}, {43, {55, 59, 62, 65}},
        {36, {60, 64, 67, 71}}, {40, {55, 59, 64, 67}}, {41, {57, 60, 64, 65}}, {43, {55, 59, 62, 67}},
    };
    // Melody: (bar, beat in eighths, MIDI note, length in eighths)
    struct Note { int bar, at, note, length; };
    const Note melody[] = {
        {0, 0, 76, 4}, {0, 4, 79, 2}, {0, 6, 74, 2},
        {1, 0, 72, 6},
        {2, 0, 69, 2}, {2, 2, 72, 2}, {2, 4, 77, 4},
        {3, 0, 76, 2}, {3, 2, 74, 2}, {3, 4, 71, 4},
        {4, 0, 76, 4}, {4, 4, 79, 2}, {4, 6, 84, 2},
        {5, 0, 83, 4}, {5, 4, 79, 4},
        {6, 0, 81, 2}, {6, 2, 79, 2}, {6, 4, 77, 2}, {6, 6, 76, 2},
        {7, 0, 74, 6},
    };
    const int arpeggio[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    const int eighth = beatFrames() / 2;
    const int bar = 4 * beatFrames();

    Loop loop;
    for (int b = 0; b < BARS; b++) {
        const Chord &c = chords[b];
        int start = b * bar;
        // Bass: root on one, fifth on three, root again on four.
        loop.add(start, bass(midiToHz(c.root), 1.9 * 60 / 90.0), 0.5);
        loop.add(start + 2 * beatFrames(), bass(midiToHz(c.root + 7), 0.95 * 60 / 90.0), 0.5);
        loop.add(start + 3 * beatFrames(), bass(midiToHz(c.root + 12), 0.95 * 60 / 90.0), 0.5);
        // Mallet arpeggio an octave up, a little left.
        for (int e = 0; e < 8; e++) {
            int note = c.tones[arpeggio[e]] + 12;
            double accent = e % 2 == 0 ? 1.0 : 0.7;
            std::vector<double> m = mallet(midiToHz(note), 1.2);
            for (double &s : m) s *= 0.32 * accent;
            loop.add(start + e * eighth, m, 0.35);
        }
        // Pad: the chord, spread across the stereo field, overlapping into the next bar.
        for (int k = 0; k < 4; k++) {
            std::vector<double> p = pad(midiToHz(c.tones[k]), 4 * 60 / 90.0 + 0.8, 1.0 + 0.0015 * (k - 1.5));
            for (double &s : p) s *= 0.07;
            loop.add(start, p, 0.2 + 0.2 * k);
        }
    }
    for (const Note &n : melody) {
        std::vector<double> v = bell(midiToHz(n.note), n.length * 0.5 * 60 / 90.0 + 0.8);
        for (double &s : v) s *= 0.3;
        loop.add(n.bar * bar + n.at * eighth, v, 0.62);
    }

    // Ping-pong echo of a dotted eighth, damped. Run over the loop three times
    // and keep the last pass, so the echo tail entering the start is the one
    // leaving the end.
    const int delay = 3 * eighth / 2;
    std::vector<double> dl(delay, 0.0), dr(delay, 0.0);
    std::vector<double> wetL(loopFrames()), wetR(loopFrames());
    double lowL = 0.0, lowR = 0.0;
    size_t pos = 0;
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 0; i < loopFrames(); i++) {
            double outL = dl[pos], outR = dr[pos];
            lowL += 0.35 * (outL - lowL);
            lowR += 0.35 * (outR - lowR);
            dl[pos] = 0.5 * (loop.left[i] + loop.right[i]) * 0.6 + lowR * 0.45;
            dr[pos] = lowL * 0.45;
            pos = (pos + 1) % delay;
            wetL[i] = outL;
            wetR[i] = outR;
        }
    }
    std::vector<double> out(2 * (size_t)loopFrames());
    for (int i = 0; i < loopFrames(); i++) {
        out[2 * i] = loop.left[i] + 0.3 * wetL[i];
        out[2 * i + 1] = loop.right[i] + 0.3 * wetR[i];
    }
    normalize(&out, 0.6);
    return out;
}

// ---- cues ----

const int CUE_RATE = 44100;

template <typename F>
std::vector<double> cue(double seconds, F sample)
{
    std::vector<double> v((size_t)(seconds * CUE_RATE));
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / CUE_RATE;
        v[i] = sample(t) * fadeOut(t, seconds, 0.02);
    }
    return v;
}

// A phase that follows a moving frequency: the running integral of hz(t).
struct Glide {
    double phase = 0.0;
    double next(double hz)
    {
        double p = phase;
        phase += 2 * PI * hz / CUE_RATE;
        return p;
    }
};

std::vector<double> clickCue()
{
    Glide g;
    return cue(0.13, [&](double t) {
        double hz = 700.0 + 500.0 * std::exp(-t / 0.012);
        double p = g.next(hz);
        return 0.5 * (std::sin(p) + 0.25 * std::sin(2 * p)) * std::exp(-t / 0.03) * rampUp(t, 0.0015);
    });
}

std::vector<double> dropCue()
{
    Glide g, low;
    return cue(0.26, [&](double t) {
        double hz = 280.0 + 420.0 * (1.0 - std::exp(-t / 0.045));
        double s = std::sin(g.next(hz)) + 0.3 * std::sin(low.next(hz / 2));
        return 0.45 * s * std::exp(-t / 0.07) * rampUp(t, 0.004);
    });
}

std::vector<double> buttonCue()
{
    return cue(0.07, [](double t) {
        double s = 0.6 * std::sin(2 * PI * 1500.0 * t) * std::exp(-t / 0.008)
                 + 0.25 * std::sin(2 * PI * 3150.0 * t) * std::exp(-t / 0.004)
                 + 0.4 * std::sin(2 * PI * 420.0 * t) * std::exp(-t / 0.012);
        return 0.5 * s * rampUp(t, 0.0008);
    });
}

double chimeNote(double hz, double t)
{
    if (t < 0.0) return 0.0;
    double s = std::sin(2 * PI * hz * t) + 0.35 * std::sin(2 * PI * 2 * hz * t) * std::exp(-t / 0.08)
             + 0.1 * std::sin(2 * PI * 3 * hz * t) * std::exp(-t / 0.04);
    return s * std::exp(-t / 0.18) * rampUp(t, 0.003);
}

std::vector<double> chime(int first, int second)
{
    double a = midiToHz(first), b = midiToHz(second);
    return cue(0.6, [&](double t) { return 0.3 * (chimeNote(a, t) + chimeNote(b, t - 0.11)); });
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && (std::atoi(argv[2]) <= 0 || std::atoi(argv[2]) % 6 != 0))) {
        std::fprintf(stderr, "usage: %s <output directory> [music rate, a multiple of 6; default 48000]\n", argv[0]);
        return 2;
    }
    if (argc == 3) musicRate = std::atoi(argv[2]);
    const std::string dir = std::string(argv[1]) + "/";
    struct Out { const char *name; std::vector<double> samples; int channels, rate; };
    const Out outs[] = {
        {"music.wav", makeMusic(), 2, musicRate},
        {"click-guy.wav", clickCue(), 1, CUE_RATE},
        {"drop-guy.wav", dropCue(), 1, CUE_RATE},
        {"button.wav", buttonCue(), 1, CUE_RATE},
        {"play.wav", chime(72, 79), 1, CUE_RATE},   // C5 up to G5
        {"pause.wav", chime(79, 72), 1, CUE_RATE},  // G5 down to C5
    };
    for (const Out &o : outs) {
        if (!writeWav(dir + o.name, o.samples, o.channels, o.rate)) {
            std::fprintf(stderr, "synth_sounds: cannot write %s%s\n", dir.c_str(), o.name);
            return 1;
        }
    }
    return 0;
}
