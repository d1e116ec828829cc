// The tick's parameters as the lab shows them: the documentation's table is
// the one their list makes, not a copy kept by hand.
#include "lab/parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char BEGIN[] = "<!-- tick-parameters -->";
const char END[] = "<!-- /tick-parameters -->";

// The lines between the markers, each with the begin marker's indentation taken off.
bool markedBlock(const std::string &path, std::string *block, std::string *problem)
{
    std::ifstream in(path);
    std::string line;
    std::string indent;
    bool inside = false;
    bool found = false;
    while (std::getline(in, line)) {
        size_t at = line.find(inside ? END : BEGIN);
        if (at != std::string::npos && line.find_first_not_of(" ") == at) {
            found = found || !inside;
            inside = !inside;
            indent = line.substr(0, at);
            continue;
        }
        if (inside) {
            if (!line.empty() && line.compare(0, indent.size(), indent) != 0) {
                *problem = path + ": a line of the table is not indented as its marker: " + line;
                return false;
            }
            *block += (line.empty() ? line : line.substr(indent.size())) + "\n";
        }
    }
    if (inside) {
        *problem = path + ": " + BEGIN + " without " + END;
        return false;
    }
    return found;
}

TEST(LabParameters, DocumentedTableIsTheOneTheListMakes)
{
    std::vector<std::string> files = {std::string(SOURCE_DIR) + "/README.md"};
    for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(SOURCE_DIR) + "/docs")) {
        if (entry.path().extension() == ".md") {
            files.push_back(entry.path().string());
        }
    }
    std::string expected = "\n" + parametersMarkdown() + "\n";
    int blocks = 0;
    for (const std::string &file : files) {
        std::string block;
        std::string problem;
        if (markedBlock(file, &block, &problem)) {
            blocks++;
            EXPECT_EQ(block, expected) << file << ": the tick parameters' table differs from their list in "
                                       << "src/tick_parameters.h; put this between the markers:\n" << expected;
        }
        EXPECT_EQ(problem, "");
    }
    EXPECT_GE(blocks, 1) << "no " << BEGIN << " block in README.md or docs/: the tick parameters' table is gone";
}

}  // namespace
