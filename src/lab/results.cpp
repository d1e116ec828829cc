#include "lab/results.h"

#include "lab/tables.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

static const char *const MANIFEST = "manifest.tsv";
static const char *const MANIFEST_HEADER = "file\tbytes\trows\tsha256\n";

static std::string errnoText()
{
    return strerror(errno);
}

bool readWholeFile(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        return false;
    }
    text->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        text->append(buffer, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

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
    std::string temporary = path + ".tmp-" + std::to_string(getpid());
    if (!writeFile(temporary, text, true) || rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

static void syncDirectory(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

static bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- checksums and manifests ----

struct Digest {
    EVP_MD_CTX *context;
    long long bytes;
    long long rows;

    Digest() : context(EVP_MD_CTX_new()), bytes(0), rows(0) { EVP_DigestInit_ex(context, EVP_sha256(), NULL); }
    ~Digest() { EVP_MD_CTX_free(context); }
    void add(const char *data, size_t n)
    {
        EVP_DigestUpdate(context, data, n);
        bytes += (long long)n;
        for (const char *p = data; (p = (const char *)memchr(p, '\n', (size_t)(data + n - p))) != NULL; p++) {
            rows++;
        }
    }
    std::string hex()
    {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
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

static std::string manifestText(const std::vector<ManifestEntry> &entries)
{
    std::string s = MANIFEST_HEADER;
    for (const ManifestEntry &e : entries) {
        s += e.file + "\t" + std::to_string(e.bytes) + "\t" + std::to_string(e.rows) + "\t" + e.sha256 + "\n";
    }
    return s;
}

static bool readManifest(const std::string &path, std::vector<ManifestEntry> *entries)
{
    std::string text;
    if (!readWholeFile(path, &text) || text.compare(0, strlen(MANIFEST_HEADER), MANIFEST_HEADER) != 0) {
        return false;
    }
    entries->clear();
    size_t pos = strlen(MANIFEST_HEADER);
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
    ManifestEntry found{};
    if (!hashFile(path, &found)) {
        return file + " is missing or unreadable (" + errnoText() + ")";
    }
    if (found.bytes != expected.bytes) {
        return file + " is " + std::to_string(found.bytes) + " bytes, its manifest says " +
               std::to_string(expected.bytes);
    }
    if (found.rows != expected.rows) {
        return file + " has " + std::to_string(found.rows) + " lines, its manifest says " +
               std::to_string(expected.rows);
    }
    if (found.sha256 != expected.sha256) {
        return file + " does not match its checksum in the manifest";
    }
    return "";
}

// ---- run folders ----

static std::vector<TableId> runTables(const Experiment &e)
{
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
    return dir + "/runs/" + condition + "/" + std::to_string(seed);
}

RunState checkRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
                  std::string *problem)
{
    std::string folder = runDirectory(dir, condition, seed);
    if (!isDirectory(folder)) {
        return RUN_MISSING;
    }
    std::vector<ManifestEntry> entries;
    if (!readManifest(folder + "/" + MANIFEST, &entries)) {
        *problem = std::string(MANIFEST) + " is missing or unreadable";
        return RUN_DAMAGED;
    }
    for (TableId t : runTables(experiment)) {
        std::string file = tableSchema(t).file;
        const ManifestEntry *entry = findEntry(entries, file);
        if (entry == NULL) {
            *problem = file + " is not in its manifest";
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
    return isDirectory(runDirectory(dir, condition, seed));
}

std::string damagedRunMessage(const std::string &dir, const std::string &condition, unsigned seed,
                              const std::string &problem)
{
    return "damaged run in " + dir + ": condition " + condition + ", seed " + std::to_string(seed) + ": " + problem +
           "; --redo-damaged runs it again";
}

static std::string temporaryRunDirectory(const std::string &dir, const std::string &condition, unsigned seed)
{
    return dir + "/runs/" + condition + "/.tmp-" + std::to_string(seed) + "-" + std::to_string(getpid());
}

bool saveRun(const std::string &dir, const Experiment &experiment, const std::string &condition, unsigned seed,
             const RunOutput &output, std::string *message)
{
    std::string temporary = temporaryRunDirectory(dir, condition, seed);
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    if (mkdir(temporary.c_str(), 0777) != 0) {
        *message = "cannot write " + temporary + ": " + errnoText();
        return false;
    }
    std::vector<ManifestEntry> entries;
    for (TableId t : runTables(experiment)) {
        std::string file = tableSchema(t).file;
        std::string path = temporary + "/" + file;
        if (!writeFile(path, output.tables[t], false)) {
            *message = "cannot write " + path + ": " + errnoText();
            fs::remove_all(temporary, ignored);
            return false;
        }
        entries.push_back(entryFor(file, output.tables[t]));
    }
    std::string path = temporary + "/" + MANIFEST;
    if (!writeFile(path, manifestText(entries), false)) {
        *message = "cannot write " + path + ": " + errnoText();
        fs::remove_all(temporary, ignored);
        return false;
    }
    std::string folder = runDirectory(dir, condition, seed);
    if (rename(temporary.c_str(), folder.c_str()) != 0) {
        *message = "cannot write " + folder + ": " + errnoText();
        fs::remove_all(temporary, ignored);
        return false;
    }
    return true;
}

struct RunWriter {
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
    RunWriter *w = new RunWriter();
    w->temporary = temporaryRunDirectory(dir, condition, seed);
    w->folder = runDirectory(dir, condition, seed);
    w->tables = runTables(experiment);
    for (FILE *&f : w->files) {
        f = NULL;
    }
    std::error_code ignored;
    fs::remove_all(w->temporary, ignored);
    if (mkdir(w->temporary.c_str(), 0777) != 0) {
        *message = "cannot write " + w->temporary + ": " + errnoText();
        delete w;
        return NULL;
    }
    for (TableId t : w->tables) {
        std::string path = w->temporary + "/" + tableSchema(t).file;
        w->files[t] = fopen(path.c_str(), "wb");
        if (w->files[t] == NULL) {
            *message = "cannot write " + path + ": " + errnoText();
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
        if (w->error.empty() && fwrite(rows.data(), 1, rows.size(), w->files[t]) != rows.size()) {
            w->error = "cannot write " + w->temporary + "/" + tableSchema(t).file + ": " + errnoText();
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
    return writeRunRows((RunWriter *)writer, output);
}

bool finishRunWriter(RunWriter *w, RunOutput *output, std::string *message)
{
    bool ok = writeRunRows(w, output);
    std::vector<ManifestEntry> entries;
    for (TableId t : w->tables) {
        std::string file = tableSchema(t).file;
        FILE *f = w->files[t];
        w->files[t] = NULL;
        bool closed = fflush(f) == 0;
        closed = fclose(f) == 0 && closed;
        if (ok && !closed) {
            w->error = "cannot write " + w->temporary + "/" + file + ": " + errnoText();
            ok = false;
        }
        entries.push_back(ManifestEntry{file, w->digests[t].bytes, w->digests[t].rows, w->digests[t].hex()});
    }
    std::string path = w->temporary + "/" + MANIFEST;
    if (ok && !writeFile(path, manifestText(entries), false)) {
        w->error = "cannot write " + path + ": " + errnoText();
        ok = false;
    }
    if (ok && rename(w->temporary.c_str(), w->folder.c_str()) != 0) {
        w->error = "cannot write " + w->folder + ": " + errnoText();
        ok = false;
    }
    if (!ok) {
        *message = w->error;
        abandonRunWriter(w);
        return false;
    }
    delete w;
    return true;
}

bool copyRun(const std::string &from, const std::string &dir, const std::string &condition, unsigned seed,
             std::string *message)
{
    std::string temporary = temporaryRunDirectory(dir, condition, seed);
    std::error_code error;
    fs::remove_all(temporary, error);
    fs::copy(runDirectory(from, condition, seed), temporary, fs::copy_options::recursive, error);
    std::string folder = runDirectory(dir, condition, seed);
    if (error || rename(temporary.c_str(), folder.c_str()) != 0) {
        *message = "cannot copy " + runDirectory(from, condition, seed) + " to " + folder + ": " +
                   (error ? error.message() : errnoText());
        fs::remove_all(temporary, error);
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
    for (const Condition &c : experiment.conditions) {
        std::string folder = dir + "/runs/" + c.name;
        std::vector<fs::path> stale;
        for (fs::directory_iterator i(folder, error), end; !error && i != end; i.increment(error)) {
            if (i->path().filename().string().rfind(".tmp-", 0) == 0) {
                stale.push_back(i->path());
            }
        }
        for (const fs::path &p : stale) {
            fs::remove_all(p, error);
        }
    }
}

// ---- the folder as a whole ----

bool lockResults(const std::string &dir, LabError *error)
{
    std::error_code ignored;
    fs::create_directories(dir + "/runs", ignored);
    std::string path = dir + "/runs/lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = LabError{EXIT_FAILURE_LAB, "cannot write to output folder " + dir + ": " + errnoText()};
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char buffer[32] = {0};
        ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
        std::string holder = n > 0 ? std::string(buffer, strcspn(buffer, "\n")) : "?";
        close(fd);
        *error = LabError{EXIT_FAILURE_LAB, dir + " is in use by quorvel-lab process " + holder + " (" + path +
                                                "): wait for it to end or stop it"};
        return false;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != (ssize_t)pid.size()) {
        close(fd);
        *error = LabError{EXIT_FAILURE_LAB, "cannot write " + path + ": " + errnoText()};
        return false;
    }
    // Kept open, without close-on-exec's help needed: workers are forked, not executed.
    return true;
}

static std::vector<std::string> finalFiles(const Experiment &e)
{
    std::vector<std::string> files;
    for (int t = 0; t < TABLE_COUNT; t++) {
        if (runWritesTable(e, (TableId)t)) {
            files.push_back(tableSchema((TableId)t).file);
        }
    }
    files.push_back("experiment.json");
    return files;
}

// A file of ours is one our manifest lists; anything else by these names is the user's.
static bool refuseForeignFiles(const std::string &dir, const Experiment &e, std::string *message)
{
    std::vector<ManifestEntry> entries;
    bool haveManifest = readManifest(dir + "/" + MANIFEST, &entries);
    struct stat st;
    if (!haveManifest && stat((dir + "/" + MANIFEST).c_str(), &st) == 0) {
        *message = dir + "/" + MANIFEST + " was not written by quorvel-lab: move it away or choose another --out";
        return false;
    }
    for (const std::string &file : finalFiles(e)) {
        if (stat((dir + "/" + file).c_str(), &st) == 0 && findEntry(entries, file) == NULL) {
            *message = dir + "/" + file + " was not written by quorvel-lab: move it away or choose another --out";
            return false;
        }
    }
    return true;
}

bool checkResultsFolder(const std::string &dir, const Experiment &e, LabError *error)
{
    std::string runs = dir + "/runs";
    std::string settings = settingsToToml(e);
    std::string recorded;
    std::error_code ec;
    if (readWholeFile(runs + "/settings.toml", &recorded)) {
        if (recorded != settings) {
            *error = LabError{EXIT_USAGE, dir + " holds the runs of a different experiment (other ticks, every or "
                                               "record_people): choose another --out or remove it"};
            return false;
        }
    } else {
        // Only our own lock may be there already.
        for (fs::directory_iterator i(runs, ec), end; !ec && i != end; i.increment(ec)) {
            if (i->path().filename() != "lock") {
                *error = LabError{EXIT_USAGE, runs + " was not made by this quorvel-lab: choose another --out or "
                                                   "remove it"};
                return false;
            }
        }
    }
    for (const Condition &c : e.conditions) {
        std::string text;
        if (readWholeFile(runs + "/" + c.name + "/condition.toml", &text) && text != conditionToToml(c)) {
            *error = LabError{EXIT_USAGE, dir + " holds runs of condition '" + c.name +
                                              "' with other parameters or interventions: rename the condition, "
                                              "choose another --out or remove it"};
            return false;
        }
    }
    std::string message;
    if (!refuseForeignFiles(dir, e, &message)) {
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
    readWholeFile(runs + "/settings.toml", &recorded);
    auto cannot = [&](const std::string &path) {
        *error = LabError{EXIT_FAILURE_LAB, "cannot write to output folder " + dir + " (" + path + "): " + errnoText()};
        return false;
    };
    if (!fs::create_directories(runs, ec) && !isDirectory(runs)) {
        errno = ec.value();
        return cannot(runs);
    }
    if (recorded != settings && !writeFileAtomically(runs + "/settings.toml", settings)) {
        return cannot(runs + "/settings.toml");
    }
    for (const Condition &c : e.conditions) {
        std::string folder = runs + "/" + c.name;
        std::string text;
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return cannot(folder);
        }
        if (!readWholeFile(folder + "/condition.toml", &text) &&
            !writeFileAtomically(folder + "/condition.toml", conditionToToml(c))) {
            return cannot(folder + "/condition.toml");
        }
    }
    if (!writeFileAtomically(runs + "/plan.toml", experimentToToml(e))) {
        return cannot(runs + "/plan.toml");
    }
    return true;
}

// Streams one table from the runs into `path`, checking each run's file
// against its manifest on the way.
static bool assembleTable(const std::string &dir, const Experiment &e, const std::vector<int> &runs, TableId t,
                          const std::string &path, ManifestEntry *entry, std::string *message)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (out == NULL) {
        *message = "cannot write " + path + ": " + errnoText();
        return false;
    }
    Digest whole;
    std::string header = tableHeader(t);
    whole.add(header.data(), header.size());
    bool ok = fputs(header.c_str(), out) >= 0;
    std::string file = tableSchema(t).file;
    static char buffer[1 << 16];
    for (int run : runs) {
        const Condition &c = e.conditions[(size_t)run / e.seeds.size()];
        unsigned seed = e.seeds[(size_t)run % e.seeds.size()];
        std::string folder = runDirectory(dir, c.name, seed);
        std::vector<ManifestEntry> entries;
        const ManifestEntry *expected = NULL;
        if (readManifest(folder + "/" + MANIFEST, &entries)) {
            expected = findEntry(entries, file);
        }
        FILE *in = fopen((folder + "/" + file).c_str(), "rb");
        if (expected == NULL || in == NULL) {
            *message = damagedRunMessage(dir, c.name, seed, expected == NULL ? file + " is not in its manifest"
                                                                              : file + " is missing");
            if (in != NULL) {
                fclose(in);
            }
            fclose(out);
            return false;
        }
        Digest part;
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
            part.add(buffer, n);
            whole.add(buffer, n);
            ok = ok && fwrite(buffer, 1, n, out) == n;
        }
        fclose(in);
        if (part.bytes != expected->bytes || part.rows != expected->rows || part.hex() != expected->sha256) {
            *message = damagedRunMessage(dir, c.name, seed, file + " does not match its manifest");
            fclose(out);
            return false;
        }
    }
    ok = fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok) {
        *message = "cannot write " + path + ": " + errnoText();
        return false;
    }
    *entry = ManifestEntry{file, whole.bytes, whole.rows, whole.hex()};
    return true;
}

static std::string conditionsTable(const Experiment &e)
{
    std::string s = tableHeader(TABLE_CONDITIONS);
    // A sweep adds each point's [[condition]] and swept values, so no one parses compound names.
    bool swept = !e.conditions.empty() && !e.conditions[0].sweep.empty();
    if (swept) {
        s.pop_back();
        s += ",base";
        for (const auto &[key, value] : e.conditions[0].sweep) {
            s += "," + key;
        }
        s += '\n';
    }
    for (const Condition &c : e.conditions) {
        appendText(&s, c.name);
        s += ',';
        appendParameterColumns(&s, c.parameters);
        s += ',';
        appendText(&s, interventionsText(c.interventions));
        if (swept) {
            s += ',';
            appendText(&s, c.base);
            for (const auto &[key, value] : c.sweep) {
                s += ',' + value;
            }
        }
        s += '\n';
    }
    return s;
}

bool writeFinalTables(const std::string &dir, const Experiment &e, const std::vector<int> &runs,
                      const std::string &experimentJson, std::string *message)
{
    if (!refuseForeignFiles(dir, e, message)) {
        return false;
    }
    std::string suffix = ".tmp-" + std::to_string(getpid());
    std::vector<ManifestEntry> entries;
    std::vector<std::string> written;
    auto abandon = [&]() {
        for (const std::string &path : written) {
            unlink(path.c_str());
        }
        return false;
    };
    for (int t = 0; t < TABLE_COUNT; t++) {
        std::string file = tableSchema((TableId)t).file;
        std::string temporary = dir + "/." + file + suffix;
        written.push_back(temporary);
        ManifestEntry entry;
        if (t == TABLE_CONDITIONS) {
            std::string text = conditionsTable(e);
            if (!writeFile(temporary, text, true)) {
                *message = "cannot write " + temporary + ": " + errnoText();
                return abandon();
            }
            entry = entryFor(file, text);
        } else if (runWritesTable(e, (TableId)t)) {
            if (!assembleTable(dir, e, runs, (TableId)t, temporary, &entry, message)) {
                return abandon();
            }
        } else {
            written.pop_back();
            continue;
        }
        entries.push_back(entry);
    }
    std::string json = dir + "/.experiment.json" + suffix;
    written.push_back(json);
    if (!writeFile(json, experimentJson, true)) {
        *message = "cannot write " + json + ": " + errnoText();
        return abandon();
    }
    entries.push_back(entryFor("experiment.json", experimentJson));
    // The manifest first: should the renames stop half-way, the mix fails
    // verification, and the names stay ours for the next attempt.
    if (!writeFileAtomically(dir + "/" + MANIFEST, manifestText(entries))) {
        *message = "cannot write " + dir + "/" + MANIFEST + ": " + errnoText();
        return abandon();
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (rename(written[i].c_str(), (dir + "/" + entries[i].file).c_str()) != 0) {
            *message = "cannot write " + dir + "/" + entries[i].file + ": " + errnoText();
            return abandon();
        }
    }
    syncDirectory(dir);
    return true;
}

bool verifyResults(const std::string &dir, std::string *message)
{
    std::vector<ManifestEntry> entries;
    struct stat st;
    if (!readManifest(dir + "/" + MANIFEST, &entries)) {
        if (stat((dir + "/" + MANIFEST).c_str(), &st) == 0) {
            *message = dir + "/" + MANIFEST + " is damaged: run the experiment again into " + dir;
        } else if (stat((dir + "/bubbles.csv").c_str(), &st) == 0) {
            *message = dir + " has tables but no " + MANIFEST +
                       " (unfinished, or from an older quorvel-lab): run the experiment again, into a new folder if it is an "
                       "older one";
        } else {
            *message = dir + " holds no finished quorvel-lab tables: run an experiment into it first";
        }
        return false;
    }
    for (const ManifestEntry &entry : entries) {
        std::string problem = compareWithEntry(dir + "/" + entry.file, entry.file, entry);
        if (!problem.empty()) {
            *message = "damaged table in " + dir + ": " + problem +
                       "; the same run command again writes the tables anew from the runs";
            return false;
        }
    }
    return true;
}

bool appendInvocation(const std::string &dir, const std::string &json)
{
    FILE *f = fopen((dir + "/runs/invocations.jsonl").c_str(), "ab");
    if (f == NULL) {
        return false;
    }
    bool ok = fprintf(f, "%s\n", json.c_str()) > 0;
    return fclose(f) == 0 && ok;
}

std::string readInvocations(const std::string &dir)
{
    std::string text;
    readWholeFile(dir + "/runs/invocations.jsonl", &text);
    std::string items;
    size_t pos = 0;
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
