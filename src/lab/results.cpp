/*
 * Stores, checks and assembles an experiment's results on disk. Each run is written into a
 * temporary folder and renamed into runs/<condition>/<seed>. Its manifest holds byte counts,
 * newline counts and SHA-256 sums, preceded by a binding of experiment digest, condition and seed,
 * and checkRun later compares the run's files with it. The folder as a whole is claimed by an
 * exclusive flock on runs/lock and prepared with settings.toml and condition.toml files that later
 * commands must match. writeFinalTables streams every run's tables into atomic final files, checks
 * each row against its run, and writes a top-level manifest before renaming the files into place;
 * verifyResults and pruneRuns work from that manifest.
 */
#include "lab/results.h"

#include "lab/atomic_file.h"
#include "lab/codebook.h"
#include "lab/output_choice.h"
#include "lab/table_file.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Run folders and the results folder both hold a manifest by this name. The header line separates
// a run's binding lines from its entries.
static const char *const MANIFEST = "manifest.tsv";
static const char *const MANIFEST_HEADER = "file\tbytes\trows\tsha256\n";

static std::string errnoText()
{
    return strerror(errno);
}

// The folder's own small files: bounded, so a file made huge (or a device in
// its place) is refused rather than read.
bool readWholeFile(const std::string &path, std::string *text)
{
    std::string message;
    return readBoundedFile(path, SMALL_FILE_LIMIT, text, &message);
}

// Every step runs even after an earlier one fails, so the FILE is always closed; only
// writeFileAtomically asks for fsync. If errno is zero after a failed fclose, the value saved
// before fclose is put back so errnoText still has a cause.
static bool writeFile(const std::string &path, const std::string &text, bool sync)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == NULL) {
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = (!sync || fsync(fileno(f)) == 0) && ok;
    int saved = errno;
    ok = (fclose(f) == 0) && ok;
    if (!ok && errno == 0) {
        errno = saved;
    }
    return ok;
}

// Readers never see a half-written file: it only gets its name when complete.
bool writeFileAtomically(const std::string &path, const std::string &text)
{
    // On any failure the temporary is unlinked, with errno kept for the caller's message. The
    // fsync in writeFile happens before the rename, so the bytes are on disk before the file takes
    // its final name.
    std::string temporary = atomicTemporaryPath(path);
    if (!writeFile(temporary, text, true) || rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

static bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- checksums and manifests ----

struct Digest {
    // An OpenSSL SHA-256 context plus running counts of bytes fed and of rows. Rows are newline
    // characters, so a last line without a newline is not counted.
    EVP_MD_CTX *context;
    long long bytes;
    long long rows;

    Digest() : context(EVP_MD_CTX_new()), bytes(0), rows(0) { EVP_DigestInit_ex(context, EVP_sha256(), NULL); }
    ~Digest() { EVP_MD_CTX_free(context); }
    void add(const char *data, size_t n)
    {
        EVP_DigestUpdate(context, data, n);
        bytes += (long long)n;
        // memchr jumps from one newline to the next; e.g. "a\nb\n" in one call adds 2 rows. A
        // newline is a single byte, so chunk boundaries never split one and counts add up across
        // calls.
        for (const char *p = data; (p = (const char *)memchr(p, '\n', (size_t)(data + n - p))) != NULL; p++) {
            rows++;
        }
    }
    std::string hex()
    {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Finalising ends the context, so each Digest gives its sum once, after its last add. The
        // hex string has two lowercase digits per byte: 64 characters for SHA-256.
        EVP_DigestFinal_ex(context, sum, &length);
        std::string s;
        char two[3];
        for (unsigned int i = 0; i < length; i++) {
            snprintf(two, sizeof two, "%02x", sum[i]);
            s += two;
        }
        return s;
    }
};

std::string sha256Hex(const std::string &data)
{
    Digest d;
    d.add(data.data(), data.size());
    return d.hex();
}

static ManifestEntry entryFor(const std::string &file, const std::string &data)
{
    Digest d;
    d.add(data.data(), data.size());
    return ManifestEntry{file, d.bytes, d.rows, d.hex()};
}

// Feeds the file through a Digest in 64 KiB chunks. The byte, row and sum fields are filled even
// after a read error, and the return says whether reading succeeded; the entry's file name is left
// as the caller set it.
static bool hashFile(const std::string &path, ManifestEntry *entry)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        return false;
    }
    Digest d;
    static char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        d.add(buffer, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    entry->bytes = d.bytes;
    entry->rows = d.rows;
    entry->sha256 = d.hex();
    return ok;
}

// A run's manifest names what it belongs to before its files: the experiment
// (a digest of what shapes its results), its condition and its seed.
struct RunBinding {
    std::string experiment;
    std::string condition;
    std::string seed;
};

// The experiment digest is SHA-256 of the settings TOML followed by the TOML of each condition
// with this name. Changing shared settings or this condition's parameters changes the digest;
// changing other conditions does not.
static RunBinding bindingFor(const Experiment &e, const std::string &condition, unsigned seed)
{
    std::string shape = settingsToToml(e);
    for (const Condition &c : e.conditions) {
        if (c.name == condition) {
            shape += conditionToToml(c);
        }
    }
    return RunBinding{sha256Hex(shape), condition, std::to_string(seed)};
}

static std::string bindingText(const RunBinding &b)
{
    return "experiment\t" + b.experiment + "\ncondition\t" + b.condition + "\nseed\t" + b.seed + "\n";
}

// Optional binding lines, then the header, then one tab-separated line per entry. The results
// folder's manifest is written with no binding.
static std::string manifestText(const std::vector<ManifestEntry> &entries, const std::string &binding = "")
{
    std::string s = binding + MANIFEST_HEADER;
    for (const ManifestEntry &e : entries) {
        s += e.file + "\t" + std::to_string(e.bytes) + "\t" + std::to_string(e.rows) + "\t" + e.sha256 + "\n";
    }
    return s;
}

// Reads up to three "name\tvalue" lines before the header and assigns them in order to experiment,
// condition and seed, whatever their names. A manifest with no binding leaves those fields empty.
static bool readManifest(const std::string &path, std::vector<ManifestEntry> *entries, RunBinding *binding = NULL)
{
    std::string text;
    if (!readWholeFile(path, &text)) {
        return false;
    }
    // A run's binding lines, then the header.
    size_t pos = 0;
    RunBinding found;
    for (std::string *field : {&found.experiment, &found.condition, &found.seed}) {
        size_t tab = text.find('\t', pos);
        size_t end = text.find('\n', pos);
        // Stops at the header or at a line without a tab before its newline, so for a manifest
        // with no binding the header check starts at position 0.
        if (tab == std::string::npos || end == std::string::npos || tab > end ||
            text.compare(pos, strlen(MANIFEST_HEADER), MANIFEST_HEADER) == 0) {
            break;
        }
        *field = text.substr(tab + 1, end - tab - 1);
        pos = end + 1;
    }
    if (binding != NULL) {
        *binding = found;
    }
    if (text.compare(pos, strlen(MANIFEST_HEADER), MANIFEST_HEADER) != 0) {
        return false;
    }
    entries->clear();
    pos += strlen(MANIFEST_HEADER);
    // Each entry line must end in a newline and parse as file, bytes, rows and a 64-character sum;
    // any other line fails the whole manifest. An empty list after the header is accepted.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            return false;
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        char file[256];
        long long bytes = 0;
        long long rows = 0;
        char sum[80];
        if (sscanf(line.c_str(), "%255[^\t]\t%lld\t%lld\t%79s", file, &bytes, &rows, sum) != 4 || strlen(sum) != 64) {
            return false;
        }
        entries->push_back(ManifestEntry{file, bytes, rows, sum});
    }
    return true;
}

