/*
 * Streams a figure that PLplot draws into a temporary file, and gives it its real name only once
 * it is whole and listed as plot's own. openFigureStream opens the temporary through atomicOpen
 * and wraps it in a stdio stream with fopencookie. Each write goes to the file and also keeps the
 * last 16 bytes in `tail`. finishFigure checks that tail for the format's ending, lists the file
 * in figures.tsv and places it, abandoning the temporary on any failure. Closing the stream does
 * nothing, so finishFigure must follow the close; it also frees the FigureStream.
 */
#include "lab/figure_files.h"

#include "lab/atomic_file.h"
#include "lab/owned_files.h"
#include "lab/table_file.h"
#include "lab/untrusted.h"

#include <cstring>
#include <sys/stat.h>

bool checkFiguresOurs(const std::string &out, const std::vector<std::string> &files, std::string *message)
{
    return checkFilesOurs(out, FIGURES_FILE, files, "plot", " or choose another --out", message);
}

struct FigureStream {
    std::string out;
    std::string file;
    AtomicFile *target;
    char tail[16];
    size_t tailSize;
};

static ssize_t writeFigureBytes(void *cookie, const char *data, size_t size)
{
    FigureStream *f = (FigureStream *)cookie;
    // Returning -1 makes stdio report a write error to PLplot.
    if (!atomicWrite(f->target, data, size)) {
        return -1;  // the reason stays with the file, for finishFigure
    }
    // `keep` is how much of this write enters the tail, at most 16 bytes. `old` is how many
    // earlier tail bytes still fit in front of them. With 10 bytes held and a 9-byte write, keep
    // is 9 and old is 7, so the last 7 old bytes move to the front, the 9 new ones follow, and
    // tailSize becomes 16.
    size_t keep = size < sizeof f->tail ? size : sizeof f->tail;
    size_t old = f->tailSize + keep > sizeof f->tail ? sizeof f->tail - keep : f->tailSize;
    memmove(f->tail, f->tail + f->tailSize - old, old);
    memcpy(f->tail + old, data + size - keep, keep);
    f->tailSize = old + keep;
    return (ssize_t)size;
}

static int closeFigureBytes(void *)
{
    return 0;  // the file is finished by finishFigure
}

FigureStream *openFigureStream(const std::string &out, const std::string &file, FILE **stream, std::string *message)
{
    FigureStream *f = new FigureStream();
    f->out = out;
    f->file = file;
    f->tailSize = 0;
    f->target = atomicOpen(out + "/" + file, false, message);
    if (f->target == NULL) {
        delete f;
        return NULL;
    }
    cookie_io_functions_t functions = {NULL, writeFigureBytes, NULL, closeFigureBytes};
    *stream = fopencookie(f, "w", functions);
    if (*stream == NULL) {
        *message = "cannot write " + shownName(out + "/" + file) + ": " + strerror(errno);
        atomicAbandon(f->target);
        delete f;
        return NULL;
    }
    return f;
}

static bool whole(const FigureStream *f)
{
    // Only the first 12 bytes of the constant are compared; its terminating zero is not. A file
    // not ending in ".png" is taken as SVG: trailing newlines and spaces are skipped before
    // looking for "</svg>".
    static const char IEND[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    size_t size = f->tailSize;
    if (f->file.size() > 4 && f->file.compare(f->file.size() - 4, 4, ".png") == 0) {
        return size >= 12 && memcmp(f->tail + size - 12, IEND, 12) == 0;
    }
    while (size > 0 && (f->tail[size - 1] == '\n' || f->tail[size - 1] == ' ')) {
        size--;
    }
    return size >= 6 && memcmp(f->tail + size - 6, "</svg>", 6) == 0;
}

bool finishFigure(FigureStream *f, bool drawn, std::string *message)
{
    AtomicFile *target = f->target;
    std::string path = f->out + "/" + f->file;
    // The tail is checked, and the names are copied, before the FigureStream is freed.
    bool complete = whole(f);
    std::string out = f->out;
    std::string file = f->file;
    delete f;
    // A write error first: a full disk also leaves the figure unfinished.
    if (!atomicFinish(target, message)) {
        atomicAbandon(target);
        return false;
    }
    // An undrawn figure is removed, and false is returned without a message being set here.
    if (!drawn) {
        atomicAbandon(target);
        return false;
    }
    if (!complete) {
        *message = "cannot draw " + shownName(path) + ": PLplot left the figure unfinished";
        atomicAbandon(target);
        return false;
    }
    // The figure is listed in figures.tsv before it gets its name, so nothing is placed unless its
    // listing succeeded.
    if (!listFilesOurs(out, FIGURES_FILE, {file}, message)) {
        atomicAbandon(target);
        return false;
    }
    return atomicPlace(target, message);
}
