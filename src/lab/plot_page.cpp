#include "lab/plot_page.h"

#include "lab/figure_files.h"
#include "lab/untrusted.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PlotPage plotPage;

const FigureFormat FIGURE_FORMATS[2] = {{"svgcairo", ".svg"}, {"pngcairo", ".png"}};

namespace {

// Okabe and Ito's palette, distinguishable with the common colour-vision
// deficiencies; yellow comes last as it is faint on white.
const int PALETTE[][3] = {
    {0, 114, 178}, {213, 94, 0}, {0, 158, 115}, {204, 121, 167}, {230, 159, 0}, {86, 180, 233}, {0, 0, 0}, {240, 228, 66},
};
const int PALETTE_SIZE = 8;
// Colour map 0: 0 white, 1 black, 2 grey, then each series' line and its band.
const int FIRST_SERIES = 3;
const double BAND_ALPHA = 0.18;  // light: where bands overlap, both still show through

// Eight dash patterns (marks and spaces in micrometres at 150 dpi), shifted
// past the palette so no two of the first 64 series look alike.
const struct {
    int count;
    PLINT marks[3];
    PLINT spaces[3];
} DASHES[] = {
    {0, {0}, {0}},
    {1, {3500}, {1800}},
    {2, {3500, 700}, {1300, 1300}},
    {1, {7000}, {2200}},
    {3, {3500, 700, 700}, {1300, 1300, 1300}},
    {1, {1600}, {1300}},
    {2, {7000, 2000}, {1600, 1600}},
    {1, {800}, {1600}},
};

}  // namespace

int lineColour(size_t i) { return FIRST_SERIES + 2 * (int)(i % PALETTE_SIZE); }
int bandColour(size_t i) { return lineColour(i) + 1; }
int lineStyle(size_t i) { return (int)((i + i / PALETTE_SIZE) % 8); }
// PLplot's glyphs: circle, square, triangle, cross, plus, star, ...
int markerGlyph(size_t i)
{
    const int glyphs[] = {4, 6, 7, 5, 2, 3, 12, 11};
    return glyphs[i % 8];
}

static void setColours()
{
    plscmap0n(FIRST_SERIES + 2 * PALETTE_SIZE);
    plscol0(0, 255, 255, 255);
    plscol0(1, 0, 0, 0);
    plscol0(2, 120, 120, 120);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        plscol0(lineColour(i), PALETTE[i][0], PALETTE[i][1], PALETTE[i][2]);
        plscol0a(bandColour(i), PALETTE[i][0], PALETTE[i][1], PALETTE[i][2], BAND_ALPHA);
    }
}

// ---- page geometry ----

double textHeight() { return std::clamp(std::min(plotPage.widthInches, plotPage.heightInches * 1.5) * 0.42, 2.0, 6.0); }
double dpiScale() { return plotPage.dpi / 150.0; }
void setWidth(double width) { plwidth(width * dpiScale()); }
double curveWidth(size_t series) { return std::max(1.8, 3.2 - 0.5 * (double)series); }

void setDashes(int style)
{
    PLINT marks[3];
    PLINT spaces[3];
    for (int k = 0; k < DASHES[style].count; k++) {
        marks[k] = (PLINT)std::lround(DASHES[style].marks[k] * dpiScale());
        spaces[k] = (PLINT)std::lround(DASHES[style].spaces[k] * dpiScale());
    }
    plstyl(DASHES[style].count, marks, spaces);
}

bool cairoAvailable()
{
    // PLplot fills arrays of ours, up to the count it is given.
    const char *menuTable[128];
    const char *nameTable[128];
    const char **menu = menuTable;
    const char **names = nameTable;
    int count = 128;
    plgDevs(&menu, &names, &count);
    bool svg = false;
    bool png = false;
    for (int i = 0; i < count; i++) {
        svg = svg || strcmp(names[i], "svgcairo") == 0;
        png = png || strcmp(names[i], "pngcairo") == 0;
    }
    return svg && png;
}

// ---- PLplot giving up: an error for the caller, never PLplot's own exit ----

