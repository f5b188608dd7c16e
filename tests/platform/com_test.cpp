// COM initialisation is counted per thread.
#include <gtest/gtest.h>

#include <thread>

#include "com.h"

namespace {

TEST(Com, FirstInitialisationPerThreadAnswersOk)
{
    using namespace platform;
    EXPECT_EQ(OleInitialize(), S_OK);
    EXPECT_EQ(OleInitialize(), S_FALSE);
    EXPECT_EQ(OleInitCount(), 2);

    std::thread other([] {
        EXPECT_EQ(OleInitialize(), S_OK);
        OleUninitialize();
        EXPECT_EQ(OleInitCount(), 0);
    });
    other.join();

    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(OleInitCount(), 0);
    // An unbalanced uninitialise does not go below zero.
    OleUninitialize();
    EXPECT_EQ(OleInitCount(), 0);
    EXPECT_EQ(OleInitialize(), S_OK);
    OleUninitialize();
}

} // namespace
