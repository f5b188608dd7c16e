// The registry stand-in starts empty and answers what tests store.
#include <gtest/gtest.h>

#include "registry.h"

namespace {

using namespace platform::registry;

// Stores one value and the programs folder, reads them back, and clears them again; what is not
// stored reads as an empty string.
TEST(Registry, EmptyByDefaultThenFilledAndCleared)
{
    // The stored values outlive a single test, so the starting state is set here rather than
    // assumed.
    Clear();
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\default.session", "DataPath"), "");
    EXPECT_EQ(ProgramsFolder(), "");

    SetLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\default.session", "DataPath", "/opt/loq/");
    SetProgramsFolder("/home/u/Programs");
    // Registry names compare without regard to case.
    EXPECT_EQ(ReadLocalMachineString("software\\loquendo\\ltts\\DEFAULT.SESSION", "datapath"), "/opt/loq/");
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\default.session", "Other"), "");
    // A value belongs to its exact key: the parent path does not find it.
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS", "DataPath"), "");
    EXPECT_EQ(ProgramsFolder(), "/home/u/Programs");

    Clear();
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\default.session", "DataPath"), "");
    EXPECT_EQ(ProgramsFolder(), "");
}

} // namespace