// Linear search; the first entry with the name wins.
static const ManifestEntry *findEntry(const std::vector<ManifestEntry> &entries, const std::string &file)
{
    for (const ManifestEntry &e : entries) {
        if (e.file == file) {
            return &e;
        }
    }
    return NULL;
}

// What is wrong with `path` against its entry; empty when nothing.
static std::string compareWithEntry(const std::string &path, const std::string &file, const ManifestEntry &expected)
{
    // The checks run in order (readable, size, line count, checksum), so the message names the
    // first difference found.
    ManifestEntry found{};
    if (!hashFile(path, &found)) {
        return shownName(file) + " is missing or unreadable (" + errnoText() + ")";
    }
    if (found.bytes != expected.bytes) {
        return shownName(file) + " is " + std::to_string(found.bytes) + " bytes, its manifest says " +
               std::to_string(expected.bytes);
    }
    // A compressed table's manifest counts the rows inside it: its bytes and checksum say enough.
    bool compressed = file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0;
    if (found.rows != expected.rows && !compressed) {
        return shownName(file) + " has " + std::to_string(found.rows) + " lines, its manifest says " +
               std::to_string(expected.rows);
    }
    if (found.sha256 != expected.sha256) {
        return shownName(file) + " does not match its checksum in the manifest";
    }
    return "";
}

// ---- run folders ----

static std::vector<TableId> runTables(const Experiment &e)
{
    // The per-run tables this experiment writes, in TableId order. saveRun, the run writer and
    // checkRun all use this list, so they agree on which files a run has.
    std::vector<TableId> tables;
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (tableSchema((TableId)t).perRun && runWritesTable(e, (TableId)t)) {
            tables.push_back((TableId)t);
        }
    }
    return tables;
}

std::string runDirectory(const std::string &dir, const std::string &condition, unsigned seed)
{
    // E.g. dir "out", condition "base" and seed 7 give "out/runs/base/7".
    return dir + "/runs/" + condition + "/" + std::to_string(seed);
}

RunState checkRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
                  std::string *problem)
{
    std::string folder = runDirectory(dir, condition, seed);
    struct stat st;
    // lstat, so a symbolic link to a folder is seen as a link and not followed.
    if (lstat(folder.c_str(), &st) != 0) {
        return RUN_MISSING;
    }
    // A run is its own folder: a link to another run would count that run twice.
    if (S_ISLNK(st.st_mode)) {
        *problem = "its folder is a symbolic link, not a run of its own";
        return RUN_DAMAGED;
    }
    if (!S_ISDIR(st.st_mode)) {
        *problem = "it is not a folder";
        return RUN_DAMAGED;
    }
    std::vector<ManifestEntry> entries;
    RunBinding found;
    if (!readManifest(folder + "/" + MANIFEST, &entries, &found)) {
        *problem = std::string(MANIFEST) + " is missing or unreadable";
        return RUN_DAMAGED;
    }
    // The binding is checked in this order: missing, condition, seed, then experiment digest, so a
    // copied run is reported by its most specific mismatch.
    RunBinding expected = bindingFor(experiment, condition, seed);
    if (found.experiment.empty()) {
        *problem = std::string(MANIFEST) + " names no experiment, condition and seed (an older quorvel-lab's run)";
        return RUN_DAMAGED;
    }
    if (found.condition != expected.condition) {
        *problem = "it is a run of condition " + quoteValue(found.condition) + ", copied here";
        return RUN_DAMAGED;
    }
    if (found.seed != expected.seed) {
        *problem = "it is the run of seed " + quoteValue(found.seed) + ", copied here";
        return RUN_DAMAGED;
    }
    if (found.experiment != expected.experiment) {
        *problem = "it is a run of another experiment (other ticks, every, record_people, parameters or "
                   "interventions), copied here";
        return RUN_DAMAGED;
    }
    // Only the tables this experiment writes per run are checked. Extra files in the folder, or
    // extra entries in the manifest, do not make a run damaged.
    for (TableId t : runTables(experiment)) {
        std::string file = tableSchema(t).file;
        if (lstat((folder + "/" + file).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            *problem = shownName(file) + " is a symbolic link, not the run's own file";
            return RUN_DAMAGED;
        }
        const ManifestEntry *entry = findEntry(entries, file);
        if (entry == NULL) {
            *problem = shownName(file) + " is not in its manifest";
            return RUN_DAMAGED;
        }
        *problem = compareWithEntry(folder + "/" + file, file, *entry);
        if (!problem->empty()) {
            return RUN_DAMAGED;
        }
    }
    return RUN_FINISHED;
}

bool runPresent(const std::string &dir, const std::string &condition, unsigned seed)
{
    // Checks only that the folder exists, without reading its manifest; checkRun decides whether
    // the run is finished.
    return isDirectory(runDirectory(dir, condition, seed));
}

std::string damagedRunMessage(const std::string &dir, const std::string &condition, unsigned seed,
                              const std::string &problem)
{
    return "damaged run in " + shownName(dir) + ": condition " + quoteValue(condition) + ", seed " + std::to_string(seed) + ": " +
           problem + "; --redo-damaged runs it again";
}

static std::string temporaryRunDirectory(const std::string &dir, const std::string &condition, unsigned seed)
{
    return atomicTemporaryPath(runDirectory(dir, condition, seed));
}

bool saveRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
             const RunOutput &output, std::string *message)
{
    std::string temporary = temporaryRunDirectory(dir, condition, seed);
    std::error_code ignored;
    // A temporary left by an earlier attempt is removed first, so a failing mkdir reports a real
    // error.
    fs::remove_all(temporary, ignored);
    if (mkdir(temporary.c_str(), 0777) != 0) {
        *message = "cannot write " + shownName(temporary) + ": " + errnoText();
        return false;
    }
    std::vector<ManifestEntry> entries;
    for (TableId t : runTables(experiment)) {
        std::string file = tableSchema(t).file;
        std::string path = temporary + "/" + file;
        // Tables are written without fsync, and each manifest entry is computed from the in-memory
        // text rather than by reading the file back.
        if (!writeFile(path, output.tables[t], false)) {
            *message = "cannot write " + shownName(path) + ": " + errnoText();
            fs::remove_all(temporary, ignored);
            return false;
        }
        entries.push_back(entryFor(file, output.tables[t]));
    }
    std::string path = temporary + "/" + MANIFEST;
    if (!writeFile(path, manifestText(entries, bindingText(bindingFor(experiment, condition, seed))), false)) {
        *message = "cannot write " + shownName(path) + ": " + errnoText();
        fs::remove_all(temporary, ignored);
        return false;
    }
    std::string folder = runDirectory(dir, condition, seed);
    // The rename publishes the run only after all its tables and its manifest exist. On failure
    // the temporary is removed and the message carries rename's errno.
    if (rename(temporary.c_str(), folder.c_str()) != 0) {
        *message = "cannot write " + shownName(folder) + ": " + errnoText();
        fs::remove_all(temporary, ignored);
        return false;
    }
    return true;
}

