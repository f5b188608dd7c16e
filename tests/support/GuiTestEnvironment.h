// The application object that fonts, painting and image plugins need, for
// tests that use Qt Gui without a window (TGuiEnvironment) or widgets
// (TAppEnvironment<QApplication>): made before the first test, gone before
// the program's static objects (which the application still uses).
//   const auto *const Gui = testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);
#pragma once

#include <QGuiApplication>

#include <memory>

#include <gtest/gtest.h>

namespace orve::testing {

template <class App> class TAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "orve-test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            FApp = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<App> FApp;
};

using TGuiEnvironment = TAppEnvironment<QGuiApplication>;

} // namespace orve::testing
