/*
 * Keeps, in a list file inside the folder, the names of files a command wrote there, one name to a
 * line. checkFilesOurs refuses when a file that is about to be replaced exists but is not listed.
 * listFilesOurs appends the new names and rewrites the list atomically.
 */
#include "lab/owned_files.h"

#include "lab/atomic_file.h"
#include "lab/table_file.h"
#include "lab/untrusted.h"

#include <sys/stat.h>

// The leading newline lets the first entry match; each entry must end in a newline, which
// listFilesOurs always writes.
static bool listed(const std::string &list, const std::string &file)
{
    return ("\n" + list).find("\n" + file + "\n") != std::string::npos;
}

static std::string ownedList(const std::string &dir, const char *list)
{
    std::string text;
    std::string unread;
    // Why a read failed is dropped here; the list is used as whatever text was read.
    readBoundedFile(dir + "/" + list, SMALL_FILE_LIMIT, &text, &unread);
    return text;
}

bool checkFilesOurs(const std::string &dir, const char *list, const std::vector<std::string> &files,
                    const std::string &command, const std::string &advice, std::string *message)
{
    std::string names = ownedList(dir, list);
    for (const std::string &file : files) {
        struct stat st;
        // lstat counts a symbolic link as present even when its target is missing; files that do
        // not exist pass.
        if (lstat((dir + "/" + file).c_str(), &st) == 0 && !listed(names, file)) {
            *message = quoteValue(dir + "/" + file) + " was not written by quorvel-lab " + command + ": move it away" + advice;
            return false;
        }
    }
    return true;
}

bool listFilesOurs(const std::string &dir, const char *list, const std::vector<std::string> &files,
                   std::string *message)
{
    std::string names = ownedList(dir, list);
    std::string more;
    for (const std::string &file : files) {
        // Checking against names plus `more` adds a name repeated in `files` only once.
        if (!listed(names + more, file)) {
            more += file + "\n";
        }
    }
    // When every name is already listed, the file is not rewritten.
    return more.empty() || writeAtomically(dir + "/" + list, names + more, message);
}
