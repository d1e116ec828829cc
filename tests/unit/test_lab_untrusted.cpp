// Hostile experiment files: refused before the TOML parser sees them when too
// large or nested too deep, values in messages cut and escaped, folder names
// with control characters refused.
#include "lab/experiment.h"
#include "lab/untrusted.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++) {
        r += s;
    }
    return r;
}

// "a.a.a ... a = 1" with n parts.
std::string dottedKey(int n)
{
    // Builds n parts from one "a" plus n - 1 copies of ".a", so the k-th part starts at column 2k
    // - 1; for n = 65 the part that crosses the limit of 64 starts at column 129.
    return "a" + repeat(".a", n - 1) + " = 1\n";
}

// Each case is the depth returned for a whole text: dotted parts, table headers, inline braces and
// array brackets each add a level, while strings, comments, decimal points and dates add none.
TEST(LabUntrusted, KeyPathDepthCountsKeysTablesAndNesting)
{
    struct Case {
        const char *what;
        std::string text;
        int depth;
    } cases[] = {
        {"plain key", "ticks = 10\n", 1},
        {"dotted key", "a.b.c = 1\n", 3},
        {"quoted parts", "\"a.b\".'c.d' = 1\n", 2},
        {"dotted key, spaces", "a . b . c = 1\n", 3},
        {"table header and its key", "[a.b]\nc = 1\n", 3},
        {"array of tables", "[[condition]]\nname = \"x\"\n", 2},
        {"header depth ends at the next header", "[a.b.c]\n[d]\ne = 1\n", 3},
        {"inline table", "a = { b = { c = 1 } }\n", 3},
        {"inline table, dotted keys", "a = { b.c = 1, d = 2 }\n", 3},
        {"array", "a = [[1, 2], [3]]\n", 3},
        {"array of inline tables", "a = [{ b = 1 }]\n", 3},
        {"array over lines", "a = [\n  [1],\n  [2]\n]\nb = 1\n", 3},
        {"the example's move", "[[condition.intervention]]\ntick = 100\nmove = { person = 3, bubble = 2 }\n", 4},
        // Dots, brackets and braces inside strings and comments are not structure.
        {"brackets in a string", "a = \"[[[[{{{{.....\"\n", 1},
        {"brackets in a literal string", "a = '[[[[[[[['\n", 1},
        {"escaped quote", "a = \"\\\"[[[[[[\"\n", 1},
        {"multi-line string", "a = \"\"\"\n[[[[\n\"\"\"\nb = 1\n", 1},
        {"multi-line literal", "a = '''[[[[\n]]'''\n", 1},
        {"string ending in quotes", "a = \"\"\"x\"\"\"\"\"\nb = [1]\n", 2},
        {"comment", "# a.b.c.d.e = [[[[\nticks = 1 # [[[[\n", 1},
        {"dotted value", "a = 1.5\nb = 1979-05-27T07:32:00Z\n", 1},
    };
    for (const Case &c : cases) {
        // Line and column are only outputs for a refusal, and none of these texts passes the
        // limit, so they are left unchecked.
        int line = 0;
        int column = 0;
        EXPECT_EQ(keyPathDepth(c.text, KEY_DEPTH_LIMIT, &line, &column), c.depth) << c.what;
    }
}

