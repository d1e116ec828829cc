// The tick's parameters and the outcome series as the lab shows them: the
// documentation's tables are the ones their lists make, not copies kept by hand.
#include "lab/outcome_list.h"
#include "lab/parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines between <!-- NAME --> and <!-- /NAME -->, each with the begin marker's indentation taken off.
bool markedBlock(const std::string &path, const std::string &name, std::string *block, std::string *problem)
{
    std::string begin = "<!-- " + name + " -->";
    std::string end = "<!-- /" + name + " -->";
    std::ifstream in(path);
    std::string line;
    std::string indent;
    bool inside = false;
    bool found = false;
    while (std::getline(in, line)) {
        size_t at = line.find(inside ? end : begin);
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
        *problem = path + ": " + begin + " without " + end;
        return false;
    }
    return found;
}

// Each marked block in README.md and docs/ holds `expected`; at least one is there.
void expectDocumentedTable(const std::string &name, const std::string &table, const char *list)
{
    std::vector<std::string> files = {std::string(SOURCE_DIR) + "/README.md"};
    for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(SOURCE_DIR) + "/docs")) {
        if (entry.path().extension() == ".md") {
            files.push_back(entry.path().string());
        }
    }
    std::string expected = "\n" + table + "\n";
    int blocks = 0;
    for (const std::string &file : files) {
        std::string block;
        std::string problem;
        if (markedBlock(file, name, &block, &problem)) {
            blocks++;
            EXPECT_EQ(block, expected) << file << ": the " << name << " table differs from its list in " << list
                                       << "; put this between the markers:\n" << expected;
        }
        EXPECT_EQ(problem, "");
    }
    EXPECT_GE(blocks, 1) << "no <!-- " << name << " --> block in README.md or docs/: the table is gone";
}

TEST(LabParameters, DocumentedTableIsTheOneTheListMakes)
{
    expectDocumentedTable("tick-parameters", parametersMarkdown(), "src/tick_parameters.h");
}

TEST(LabOutcomeList, DocumentedTableIsTheOneTheListMakes)
{
    expectDocumentedTable("outcome-series", outcomeSeriesMarkdown(), "src/lab/outcome_list.h");
}

}  // namespace
