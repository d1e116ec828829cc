// Files that readers see whole or not at all: written under a temporary name
// beside their own (".quorvel-lab.NAME.PID.RANDOM.tmp"), synced, and renamed into place only when
// complete; a failure leaves the previous complete file, or none. Optionally
// gzip-compressed on the way (zlib, streamed), so a table never sits whole in
// memory either way.
#ifndef QUORVEL_LAB_ATOMIC_FILE_H
#define QUORVEL_LAB_ATOMIC_FILE_H

#include <string>

struct AtomicFile;

// Opens PATH's temporary name for writing; `gzip` compresses what is written.
// NULL with "cannot write PATH: <errno's text>" in `message`.
AtomicFile *atomicOpen(const std::string &path, bool gzip, std::string *message);
// Appends bytes (before compression). False once anything failed; the reason
// comes from atomicCommit.
bool atomicWrite(AtomicFile *file, const char *data, size_t size);
// Ends the stream, syncs the file and gives it its name; frees `file` either
// way. False with errno's own text (e.g. "No space left on device") and
// nothing of it left behind.
bool atomicCommit(AtomicFile *file, std::string *message);
// The same in two steps, for files that take their names together: finish
// (the stream ended, synced, closed, still under its temporary name; on
// failure call atomicAbandon), then place (renamed and freed either way).
bool atomicFinish(AtomicFile *file, std::string *message);
bool atomicPlace(AtomicFile *file, std::string *message);
// Removes the temporary file and frees `file`.
void atomicAbandon(AtomicFile *file);
// A temporary name: a prefix and suffix no user would give, around the
// final name, this process's id and a random part drawn once per process.
#define TEMPORARY_PREFIX ".quorvel-lab."
#define TEMPORARY_SUFFIX ".tmp"
// The temporary name of PATH for this process: DIR/.quorvel-lab.NAME.PID.RANDOM.tmp.
std::string atomicTemporaryPath(const std::string &path);
// The process id in a temporary name of ours, or 0 for any other name.
long temporaryOwner(const std::string &name);

// Removes every temporary file this process still has open (after an
// exception cut its writing short).
void abandonTemporaries();

// The whole of `text` into PATH the same way.
bool writeAtomically(const std::string &path, const std::string &text, std::string *message);

// Removes, in DIR alone, the temporary files of processes that are no longer
// alive: what a killed command left. Returns how many went.
int removeDeadTemporaries(const std::string &dir);

// Syncs a folder, so the names given in it last.
void syncFolder(const std::string &dir);

#endif