// The expected columns mark where the 65th level begins. Deep inline tables give 4 + 3 * 63 + 2 =
// 195, the b of the 64th "{b=". Deep arrays give 5 + 63 = 68, because the key a already counts as
// one level.
TEST(LabUntrusted, DeepFilesAreRefusedBeforeParsingWithTheirPlace)
{
    struct Case {
        const char *what;
        std::string text;
        bool refused;
        int line;
        int column;
    } cases[] = {
        {"64 dotted parts", dottedKey(64), false, 0, 0},
        {"65 dotted parts", dottedKey(65), true, 1, 129},
        {"50,000 dotted parts", dottedKey(50000), true, 1, 129},
        {"deep table header", "ticks = 1\n[" + repeat("a.", 70) + "a]\n", true, 2, 130},
        {"deep inline tables", "a = " + repeat("{b=", 70) + "1" + repeat("}", 70) + "\n", true, 1, 195},
        {"deep arrays", "a = " + repeat("[", 100000) + repeat("]", 100000) + "\n", true, 1, 68},
        {"63 arrays under a key", "a = " + repeat("[", 63) + repeat("]", 63) + "\n", false, 0, 0},
        {"deep in a string", "a = \"" + repeat("[", 100000) + "\"\n", false, 0, 0},
        {"deep in a comment", "# " + repeat("a.", 100000) + "\n", false, 0, 0},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        // Value-initialized so that a message from an earlier case cannot leak into this one; the
        // Experiment is only used by the full parse below.
        LabError error{};
        // The prescan takes the text and file name but no Experiment, so a refusal happens before
        // any field could change.
        bool accepted = prescanExperimentText(c.text, "deep.toml", &error);
        EXPECT_EQ(accepted, !c.refused) << c.what << ": " << error.message;
        if (c.refused) {
            std::string place = "deep.toml:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
            EXPECT_EQ(error.message, place + "a key path deeper than 64 parts (dotted keys, tables and arrays count): "
                                             "refused before reading it")
                << c.what;
            EXPECT_EQ(error.status, EXIT_USAGE) << c.what;
            // The whole parse refuses the same way, without the parser's stack running out.
            EXPECT_FALSE(parseExperimentText(c.text, "deep.toml", &e, &error)) << c.what;
        }
    }
}

TEST(LabUntrusted, ValuesAreQuotedShortAndEscaped)
{
    std::string eighty = repeat("x", 80);
    struct Case {
        const char *what;
        std::string value;
        std::string quoted;
    } cases[] = {
        {"short", "1-3", "'1-3'"},
        {"eighty characters whole", eighty, "'" + eighty + "'"},
        {"eighty-one cut", eighty + "y", "'" + eighty + "'... (81 bytes)"},
        {"100 MB cut", std::string(100000000, 'z'), "'" + repeat("z", 80) + "'... (100000000 bytes)"},
        {"NUL", std::string("o\0x", 3), "'o\\u0000x'"},
        {"escape and bell", "\x1b[2J\a", "'\\u001b[2J\\u0007'"},
        {"line break and DEL", "a\nb\x7f", "'a\\u000ab\\u007f'"},
        {"C1 control as UTF-8", "a\xc2\x9b" "31m", "'a\\u009b31m'"},
        // 80 characters of two bytes each: the cut falls between characters.
        {"UTF-8 not cut in half", repeat("\xc3\xa9", 81), "'" + repeat("\xc3\xa9", 80) + "'... (162 bytes)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(quoteValue(c.value), c.quoted) << c.what;
    }
}

// Each message starts with file:line:column. For a seed string the column points at the opening
// quote of the value, column 9 after "seeds = ".
TEST(LabUntrusted, MessagesAboutValuesStayShort)
{
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"a long seed list", "seeds = \"" + repeat("9", 500000) + "\"\n",
         "long.toml:1:9: bad seed list '"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "'... (500000 bytes): expected A-B or A,B,C with whole numbers from 0 to 4294967295"},
        {"a long unknown key", "\"" + repeat("k", 300) + "\" = 1\n",
         "long.toml:1:1: unknown key '"
         "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
         "'... (300 bytes)"},
        {"NUL in out", "out = \"o\\u0000x\"\n",
         "long.toml:1:7: 'out' 'o\\u0000x' holds a control character at byte 2: choose a folder name of printable "
         "characters"},
        {"escape in out", "out = \"\\u001b[31mred\"\n",
         "long.toml:1:7: 'out' '\\u001b[31mred' holds a control character at byte 1: choose a folder name of "
         "printable characters"},
    };
    for (const Case &c : cases) {
        Experiment e;
        setExperimentDefaults(&e);
        LabError error{};
        EXPECT_FALSE(parseExperimentText(c.text, "long.toml", &e, &error)) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        EXPECT_EQ(error.status, EXIT_USAGE) << c.what;
        // A refused out value leaves the default folder that setExperimentDefaults set.
        EXPECT_EQ(e.out, "lab-results") << c.what << ": the refused folder was kept";
    }
}