// The streaming counterpart of saveRun: one open file and one running digest per table, indexed by
// TableId, of which only the slots in `tables` are used. `error` keeps the first write failure.
struct RunWriter {
    std::string binding;
    std::string temporary;
    std::string folder;
    std::vector<TableId> tables;
    FILE *files[TABLE_COUNT];
    Digest digests[TABLE_COUNT];
    std::string error;
};

static void closeRunFiles(RunWriter *w)
{
    for (TableId t : w->tables) {
        if (w->files[t] != NULL) {
            fclose(w->files[t]);
            w->files[t] = NULL;
        }
    }
}

// Closes any open files, deletes the temporary folder and frees the writer; a NULL writer is
// accepted.
void abandonRunWriter(RunWriter *w)
{
    if (w == NULL) {
        return;
    }
    closeRunFiles(w);
    std::error_code ignored;
    fs::remove_all(w->temporary, ignored);
    delete w;
}

RunWriter *openRunWriter(const std::string &dir, const Experiment &experiment, const std::string &condition,
                         unsigned seed, std::string *message)
{
    // Allocated with new. The caller owns it until finishRunWriter or abandonRunWriter, each of
    // which deletes it.
    RunWriter *w = new RunWriter();
    w->binding = bindingText(bindingFor(experiment, condition, seed));
    w->temporary = temporaryRunDirectory(dir, condition, seed);
    w->folder = runDirectory(dir, condition, seed);
    w->tables = runTables(experiment);
    // All slots are cleared first, so that when an fopen fails part-way, closeRunFiles skips the
    // tables whose file was never opened.
    for (FILE *&f : w->files) {
        f = NULL;
    }
    std::error_code ignored;
    fs::remove_all(w->temporary, ignored);
    if (mkdir(w->temporary.c_str(), 0777) != 0) {
        *message = "cannot write " + shownName(w->temporary) + ": " + errnoText();
        delete w;
        return NULL;
    }
    for (TableId t : w->tables) {
        std::string path = w->temporary + "/" + tableSchema(t).file;
        w->files[t] = fopen(path.c_str(), "wb");
        if (w->files[t] == NULL) {
            *message = "cannot write " + shownName(path) + ": " + errnoText();
            abandonRunWriter(w);
            return NULL;
        }
    }
    return w;
}

bool writeRunRows(RunWriter *w, RunOutput *output)
{
    for (TableId t : w->tables) {
        std::string &rows = output->tables[t];
        // After the first write error no more bytes are written, but the digests still advance and
        // the buffers are still emptied, so memory stays bounded. The return reports whether any
        // error has happened so far.
        if (w->error.empty() && fwrite(rows.data(), 1, rows.size(), w->files[t]) != rows.size()) {
            w->error = "cannot write " + shownName(w->temporary + "/" + tableSchema(t).file) + ": " + errnoText();
        }
        w->digests[t].add(rows.data(), rows.size());
        rows.clear();
    }
    return w->error.empty();
}

std::string runWriterError(const RunWriter *w)
{
    return w->error;
}

bool spillToRunWriter(RunOutput *output, void *writer)
{
    // Adapter with a void* writer, for code that spills rows while a run is still going.
    return writeRunRows((RunWriter *)writer, output);
}

bool finishRunWriter(RunWriter *w, RunOutput *output, std::string *message)
{
    // The last buffered rows go through the same path. Every file is then flushed and closed even
    // after an error, and the first error kept in w->error is the one the caller gets.
    bool ok = writeRunRows(w, output);
    std::vector<ManifestEntry> entries;
    for (TableId t : w->tables) {
        std::string file = tableSchema(t).file;
        FILE *f = w->files[t];
        w->files[t] = NULL;
        bool closed = fflush(f) == 0;
        closed = fclose(f) == 0 && closed;
        if (ok && !closed) {
            w->error = "cannot write " + shownName(w->temporary + "/" + file) + ": " + errnoText();
            ok = false;
        }
        // Manifest entries come from the streaming digests, so no file is read back.
        entries.push_back(ManifestEntry{file, w->digests[t].bytes, w->digests[t].rows, w->digests[t].hex()});
    }
    std::string path = w->temporary + "/" + MANIFEST;
    if (ok && !writeFile(path, manifestText(entries, w->binding), false)) {
        w->error = "cannot write " + shownName(path) + ": " + errnoText();
        ok = false;
    }
    if (ok && rename(w->temporary.c_str(), w->folder.c_str()) != 0) {
        w->error = "cannot write " + shownName(w->folder) + ": " + errnoText();
        ok = false;
    }
    // On success the writer is deleted here; on failure abandonRunWriter deletes it along with the
    // temporary folder. Either way the pointer is invalid after return.
    if (!ok) {
        *message = w->error;
        abandonRunWriter(w);
        return false;
    }
    delete w;
    return true;
}

