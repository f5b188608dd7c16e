// The widget tests need one QApplication for the whole run.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

void SetDefault(const char *Name, const QByteArray &Value)
{
    if (!qEnvironmentVariableIsSet(Name))
        qputenv(Name, Value);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The tests' environment, also when the program runs outside ctest (and
    // for test discovery, which runs it bare): widgets offscreen, the silent
    // sound sink, faster than real time so that whole readings end soon.
    SetDefault("QT_QPA_PLATFORM", "offscreen");
    SetDefault("QUELVOX_AUDIO", "null");
    SetDefault("QUELVOX_NULL_SPEED", "20");
    SetDefault("ORVE_TEST_DATA", ORVE_TEST_DATA_DIR);
    SetDefault("ORVE_SOURCE_DIR", ORVE_SOURCE_TREE);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Dislessia - ORVE"));
    return RUN_ALL_TESTS();
}