TEST(LabUntrusted, FilesOverOneMegabyteAreRefusedUnread)
{
    // mkstemp replaces the trailing X's and creates the file; the descriptor is closed at once,
    // because each case rewrites the file through fopen.
    char path[] = "/tmp/quorvel-untrusted-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        size_t bytes;
        bool accepted;
    } cases[] = {{1048576, true}, {1048577, false}};
    for (const Case &c : cases) {
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        // A comment line of the wanted size: valid TOML either way.
        std::string text = "#" + std::string(c.bytes - 2, 'c') + "\n";
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        std::string read;
        LabError error{};
        EXPECT_EQ(readExperimentFile(path, &read, &error), c.accepted) << c.bytes;
        if (c.accepted) {
            EXPECT_EQ(read.size(), c.bytes);
        } else {
            // For a regular file the message gives the exact size.
            EXPECT_EQ(error.message, std::string("experiment file ") + path +
                                         " is 1048577 bytes: an experiment file may be at most 1 MB (1048576 bytes)");
        }
    }
    // The temporary file is removed only here, so a failed ASSERT above leaves it behind.
    unlink(path);
    // A device that never ends is read no further than the limit.
    std::string read;
    LabError error{};
    EXPECT_FALSE(readExperimentFile("/dev/zero", &read, &error));
    // No size is known for this device, so the message says "over 1 MB" instead of giving a byte
    // count.
    EXPECT_EQ(error.message,
              "experiment file /dev/zero is over 1 MB: an experiment file may be at most 1 MB (1048576 bytes)");
}

// The empty name and 4097 bytes are refused, and 4096 bytes is still accepted. Spaces, a slash and
// non-ASCII letters pass; only control characters are refused.
TEST(LabUntrusted, FolderNamesWithControlCharactersAreRefused)
{
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"results", true},
        {"a b/ç", true},
        {"", false},
        {std::string("o\0x", 3), false},
        {"tab\there", false},
        {"\x1b]0;title\a", false},
        {std::string(4097, 'a'), false},
        {std::string(4096, 'a'), true},
    };
    for (const Case &c : cases) {
        std::string message;
        // The name is passed through quoteValue for the failure note, so the test output itself
        // never holds raw control bytes.
        EXPECT_EQ(checkFolderName(c.name, "--out", &message), c.accepted) << quoteValue(c.name);
        // Even the 4097-byte name must produce a message under 250 bytes, and no raw ESC may reach
        // it.
        EXPECT_LT(message.size(), 250u) << "a long name is quoted, not echoed whole";
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
    }
}

}  // namespace

// JSON holds UTF-8 only: other bytes of an argument are kept as the text \xNN.
TEST(LabUntrusted, BytesThatAreNotUtf8AreEscapedForJson)
{
    // Valid sequences of up to four bytes pass through unchanged. Each byte of an overlong form, a
    // surrogate, a code point above U+10FFFF or a truncated sequence becomes its own
    // four-character \xNN with lowercase hex.
    struct Case {
        std::string text;
        std::string stored;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é, €, an emoji
        {"latin1-\xe9t\xe9", "latin1-\\xe9t\\xe9"},
        {"\xc0\xaf", "\\xc0\\xaf"},                  // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const Case &c : cases) {
        // The stored form is streamed on failure because the raw input could hold bytes a terminal
        // would misread.
        EXPECT_EQ(escapeInvalidUtf8(c.text), c.stored) << c.stored;
    }
}