// One file by read and write, so a full disk says so in errno's words.
static bool copyFile(const std::string &from, const std::string &to)
{
    // Each chunk is written in a loop until it is all out, retrying on EINTR; a zero-length or
    // failed write ends the copy.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = out >= 0;
    static char buffer[1 << 16];
    ssize_t n = 0;
    while (ok && (n = read(in, buffer, sizeof buffer)) > 0) {
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, (size_t)(n - done));
            ok = w > 0 || (w < 0 && errno == EINTR);
            done += w > 0 ? w : 0;
        }
    }
    // The copy succeeds only if the read loop ended at end of file (n == 0); a read returning -1
    // fails it. The first failure's errno survives the closes, unless closing the output fails
    // after an otherwise good copy.
    ok = ok && n == 0;
    int saved = errno;
    close(in);
    if (out >= 0 && close(out) != 0 && ok) {
        saved = errno;
        ok = false;
    }
    errno = saved;
    return ok;
}

bool copyRun(const std::string &from, const std::string &dir, const std::string &condition, unsigned seed,
             std::string *message)
{
    std::string temporary = temporaryRunDirectory(dir, condition, seed);
    std::string source = runDirectory(from, condition, seed);
    std::string folder = runDirectory(dir, condition, seed);
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    bool ok = mkdir(temporary.c_str(), 0777) == 0;
    std::error_code listing;
    // Only the source folder's top-level entries are copied, into a temporary that is then renamed
    // to the run's name. A listing error is turned into errno for the message.
    for (fs::directory_iterator i(source, listing), end; ok && !listing && i != end; i.increment(listing)) {
        ok = copyFile(i->path().string(), temporary + "/" + i->path().filename().string());
    }
    if (ok && listing) {
        errno = listing.value();
        ok = false;
    }
    if (!ok || rename(temporary.c_str(), folder.c_str()) != 0) {
        *message = "cannot copy " + shownName(source) + " to " + shownName(folder) + ": " + errnoText();
        fs::remove_all(temporary, ignored);
        return false;
    }
    return true;
}

void removeRun(const std::string &dir, const std::string &condition, unsigned seed)
{
    std::error_code ignored;
    fs::remove_all(runDirectory(dir, condition, seed), ignored);
}

void removeUnfinishedRuns(const std::string &dir, const Experiment &experiment)
{
    std::error_code error;
    // What killed commands left beside the tables and the folder's own files.
    removeDeadTemporaries(dir);
    removeDeadTemporaries(dir + "/runs");
    for (const Condition &c : experiment.conditions) {
        std::string folder = dir + "/runs/" + c.name;
        removeDeadTemporaries(folder);
        std::vector<fs::path> stale;
        for (fs::directory_iterator i(folder, error), end; !error && i != end; i.increment(error)) {
            // Entries whose name gives a nonzero temporaryOwner are collected first and removed
            // after the listing ends, so no removal happens while the iterator walks the folder.
            if (temporaryOwner(i->path().filename().string()) != 0) {
                stale.push_back(i->path());
            }
        }
        for (const fs::path &p : stale) {
            fs::remove_all(p, error);
        }
    }
}

// ---- the folder as a whole ----

static std::string busyMessage(const std::string &dir, const std::string &holder)
{
    return shownName(dir) + " is in use by quorvel-lab process " + holder + " (" + shownName(dir + "/runs/lock") +
           "): wait for it to end or stop it";
}

static std::string lockHolder(int fd)
{
    // The lock file holds the holder's pid and a newline. At most 31 bytes are read from offset 0,
    // and the text before the first newline is returned, or "?" when nothing could be read.
    char buffer[32] = {0};
    ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? std::string(buffer, strcspn(buffer, "\n")) : "?";
}

static std::string lockedHere;  // the folder this process holds the lock of
static int lockedFd = -1;      // and the lock's file

bool folderInUse(const std::string &dir, std::string *message)
{
    // A folder this process has locked is never reported busy, because its own exclusive lock
    // would make the probe fail.
    if (!lockedHere.empty() && dir == lockedHere) {
        return false;
    }
    int fd = open((dir + "/runs/lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No lock file means no holder.
        return false;
    }
    // A non-blocking shared lock fails with EWOULDBLOCK only while another descriptor holds the
    // exclusive lock; any other failure is not counted as busy.
    bool busy = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (busy) {
        *message = busyMessage(dir, lockHolder(fd));
    }
    close(fd);  // a shared lock of ours goes with it
    return busy;
}

bool lockResults(const std::string &dir, LabError *error)
{
    std::error_code ignored;
    // What this call makes it removes again when it fails.
    bool madeDir = !isDirectory(dir);
    bool madeRuns = !isDirectory(dir + "/runs");
    fs::create_directories(dir + "/runs", ignored);
    std::string path = dir + "/runs/lock";
    auto undo = [&]() {
        int saved = errno;
        if (madeRuns) {
            unlink(path.c_str());
            rmdir((dir + "/runs").c_str());
        }
        if (madeDir) {
            rmdir(dir.c_str());
        }
        errno = saved;
    };
    // The lock file is opened read-write and created if needed. The flock belongs to this open
    // descriptor, so the lock lasts until lockedFd is closed.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        undo();
        *error = LabError{EXIT_FAILURE_LAB, "cannot write to output folder " + shownName(dir) + ": " + errnoText()};
        return false;
    }
    // On contention nothing is undone, because the folder and its lock file belong to the running
    // holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string holder = lockHolder(fd);
        close(fd);
        *error = LabError{EXIT_FAILURE_LAB, busyMessage(dir, holder)};
        return false;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // The pid is written only once the lock is held, so busyMessage shows the current owner.
    // Truncating first keeps a longer old pid from leaving digits behind, e.g. "99\n" over
    // "12345\n".
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != (ssize_t)pid.size()) {
        close(fd);
        undo();
        *error = LabError{EXIT_FAILURE_LAB, "cannot write " + shownName(path) + ": " + errnoText()};
        return false;
    }
    // Kept open, without close-on-exec's help needed: workers are forked, not executed.
    lockedHere = dir;
    lockedFd = fd;
    return true;
}

