// The lab's file plumbing: tables read back line by line whether plain or
// gzip-compressed (and refused in one line when damaged or endless), files
// written whole under a temporary name, and the leftovers of dead processes.
#include "lab/atomic_file.h"
#include "lab/table_file.h"
#include "lab/tables.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string dir;
    Scratch() : dir((fs::temp_directory_path() / ("quorvel-lab-files-" + std::to_string(getpid()))).string())
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string gzipped(const std::string &text)
{
    std::string out(compressBound(text.size()) + 64, '\0');
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = (Bytef *)text.data();
    zs.avail_in = (uInt)text.size();
    zs.next_out = (Bytef *)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Every line, or the message that stopped the reading.
std::vector<std::string> readLines(const std::string &path, std::string *message)
{
    std::vector<std::string> lines;
    TableReader *reader = openTableReader(path, message);
    if (reader == nullptr) {
        return lines;
    }
    std::string line;
    while (readTableLine(reader, &line, message)) {
        lines.push_back(line);
    }
    closeTableReader(reader);
    return lines;
}

}  // namespace

TEST(LabFiles, TablesReadPlainOrCompressedAndRefuseDamage)
{
    Scratch s;
    const std::string table = "a,b\n1,2\n3,\"x,y\"\n";
    const std::string longLine(TABLE_LINE_LIMIT + 1, 'x');
    std::string cut = gzipped(table);
    cut.resize(cut.size() - 6);
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
        std::string message;  // empty: read to the end
    } cases[] = {
        {"plain", table, {"a,b", "1,2", "3,\"x,y\""}, ""},
        {"gzip", gzipped(table), {"a,b", "1,2", "3,\"x,y\""}, ""},
        {"no last newline", "a,b\n1,2", {"a,b", "1,2"}, ""},
        {"empty", "", {}, ""},
        {"gzip cut short", cut, {"a,b", "1,2", "3,\"x,y\""}, "ends in the middle of its compressed stream"},
        {"endless line", "a,b\n" + longLine + "\n", {"a,b"}, "line 2 is over 1 MB long: it is not a quorvel-lab table"},
        {"endless compressed line", gzipped("a,b\n" + longLine), {"a,b"}, "line 2 is over 1 MB long"},
        // One gzip member and nothing after it: zlib alone would read on.
        {"a second gzip member", gzipped(table) + gzipped("5,6\n"), {"a,b", "1,2", "3,\"x,y\""},
         "holds bytes after the end of its compressed table"},
        {"trailing bytes", gzipped(table) + "5,6\n", {"a,b", "1,2", "3,\"x,y\""},
         "holds bytes after the end of its compressed table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = s.dir + "/" + c.name;
        writeBytes(path, c.bytes);
        std::string message;
        std::vector<std::string> lines = readLines(path, &message);
        if (c.message == "ends in the middle of its compressed stream") {
            EXPECT_LE(lines.size(), c.lines.size());  // what came before the cut, at most
        } else {
            EXPECT_EQ(lines, c.lines);
        }
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
    std::string message;
    EXPECT_EQ(openTableReader(s.dir + "/missing.csv", &message), nullptr);
    EXPECT_EQ(message, "cannot read " + s.dir + "/missing.csv: No such file or directory");
}

TEST(LabFiles, BoundedReadsStopAtTheLimit)
{
    Scratch s;
    std::string text;
    std::string message;
    writeBytes(s.dir + "/small", "ticks = 5\n");
    EXPECT_TRUE(readBoundedFile(s.dir + "/small", 10, &text, &message));
    EXPECT_EQ(text, "ticks = 5\n");
    EXPECT_FALSE(readBoundedFile(s.dir + "/small", 9, &text, &message));
    EXPECT_EQ(message, s.dir + "/small is over 9 bytes, far more than quorvel-lab writes there: it is not ours");
    // A device that never ends is read no further than the limit.
    EXPECT_FALSE(readBoundedFile("/dev/zero", SMALL_FILE_LIMIT, &text, &message));
    EXPECT_EQ(message, "/dev/zero is over 1 MB, far more than quorvel-lab writes there: it is not ours");
    EXPECT_TRUE(text.empty());
}

TEST(LabFiles, AtomicFilesAreWholeOrAbsent)
{
    Scratch s;
    std::string path = s.dir + "/table.csv";
    std::string message;
    ASSERT_TRUE(writeAtomically(path, "old\n", &message));
    // Compressed on the way, read back the same; the temporary name gone.
    std::string table;
    for (int i = 0; i < 20000; i++) {
        table += "control," + std::to_string(i) + ",0.5\n";
    }
    AtomicFile *f = atomicOpen(path + ".gz", true, &message);
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < table.size(); at += 1000) {
        atomicWrite(f, table.data() + at, std::min<size_t>(1000, table.size() - at));
    }
    ASSERT_TRUE(atomicCommit(f, &message)) << message;
    std::string back;
    for (const std::string &line : readLines(path + ".gz", &message)) {
        back += line + "\n";
    }
    EXPECT_EQ(back, table);
    EXPECT_LT(fs::file_size(path + ".gz") * 5, table.size());
    // Abandoned: the previous file stays, nothing else.
    f = atomicOpen(path, false, &message);
    ASSERT_NE(f, nullptr);
    atomicWrite(f, "new, half", 9);
    atomicAbandon(f);
    std::string text;
    ASSERT_TRUE(readBoundedFile(path, 100, &text, &message));
    EXPECT_EQ(text, "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 2);
    // Into a folder that is not there: errno's own words.
    EXPECT_FALSE(writeAtomically(s.dir + "/no/such.csv", "x", &message));
    EXPECT_EQ(message, "cannot write " + s.dir + "/no/such.csv: No such file or directory");
}

TEST(LabFiles, LeftoversOfDeadProcessesGo)
{
    Scratch s;
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    std::string d = std::to_string(dead);
    std::string alive = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".quorvel-lab.bubbles.csv." + d + ".0badcafe.tmp", true},      // a table of a killed merge
        {".quorvel-lab.population.svg." + d + ".12345678.tmp", true},   // a figure of a killed plot
        {".quorvel-lab.bubbles.csv." + alive + ".0badcafe.tmp", false}, // a process still at work
        {"bubbles.csv", false},                                         // no temporary at all
        {"notes.tmp-later", false},                                     // a name that only looks like one
        // A user's names, never ours, whatever process ids they hold.
        {"thesis.tmp-" + d + ".docx", false},
        {"Meeting notes.tmp-" + d + ".docx", false},
        {".bubbles.csv.tmp-" + d, false},
        {".quorvel-lab.x." + d + ".0BADCAFE.tmp", false},  // not our random part
        {".quorvel-lab.x." + d + ".0badcafe.tmp.docx", false},
        {".quorvel-lab." + d + ".0badcafe.tmp", false},    // no name
    };
    for (const Case &c : cases) {
        writeBytes(s.dir + "/" + c.name, "x");
    }
    EXPECT_EQ(removeDeadTemporaries(s.dir), 2);
    // This process's own temporary name is one of ours.
    std::string own = atomicTemporaryPath(s.dir + "/bubbles.csv");
    EXPECT_EQ(temporaryOwner(own.substr(own.rfind('/') + 1)), (long)getpid()) << own;
    for (const Case &c : cases) {
        EXPECT_EQ(fs::exists(s.dir + "/" + c.name), !c.removed) << c.name;
    }
}

// Text fields as RFC 4180 quotes them, and a field a spreadsheet would run as
// a formula behind an apostrophe (OWASP's advice), read back as written.
TEST(LabFiles, FormulaLikeFieldsAreGuardedAndReadBack)
{
    struct Case {
        std::string text;
        std::string field;
    } cases[] = {
        {"move3", "move3"},  // ordinary values unchanged
        {"a=b", "a=b"},
        {"0.5-1.5", "0.5-1.5"},
        {"x,y", "\"x,y\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=1+2", "\"'=1+2\""},
        {"+A1+7", "\"'+A1+7\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"'=x", "\"''=x\""},  // an apostrophe of the user's own stays
        {"'x", "'x"},
        {"=a,\"b\"", "\"'=a,\"\"b\"\"\""},
    };
    for (const Case &c : cases) {
        std::string row;
        appendText(&row, c.text);
        EXPECT_EQ(row, c.field) << c.text;
        std::vector<std::string> fields;
        ASSERT_TRUE(splitCsvRow(row + ",1", &fields)) << row;
        EXPECT_EQ(fields, (std::vector<std::string>{c.text, "1"})) << row;
    }
}
