// A host's handler calls an export while the library waits inside another:
// every wait against every action, each case in a process of its own
// (handler_host), for voices of both back-ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibraryTestSupport.h"

namespace quelvox::testing {
namespace {

struct THandlerCase {
    std::string Wait;
    std::string Action;
    std::string BackEnd;
};

void PrintTo(const THandlerCase &Case, std::ostream *Out)
{
    *Out << Case.Wait << " " << Case.Action << " " << Case.BackEnd;
}

class HostHandlerTest : public ::testing::TestWithParam<THandlerCase> {};

TEST_P(HostHandlerTest, TheWaitEndsAndTheLibraryGoesOn)
{
    const THandlerCase &c = GetParam();
    const TRun run = testing::Run({HANDLER_HOST, c.Wait, c.Action, c.BackEnd});
    EXPECT_EQ(run.Status, 0) << (run.Status > 128 ? "killed by signal " + std::to_string(run.Status - 128) : "") << "\n"
                             << run.Err;
}

std::vector<THandlerCase> Cases()
{
    std::vector<THandlerCase> cases;
    for (const char *backEnd : {"sapi5", "sapi4"})
        for (const char *wait : {"wait", "wave", "mp3", "activation"})
            for (const char *action : {"destroy", "recreate", "language", "voice", "stop", "abort", "say"})
                cases.push_back({wait, action, backEnd});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Waits, HostHandlerTest, ::testing::ValuesIn(Cases()), [](const auto &Info) {
    return Info.param.Wait + "_" + Info.param.Action + "_" + Info.param.BackEnd;
});

} // namespace
} // namespace quelvox::testing