void releaseResultsLock()
{
    // Closing the descriptor drops the flock; calling this again without a lock does nothing.
    if (lockedFd >= 0) {
        close(lockedFd);
        lockedFd = -1;
        lockedHere.clear();
    }
}

// Every name a final file of ours may have, plain or compressed, whatever was chosen.
static std::vector<std::string> finalFiles()
{
    // Two names per table, plain and .gz, so a table written under the other compression choice is
    // still recognised as a possible file of ours.
    std::vector<std::string> files;
    for (int t = 0; t < TABLE_COUNT; t++) {
        files.push_back(tableSchema((TableId)t).file);
        files.push_back(files.back() + ".gz");
    }
    files.push_back("experiment.json");
    files.push_back(CODEBOOK_FILE);
    return files;
}

// A file of ours is one our manifest lists; anything else by these names is the user's.
static bool refuseForeignFiles(const std::string &dir, std::string *message)
{
    std::vector<ManifestEntry> entries;
    // A manifest that exists but does not parse is refused. With no manifest at all the entry list
    // is empty, so any existing file with a final name counts as foreign.
    bool haveManifest = readManifest(dir + "/" + MANIFEST, &entries);
    struct stat st;
    if (!haveManifest && stat((dir + "/" + MANIFEST).c_str(), &st) == 0) {
        *message = shownName(dir + "/" + MANIFEST) + " was not written by quorvel-lab: move it away or choose another --out";
        return false;
    }
    for (const std::string &file : finalFiles()) {
        // lstat, so a symbolic link by one of these names counts as present too.
        if (lstat((dir + "/" + file).c_str(), &st) == 0 && findEntry(entries, file) == NULL) {
            *message = shownName(dir + "/" + file) + " was not written by quorvel-lab: move it away or choose another --out";
            return false;
        }
    }
    return true;
}

static bool checkFolderContents(const std::string &dir, const Experiment &e, LabError *error);

bool checkResultsFolder(const std::string &dir, const Experiment &e, LabError *error)
{
    // A folder another process is filling looks half-made: say it is busy, not foreign.
    std::string busy;
    if (folderInUse(dir, &busy)) {
        *error = LabError{EXIT_FAILURE_LAB, busy};
        return false;
    }
    if (checkFolderContents(dir, e, error)) {
        return true;
    }
    // Asked again after a content failure, because the folder may have been locked in the
    // meantime; a busy report then replaces the content error.
    if (folderInUse(dir, &busy)) {
        *error = LabError{EXIT_FAILURE_LAB, busy};
    }
    return false;
}

static bool checkFolderContents(const std::string &dir, const Experiment &e, LabError *error)
{
    std::string runs = dir + "/runs";
    // Checked here, before anything is made: the system's limit on one name.
    for (const Condition &c : e.conditions) {
        if (c.name.size() > 255) {
            *error = LabError{EXIT_USAGE, "condition " + quoteValue(c.name) +
                                              " is a longer name than a folder may have (255 bytes): shorten it"};
            return false;
        }
    }
    std::string pruned;
    // A prune marker in runs/ refuses every further use of the folder.
    if (readWholeFile(runs + "/" + PRUNED_FILE, &pruned)) {
        *error = LabError{EXIT_FAILURE_LAB, shownName(dir) + "'s runs were pruned (--prune-runs) once its tables were complete: "
                                                  "it cannot be resumed, grown or redone; run into a new folder"};
        return false;
    }
    std::string settings = settingsToToml(e);
    std::string recorded;
    std::string unread;
    std::error_code ec;
    // A settings.toml that exists but cannot be read within the limit is refused with
    // readBoundedFile's own message.
    bool haveSettings = readBoundedFile(runs + "/settings.toml", SMALL_FILE_LIMIT, &recorded, &unread);
    struct stat st;
    if (!haveSettings && lstat((runs + "/settings.toml").c_str(), &st) == 0) {
        *error = LabError{EXIT_FAILURE_LAB, unread + "; choose another --out or remove it"};
        return false;
    }
    if (haveSettings) {
        // The recorded settings must match the current settings TOML byte for byte.
        if (recorded != settings) {
            *error = LabError{EXIT_USAGE, shownName(dir) + " holds the runs of a different experiment (other ticks, every or "
                                               "record_people): choose another --out or remove it"};
            return false;
        }
    } else {
        // Only our own lock may be there already.
        for (fs::directory_iterator i(runs, ec), end; !ec && i != end; i.increment(ec)) {
            std::string name = i->path().filename().string();
            // Without settings.toml, runs/ must be absent or hold only the lock and entries
            // temporaryOwner recognises. A listing error just ends the check.
            if (name != "lock" && temporaryOwner(name) == 0) {
                *error = LabError{EXIT_USAGE, shownName(runs) + " was not made by this quorvel-lab: choose another --out or "
                                                   "remove it"};
                return false;
            }
        }
    }
    for (const Condition &c : e.conditions) {
        std::string text;
        // A condition folder without a condition.toml passes. One whose text differs is refused,
        // so a reused condition name must keep its parameters and interventions.
        if (readWholeFile(runs + "/" + c.name + "/condition.toml", &text) && text != conditionToToml(c)) {
            *error = LabError{EXIT_USAGE, shownName(dir) + " holds runs of condition " + quoteValue(c.name) +
                                              " with other parameters or interventions: rename the condition, "
                                              "choose another --out or remove it"};
            return false;
        }
    }
    std::string message;
    if (!refuseForeignFiles(dir, &message)) {
        *error = LabError{EXIT_USAGE, message};
        return false;
    }
    return true;
}

