#include "CommandLine.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace htmswap {
namespace {

using test::ReadBytes;
using test::TTestFolder;
namespace fs = std::filesystem;

struct TCliCase {
    const char *Name;
    std::vector<std::string> Args; // "{dir}" stands for the test's folder
    int Status;
    std::string Out;    // exact; "{dir}" as above
    std::string ErrHas; // part of the messages; empty: no messages at all
};

std::ostream &operator<<(std::ostream &Os, const TCliCase &Case)
{
    return Os << Case.Name;
}

std::string Expand(std::string Text, const std::string &Dir)
{
    for (std::size_t At; (At = Text.find("{dir}")) != std::string::npos;)
        Text.replace(At, 5, Dir);
    return Text;
}

class HtmswapCommandLine : public ::testing::TestWithParam<TCliCase> {};

TEST_P(HtmswapCommandLine, RunsAndReports)
{
    const TCliCase &Case = GetParam();
    TTestFolder Folder;
    Folder.Write("a.htm", "uno DUE tre\n");
    Folder.Write("b.htm", "due\n");
    Folder.Write("c.txt", "due\n");
    const std::string Dir = Folder.Dir().string();

    std::vector<std::string> Args;
    for (const std::string &Arg : Case.Args)
        Args.push_back(Expand(Arg, Dir));
    std::ostringstream Out, Err;
    EXPECT_EQ(RunCommandLine(Args, Out, Err), Case.Status);
    EXPECT_EQ(Out.str(), Expand(Case.Out, Dir));
    if (Case.ErrHas.empty()) {
        EXPECT_EQ(Err.str(), "");
    } else {
        EXPECT_NE(Err.str().find(Expand(Case.ErrHas, Dir)), std::string::npos) << Err.str();
    }
    EXPECT_EQ(ReadBytes(Folder.Dir() / "a.htm"), "uno DUE tre\n");
    if (Case.Status == ExitUsage) {
        EXPECT_FALSE(fs::exists(Folder.Dir() / "nuovi")) << "bad arguments must not touch the folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapCommandLine,
    ::testing::Values(
        TCliCase{"Run",
                 {"--pattern", "*.htm", "--search", "due", "--replace", "2", "--dir", "{dir}"},
                 ExitOk,
                 "{dir}/nuovi/a.htm\n{dir}/nuovi/b.htm\n",
                 ""},
        TCliCase{"EqualsFormAndDefaultPattern",
                 {"--search=due", "--replace=", "--dir={dir}"},
                 ExitOk,
                 "{dir}/nuovi/a.htm\n{dir}/nuovi/b.htm\n",
                 ""},
        TCliCase{"FolderStopsRun",
                 {"--pattern", "*", "--search", "x", "--replace", "y", "--dir", "{dir}"},
                 ExitRunFailed,
                 "{dir}/nuovi/a.htm\n{dir}/nuovi/b.htm\n{dir}/nuovi/c.txt\n",
                 "htmswap: Impossibile leggere \"{dir}/nuovi\": è una cartella"},
        TCliCase{"MissingFolder",
                 {"--search", "x", "--replace", "y", "--dir", "{dir}/manca"},
                 ExitRunFailed,
                 "",
                 "Impossibile aprire la cartella"},
        TCliCase{"Help", {"--help"}, ExitOk, UsageText(), ""},
        TCliCase{"MissingReplace", {"--search", "x", "--dir", "{dir}"}, ExitUsage, "", "manca --replace"},
        TCliCase{"MissingValue",
                 {"--dir", "{dir}", "--replace", "y", "--search"},
                 ExitUsage,
                 "",
                 "--search vuole un valore"},
        TCliCase{"GivenTwice",
                 {"--search", "x", "--search", "y", "--replace", "z", "--dir", "{dir}"},
                 ExitUsage,
                 "",
                 "--search dato due volte"},
        TCliCase{
            "UnknownArgument", {"--dir", "{dir}", "--serch", "x"}, ExitUsage, "", "argomento sconosciuto '--serch'"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace htmswap