namespace {

// PLplot's exit handler cannot return (plexit ends the process after it), so
// it throws this back to drawWithPlplot. It passes only PLplot's C frames,
// which carry unwind tables, and our own, whose destructors run.
struct PlplotGaveUp {
    std::string message;
};

std::string abortMessage;  // the first plabort of the figure being drawn
int savedStderr = -1;      // the terminal's, while PLplot's own messages go nowhere
int savedStdin = -1;

int stopDrawing(const char *message) { throw PlplotGaveUp{message && *message ? message : "PLplot failed"}; }

void noteAbort(const char *message)
{
    if (abortMessage.empty()) {
        abortMessage = message && *message ? message : "PLplot failed";
    }
}

void quietPlplotBegin()
{
    fflush(stderr);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) {
        return;  // then PLplot's messages show; nothing worse
    }
    // PLplot asks on standard input for another file name when it cannot open
    // one; it must never wait for an answer.
    savedStderr = dup(STDERR_FILENO);
    savedStdin = dup(STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(null, STDIN_FILENO);
    close(null);
}

void quietPlplotEnd()
{
    fflush(stderr);
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
    if (savedStdin >= 0) {
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        savedStdin = -1;
    }
}

// What plexit does after its handler, bar the exit: the stream is ended so
// the next figure starts afresh. A second failure while ending it is left be.
void endAfterFailure()
{
    try {
        plspause(0);
        plend();
    } catch (const PlplotGaveUp &) {
    }
}

}  // namespace

bool drawWithPlplot(DrawFigure calls, const void *data, std::string *message)
{
    plsexit(stopDrawing);
    plsabort(noteAbort);
    abortMessage.clear();
    std::string failure;
    quietPlplotBegin();
    try {
        calls(data);
    } catch (const PlplotGaveUp &gaveUp) {
        failure = gaveUp.message;
        endAfterFailure();
    } catch (...) {
        quietPlplotEnd();  // our own failure (out of memory): the terminal back first
        throw;
    }
    quietPlplotEnd();
    if (failure.empty()) {
        failure = abortMessage;
    }
    if (!failure.empty()) {
        *message = failure;
        return false;
    }
    return true;
}

// ---- one figure's files ----

namespace {

struct PageCalls {
    const char *device;
    FILE *stream;
    DrawFigure draw;
    const void *data;
};

void drawPage(const void *p)
{
    const PageCalls &c = *(const PageCalls *)p;
    plsdev(c.device);
    plsfile(c.stream);
    plspage(plotPage.dpi, plotPage.dpi, (int)std::lround(plotPage.widthInches * plotPage.dpi),
            (int)std::lround(plotPage.heightInches * plotPage.dpi), 0, 0);
    setColours();
    plinit();
    pladv(0);
    plschr(textHeight() * dpiScale(), 1.0);
    setWidth(1);
    c.draw(c.data);
    plend();  // closes the stream; the file waits for finishFigure
}

}  // namespace

bool writeFigure(const std::string &base, DrawFigure draw, const void *data, std::vector<std::string> *written,
                 std::string *message)
{
    size_t slash = base.rfind('/');
    std::string out = base.substr(0, slash);
    for (const FigureFormat &format : FIGURE_FORMATS) {
        std::string file = base.substr(slash + 1) + format.extension;
        std::string path = base + format.extension;
        if (!checkFiguresOurs(out, {file}, message)) {
            return false;
        }
        FILE *stream = NULL;
        FigureStream *figure = openFigureStream(out, file, &stream, message);
        if (figure == NULL) {
            return false;
        }
        PageCalls calls = {format.device, stream, draw, data};
        std::string failure;
        bool drawn = drawWithPlplot(drawPage, &calls, &failure);
        if (!drawn) {
            *message = "cannot draw " + shownName(path) + ": " + failure;
        }
        if (!finishFigure(figure, drawn, message)) {
            return false;
        }
        written->push_back(path);
    }
    return true;
}

// The folder must exist (or be made, one level) and take a new file, before
// PLplot is asked to write there.
bool checkOutFolder(const std::string &out, std::string *message)
{
    struct stat info;
    if (stat(out.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(out.c_str(), 0777) != 0) {
            *message = "cannot write figures into " + shownName(out) + ": " + strerror(errno) + "; choose another folder with --out";
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        *message = "cannot write figures into " + shownName(out) + ": it is not a folder; choose another with --out";
        return false;
    }
    std::string probe = out + "/.plot-probe-" + std::to_string(getpid());
    FILE *f = fopen(probe.c_str(), "w");
    if (!f) {
        *message = "cannot write figures into " + shownName(out) + ": " + strerror(errno) + "; choose another folder with --out";
        return false;
    }
    fclose(f);
    unlink(probe.c_str());
    return true;
}