bool prepareResults(const std::string &dir, const Experiment &e, LabError *error)
{
    if (!checkResultsFolder(dir, e, error)) {
        return false;
    }
    std::string runs = dir + "/runs";
    std::string settings = settingsToToml(e);
    std::string recorded;
    std::error_code ec;
    // A folder this command starts is removed again should it refuse half-way.
    bool fresh = !readWholeFile(runs + "/settings.toml", &recorded);
    // On failure a folder this call started is removed: runs/ recursively, then dir, which rmdir
    // removes only if it is now empty.
    auto cannot = [&](const std::string &path) {
        *error = LabError{EXIT_FAILURE_LAB, "cannot write to output folder " + shownName(dir) + " (" + shownName(path) + "): " + errnoText()};
        if (fresh) {
            std::error_code ignored;
            fs::remove_all(runs, ignored);
            rmdir(dir.c_str());
        }
        return false;
    };
    // create_directories returns false both on error and when runs/ already exists; isDirectory
    // tells the two apart.
    if (!fs::create_directories(runs, ec) && !isDirectory(runs)) {
        errno = ec.value();
        return cannot(runs);
    }
    // After checkResultsFolder has passed, the recorded settings differ only when settings.toml
    // was absent, so an existing file is not rewritten.
    if (recorded != settings && !writeFileAtomically(runs + "/settings.toml", settings)) {
        return cannot(runs + "/settings.toml");
    }
    for (const Condition &c : e.conditions) {
        std::string folder = runs + "/" + c.name;
        std::string text;
        // EEXIST is accepted so existing condition folders are kept. An existing condition.toml is
        // never overwritten, since the check has already required it to match.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return cannot(folder);
        }
        if (!readWholeFile(folder + "/condition.toml", &text) &&
            !writeFileAtomically(folder + "/condition.toml", conditionToToml(c))) {
            return cannot(folder + "/condition.toml");
        }
    }
    // plan.toml is written on every call, so it always holds the latest experiment.
    if (!writeFileAtomically(runs + "/plan.toml", experimentToToml(e))) {
        return cannot(runs + "/plan.toml");
    }
    return true;
}

// Checks, as the bytes go by, that every line begins with the run's own
// condition and seed: the tables hold the runs they say they hold.
struct RowPrefixCheck {
    // State that carries across chunks: matched counts the prefix bytes seen on the current line,
    // and inPrefix says whether that line's prefix is still being compared.
    std::string prefix;
    size_t matched = 0;
    bool inPrefix = true;
    bool ok = true;
    long long rows = 0;

    void add(const char *p, size_t n)
    {
        while (n > 0 && ok) {
            if (inPrefix) {
                // A chunk may end mid-prefix, so k takes only what this chunk has; e.g. with
                // prefix "a,7," a chunk ending in "a," compares 2 bytes and the next chunk
                // compares "7,".
                size_t k = std::min(n, prefix.size() - matched);
                if (memcmp(p, prefix.data() + matched, k) != 0) {
                    ok = false;
                    return;
                }
                matched += k;
                p += k;
                n -= k;
                inPrefix = matched < prefix.size();
            } else {
                // Past the prefix, the check skips to the newline; if this chunk holds no newline,
                // the next chunk continues the same line.
                const char *newline = (const char *)memchr(p, '\n', n);
                if (newline == NULL) {
                    return;
                }
                n -= (size_t)(newline + 1 - p);
                p = newline + 1;
                inPrefix = true;
                matched = 0;
                rows++;
            }
        }
    }
    // Complete only when every line matched and the data ended right after a newline, so a partial
    // prefix or a cut-off last line fails. An empty file is complete with zero rows.
    bool complete() const { return ok && inPrefix && matched == 0; }
};

// Streams one table from the runs into `out`, checking each run's file
// against its manifest and its rows against the run on the way. `seeds`
// gets, per condition, the seeds that have rows.
static bool assembleTable(const std::string &dir, const Experiment &e, const std::vector<int> &runs, TableId t,
                          AtomicFile *out, Digest *whole, std::vector<int> *seeds, std::string *message)
{
    // The header is hashed and written once, before any run's bytes; the row check requires every
    // line of a run file to start with its prefix, so run files hold rows only.
    std::string header = tableHeader(t);
    whole->add(header.data(), header.size());
    atomicWrite(out, header.data(), header.size());
    std::string file = tableSchema(t).file;
    static char buffer[1 << 16];
    seeds->assign(e.conditions.size(), 0);
    for (int run : runs) {
        // Run indexes are condition-major: run = condition × seed count + seed index. E.g. with 5
        // seeds, run 12 is condition 2, seed index 2.
        size_t condition = (size_t)run / e.seeds.size();
        const Condition &c = e.conditions[condition];
        unsigned seed = e.seeds[(size_t)run % e.seeds.size()];
        std::string folder = runDirectory(dir, c.name, seed);
        std::vector<ManifestEntry> entries;
        const ManifestEntry *expected = NULL;
        if (readManifest(folder + "/" + MANIFEST, &entries)) {
            expected = findEntry(entries, file);
        }
        FILE *in = fopen((folder + "/" + file).c_str(), "rb");
        // A missing or unreadable manifest and a missing entry are both reported as "not in its
        // manifest".
        if (expected == NULL || in == NULL) {
            *message = damagedRunMessage(dir, c.name, seed, expected == NULL ? shownName(file) + " is not in its manifest"
                                                                              : shownName(file) + " is missing");
            if (in != NULL) {
                fclose(in);
            }
            return false;
        }
        Digest part;
        RowPrefixCheck rows;
        appendText(&rows.prefix, c.name);
        rows.prefix += "," + std::to_string(seed) + ",";
        size_t n;
        // Each chunk goes to the run's own digest, the table's whole digest, the row check and the
        // output in one pass, so no file is read twice.
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
            part.add(buffer, n);
            whole->add(buffer, n);
            rows.add(buffer, n);
            atomicWrite(out, buffer, n);
        }
        fclose(in);
        // The run's file is judged only after its bytes have gone to the output. A mismatch fails
        // the whole table, and the caller abandons the output.
        if (part.bytes != expected->bytes || part.rows != expected->rows || part.hex() != expected->sha256) {
            *message = damagedRunMessage(dir, c.name, seed, shownName(file) + " does not match its manifest");
            return false;
        }
        // Per condition, a seed counts once its file has at least one row; a run with an empty
        // file adds nothing.
        if (!rows.complete()) {
            *message = damagedRunMessage(dir, c.name, seed, shownName(file) + " holds rows of another condition or seed");
            return false;
        }
        (*seeds)[condition] += rows.rows > 0;
    }
    return true;
}

