#include "lab/figure_files.h"

#include "lab/atomic_file.h"
#include "lab/table_file.h"
#include "lab/untrusted.h"

#include <sys/stat.h>

static bool listed(const std::string &list, const std::string &file)
{
    return ("\n" + list).find("\n" + file + "\n") != std::string::npos;
}

static std::string figureList(const std::string &out)
{
    std::string list;
    std::string unread;
    readBoundedFile(out + "/" + FIGURES_FILE, SMALL_FILE_LIMIT, &list, &unread);
    return list;
}

bool checkFiguresOurs(const std::string &out, const std::vector<std::string> &files, std::string *message)
{
    std::string list = figureList(out);
    for (const std::string &file : files) {
        struct stat st;
        if (lstat((out + "/" + file).c_str(), &st) == 0 && !listed(list, file)) {
            *message = quoteValue(out + "/" + file) +
                       " was not written by quorvel-lab plot: move it away or choose another --out";
            return false;
        }
    }
    return true;
}

bool writeFigureFile(const std::string &out, const std::string &file, const char *bytes, size_t size,
                     std::string *message)
{
    std::string list = figureList(out);
    if (!listed(list, file) && !writeAtomically(out + "/" + FIGURES_FILE, list + file + "\n", message)) {
        return false;
    }
    AtomicFile *f = atomicOpen(out + "/" + file, false, message);
    if (f == NULL) {
        return false;
    }
    atomicWrite(f, bytes, size);
    return atomicCommit(f, message);
}