static std::string conditionsTable(const Experiment &e)
{
    std::string s = tableHeader(TABLE_CONDITIONS);
    // A sweep adds each point's [[condition]] and swept values, so no one parses compound names.
    bool swept = !e.conditions.empty() && !e.conditions[0].sweep.empty();
    // Only the first condition decides whether there is a sweep. Its sweep keys become extra
    // header columns, in its order, after a base column.
    if (swept) {
        s.pop_back();
        s += ",base";
        for (const auto &[key, value] : e.conditions[0].sweep) {
            s += "," + key;
        }
        s += '\n';
    }
    for (const Condition &c : e.conditions) {
        std::string name;
        appendText(&name, c.name);
        std::string interventions = interventionsText(c.interventions);
        RowValues v;
        v.condition = &name;
        v.parameters = &c.parameters;
        v.interventions = &interventions;
        appendRow(&s, TABLE_CONDITIONS, v);
        // appendRow ends the row with a newline, which is removed so the base and swept values can
        // be added, then put back.
        if (swept) {
            s.pop_back();
            s += ',';
            appendText(&s, c.base);
            for (const auto &[key, value] : c.sweep) {
                s += ',' + value;
            }
            s += '\n';
        }
    }
    return s;
}

// experiment.json closes with what the tables hold, counted from their rows,
// and where their columns are explained.
static std::string withTableCounts(const std::string &json, const Experiment &e, const std::vector<int> &seeds)
{
    // E.g. conditions a and b with 10 and 8 seeds in the tables give "a": 10, "b": 8; an empty
    // seeds list gives {}.
    std::string counts;
    for (size_t c = 0; c < e.conditions.size() && !seeds.empty(); c++) {
        counts += (c ? ", " : "") + ("\"" + e.conditions[c].name + "\": ") + std::to_string(seeds[c]);
    }
    // Rewrites the final closing brace: whitespace before it is dropped, and a comma is added
    // unless the object was empty. E.g. "{\n}" becomes "{" followed by the two new fields. JSON
    // without any brace is returned unchanged.
    size_t end = json.rfind('}');
    if (end == std::string::npos) {
        return json;
    }
    size_t last = json.find_last_not_of(" \n", end - 1);
    std::string comma = last != std::string::npos && json[last] == '{' ? "" : ",";
    return json.substr(0, last + 1) + comma + "\n  \"seeds_in_tables\": {" + counts + "},\n  \"codebook\": \"" +
           CODEBOOK_FILE + "\"\n}\n";
}

// The files of one writeFinalTables: each written beside its name, placed
// together once the manifest that lists them is.
struct FinalFiles {
    // Holds a reference to dir and the caller's message pointer, so it lives only within
    // writeFinalTables. `files` lists every opened AtomicFile in order, and `entries` lists the
    // manifest lines.
    const std::string &dir;
    std::string *message;
    std::vector<AtomicFile *> files;
    std::vector<ManifestEntry> entries;
};

static AtomicFile *openFinal(FinalFiles *w, const std::string &file, bool gzip)
{
    AtomicFile *f = atomicOpen(w->dir + "/" + file, gzip, w->message);
    if (f != NULL) {
        w->files.push_back(f);
    }
    return f;
}

// Nothing of this command's files is left; false, for the caller to return.
static bool abandonFinal(FinalFiles *w)
{
    // Abandons every file still listed; placeFinal removes the already placed ones from the list
    // before calling this.
    for (AtomicFile *f : w->files) {
        atomicAbandon(f);
    }
    return false;
}

static bool writeWholeFinal(FinalFiles *w, const std::string &file, const std::string &text)
{
    AtomicFile *f = openFinal(w, file, false);
    if (f == NULL) {
        return false;
    }
    atomicWrite(f, text.data(), text.size());
    // The entry is computed from the in-memory text, which is exactly what was written
    // uncompressed.
    w->entries.push_back(entryFor(file, text));
    return atomicFinish(f, w->message);
}

// One final table, with its manifest entry; `seeds` gets the seeds in its
// rows per condition when it has none yet.
static bool writeFinalTable(FinalFiles *w, const Experiment &e, const std::vector<int> &runs, TableId t,
                            std::vector<int> *seeds)
{
    std::string file = finalTableFile(e, t);
    AtomicFile *f = openFinal(w, file, e.gzip);
    if (f == NULL) {
        return false;
    }
    Digest digest;
    std::vector<int> tableSeeds;
    // The conditions table is built from the experiment, not from the runs, and leaves tableSeeds
    // empty.
    if (t == TABLE_CONDITIONS) {
        std::string text = conditionsTable(e);
        digest.add(text.data(), text.size());
        atomicWrite(f, text.data(), text.size());
    } else if (!assembleTable(w->dir, e, runs, t, f, &digest, &tableSeeds, w->message)) {
        return false;
    }
    // seeds takes the list of the first table that gives one and is kept after that.
    if (seeds->empty()) {
        *seeds = tableSeeds;
    }
    if (!atomicFinish(f, w->message)) {
        return false;
    }
    ManifestEntry entry{file, digest.bytes, digest.rows, digest.hex()};
    // A compressed table is checked by its own bytes; its rows are the table's.
    std::string written = atomicTemporaryPath(w->dir + "/" + file);
    // For gzip the bytes and sum are read back from the written temporary, since the digest saw
    // the uncompressed text.
    if (e.gzip && !hashFile(written, &entry)) {
        *w->message = "cannot read back " + shownName(written) + ": " + errnoText();
        return false;
    }
    // hashFile set rows to the compressed file's newline count; the table's own row count is put
    // back here.
    entry.rows = digest.rows;
    w->entries.push_back(entry);
    return true;
}

// Old tables out, the manifest in, then every file under its name.
static bool placeFinal(FinalFiles *w, const std::vector<ManifestEntry> &previous)
{
    // Tables of ours that this command no longer writes (another choice of
    // tables or compression) go first: a stop half-way fails verification.
    for (const ManifestEntry &old : previous) {
        if (findEntry(w->entries, old.file) == NULL) {
            unlink((w->dir + "/" + old.file).c_str());
        }
    }
    // The manifest next: should the renames stop half-way, the mix fails
    // verification, and the names stay ours for the next attempt.
    if (!writeAtomically(w->dir + "/" + MANIFEST, manifestText(w->entries), w->message)) {
        return abandonFinal(w);
    }
    for (size_t i = 0; i < w->files.size(); i++) {
        AtomicFile *f = w->files[i];
        w->files[i] = NULL;
        // Files up to and including the one that failed are dropped from the list, so abandonFinal
        // only touches files not yet placed.
        if (!atomicPlace(f, w->message)) {
            w->files.erase(w->files.begin(), w->files.begin() + (long)i + 1);
            return abandonFinal(w);
        }
    }
    syncFolder(w->dir);
    return true;
}

bool writeFinalTables(const std::string &dir, const Experiment &e, const std::vector<int> &runs,
                      const std::string &experimentJson, std::string *message)
{
    if (!refuseForeignFiles(dir, message)) {
        return false;
    }
    std::vector<ManifestEntry> previous;
    // The old manifest's list, empty when there is none, tells placeFinal which old tables to
    // delete.
    readManifest(dir + "/" + MANIFEST, &previous);
    FinalFiles w{dir, message, {}, {}};
    std::vector<int> seeds;
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (writesTable(e, t) && !writeFinalTable(&w, e, runs, (TableId)t, &seeds)) {
            return abandonFinal(&w);
        }
    }
    // The codebook and experiment.json come after the tables because withTableCounts needs the
    // seed counts the tables produced.
    if (!writeWholeFinal(&w, CODEBOOK_FILE, codebookText(e)) ||
        !writeWholeFinal(&w, "experiment.json", withTableCounts(experimentJson, e, seeds))) {
        return abandonFinal(&w);
    }
    return placeFinal(&w, previous);
}

bool verifyResults(const std::string &dir, std::string *message)
{
    std::vector<ManifestEntry> entries;
    struct stat st;
    // Without a readable manifest, the message tells apart a damaged manifest, tables without a
    // manifest (judged by bubbles.csv alone) and a folder with no results.
    if (!readManifest(dir + "/" + MANIFEST, &entries)) {
        if (stat((dir + "/" + MANIFEST).c_str(), &st) == 0) {
            *message = shownName(dir + "/" + MANIFEST) + " is damaged: run the experiment again into " + shownName(dir);
        } else if (stat((dir + "/bubbles.csv").c_str(), &st) == 0) {
            *message = shownName(dir) + " has tables but no " + MANIFEST +
                       " (unfinished, or from an older quorvel-lab): run the experiment again, into a new folder if it is an "
                       "older one";
        } else {
            *message = shownName(dir) + " holds no finished quorvel-lab tables: run an experiment into it first";
        }
        return false;
    }
    // Every listed file is checked, stopping at the first problem; files the manifest does not
    // list are not looked at.
    for (const ManifestEntry &entry : entries) {
        std::string problem = compareWithEntry(dir + "/" + entry.file, entry.file, entry);

        if (!problem.empty()) {
            *message = "damaged table in " + shownName(dir) + ": " + problem +
                       "; the same run command again writes the tables anew from the runs";
            return false;
        }
    }
    return true;
}

bool appendInvocation(const std::string &dir, const std::string &json)
{
    // Append mode, so each call adds one line at the end. readInvocations treats each
    // newline-terminated line as one item, so the JSON must contain no newline.
    FILE *f = fopen((dir + "/runs/invocations.jsonl").c_str(), "ab");
    if (f == NULL) {
        return false;
    }
    bool ok = fprintf(f, "%s\n", json.c_str()) > 0;
    return fclose(f) == 0 && ok;
}

// The newest INVOCATIONS_LIMIT bytes of a longer history, whole lines only,
// and how many lines came before them.
static bool readNewestInvocations(const std::string &path, std::string *text, long long *earlier)
{
    *earlier = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Returns false, leaving the caller to read the whole file, when the file cannot be opened, is
    // not a regular file, or is no longer than INVOCATIONS_LIMIT.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= INVOCATIONS_LIMIT) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    off_t from = st.st_size - INVOCATIONS_LIMIT;
    std::vector<char> buffer(1 << 16);
    char last = '\n';
    // Newlines before the newest part are counted chunk by chunk, and `last` remembers the byte
    // just before it. E.g. if that byte is 'x', the newest text up to and including its first
    // newline is dropped and that line is counted in earlier.
    for (off_t at = 0; at < from;) {
        ssize_t n = pread(fd, buffer.data(), (size_t)std::min<off_t>((off_t)buffer.size(), from - at), at);
        if (n <= 0) {
            break;
        }
        *earlier += std::count(buffer.begin(), buffer.begin() + n, '\n');
        last = buffer[(size_t)n - 1];
        at += n;
    }
    text->resize(INVOCATIONS_LIMIT);
    ssize_t n = pread(fd, text->data(), INVOCATIONS_LIMIT, from);
    close(fd);
    text->resize(n > 0 ? (size_t)n : 0);
    // A line begun before the newest part is counted, not listed.
    if (last != '\n') {
        size_t cut = text->find('\n');
        text->erase(0, cut == std::string::npos ? text->size() : cut + 1);
        *earlier += 1;
    }
    return true;
}

std::string readInvocations(const std::string &dir)
{
    std::string path = dir + "/runs/invocations.jsonl";
    std::string text;
    std::string unread;
    std::string items;
    long long earlier = 0;
    // A history too long to list: its newest lines, and a count of the rest.
    if (readNewestInvocations(path, &text, &earlier)) {
        items = "    {\"earlier_invocations\": " + std::to_string(earlier) +
                ", \"note\": \"invocations.jsonl is over 16 MB: its oldest lines are counted here, not listed\"}";
    } else {
        // A short history is read whole; a read failure leaves text empty and so gives no items.
        readBoundedFile(path, INVOCATIONS_LIMIT, &text, &unread);
    }
    size_t pos = 0;
    // Items are joined with commas and indented for insertion into a JSON array, and the count
    // item, when present, comes first.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            break;  // a line cut short by a crash
        }
        items += (items.empty() ? "    " : ",\n    ") + text.substr(pos, end - pos);
        pos = end + 1;
    }
    return items;
}

bool pruneRuns(const std::string &dir, const Experiment &e, std::string *message)
{
    // Pruning goes ahead only when the final tables match their manifest, because after it the
    // runs can no longer rebuild them.
    if (!verifyResults(dir, message)) {
        return false;
    }
    // The marker first: a prune stopped half-way still says the runs are gone.
    if (!writeAtomically(dir + "/runs/" + PRUNED_FILE, experimentToToml(e), message)) {
        return false;
    }
    std::error_code ignored;
    // Only the condition folders are removed; settings.toml, plan.toml, the lock and the marker
    // stay in runs/.
    for (const Condition &c : e.conditions) {
        fs::remove_all(dir + "/runs/" + c.name, ignored);
    }
    return true;
}
