// Scan mode as the student sees it: the highlight on the syllable being
// spoken, "Sillabe colorate" on the page, both kept across pages and sessions.
#include "TestSupport.h"
#include "TraceSupport.h"

#include "ReadableColors.h"
#include "RowNames.h"
#include "ShownColors.h"
#include "SyllableView.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

using namespace readertest;
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

namespace {

QString Course()
{
    return Fixture(QStringLiteral("syllables"));
}

// orve --scan --read --quit-at-end --trace: every highlighting tick shows the
// syllable being spoken, and every syllable of the sentence is spoken in
// turn (the library's word log: a tick may pass over a short syllable on a
// loaded machine, the log never does).
TEST(ScanReading, EveryTickHighlightsTheSyllableBeingSpoken)
{
    QTemporaryDir root;
    WriteFile(root.filePath(QStringLiteral("ZORVELLA/SPEECH.CFG")),
              "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const QString words = root.filePath(QStringLiteral("words.log"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUELVOX_ROOT"), root.path());
    environment.insert(QStringLiteral("QUELVOX_NULL_SPEED"), QStringLiteral("3"));
    environment.insert(QStringLiteral("QUELVOX_EVENT_LOG"), words);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVE_EXECUTABLE),
                  {QStringLiteral("--course"), Course(), QStringLiteral("--read"), QStringLiteral("--quit-at-end"),
                   QStringLiteral("--scan"), QStringLiteral("--trace"), trace});
    // A guard against a program that never ends, not a measure of speed.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // "La scuo-la è già a-per-ta, a-mi-co." and "A-van-ti": where each
    // syllable begins in the text the voice was given, in UTF-16 units.
    QList<int> spoken;
    QFile log(words);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            spoken << line.split(' ').value(1).toInt();
    EXPECT_EQ(spoken, (QList<int>{0, 3, 7, 10, 12, 16, 17, 20, 24, 25, 27, 31, 32, 35}));

    const QStringList syllables{"La", "scuo", "la", "è", "già", "a", "per", "ta", "a", "mi", "co", "A", "van", "ti"};
    QStringList shown;
    for (const TTraceTick &tick : ReadFinishedTrace(trace)) {
        const QString &highlighted = tick.Highlighted;
        // The highlight is the syllable that begins where the voice is.
        EXPECT_FALSE(highlighted.isEmpty());
        EXPECT_TRUE(tick.Spoken.startsWith(highlighted)) << tick.Line.toStdString();
        if (shown.isEmpty() || shown.back() != highlighted)
            shown << highlighted;
    }
    // What the ticks showed are syllables of the sentence, in its order.
    qsizetype next = 0;
    for (const QString &syllable : shown) {
        while (next < syllables.size() && syllables[next] != syllable)
            ++next;
        EXPECT_LT(next, syllables.size())
            << syllable.toStdString() << " out of order in " << shown.join(u' ').toStdString();
        ++next;
    }
    EXPECT_FALSE(shown.isEmpty());
}

// What the page looks like in the browser: the background (its most common
// colour) and, of the text pixels, the bluest and the reddest at their
// strongest contrast against it.
struct TShot {
    QColor Background;
    double BlueContrast = 0;
    double RedContrast = 0;
    int BluePixels = 0;
    int RedPixels = 0;
    QImage Image;
};

TShot Shoot(TReaderWindow &Form)
{
    TShot shot;
    shot.Image = Form.Browser->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QHash<QRgb, int> counts = ColourCounts(shot.Image, shot.Image.rect());
    shot.Background = MostCommon(counts);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c(it.key());
        const double ratio = ReadableColors::ContrastRatio(c, shot.Background);
        // Clearly one hue or the other, not the grey edge of a glyph.
        if (c.blue() > c.red() + 40) {
            shot.BluePixels += it.value();
            shot.BlueContrast = std::max(shot.BlueContrast, ratio);
        } else if (c.red() > c.blue() + 40) {
            shot.RedPixels += it.value();
            shot.RedContrast = std::max(shot.RedContrast, ratio);
        }
    }
    return shot;
}

struct TLook {
    const char *Name;
    bool Inverted;
    const char *Skin; // a skin file of the sample course; null: the built-in one
};

using orve::testing::PrintTo;

class SyllableColours : public ::testing::TestWithParam<TLook> {};

TEST_P(SyllableColours, TwoReadableColoursAndNothingElseChanges)
{
    const TLook &look = GetParam();
    TSpeechRoot speech(true);
    TFormUnderTest f(Course());
    TReaderWindow &form = *f.Form;
    form.resize(900, 500);
    form.show();
    ASSERT_TRUE(f.WaitForDocument());
    if (look.Skin != nullptr) {
        QString error;
        ASSERT_TRUE(form.LoadSkinFile(SourceDir() + QStringLiteral("/examples/course/skins/") + look.Skin, &error))
            << error.toStdString();
    }
    if (look.Inverted)
        form.ButtonInvert->click();
    QTextDocument &doc = form.Document()->TextDocument();
    const QString text = doc.toPlainText();
    const int length = form.Document()->TextLength();
    const QImage plain = Shoot(form).Image;
    const auto selection = form.Document()->SelectionBounds();

    form.ActionSyllableColours->trigger();
    ASSERT_TRUE(form.SyllableView().Coloured());
    const TShot coloured = Shoot(form);
    EXPECT_GT(coloured.BluePixels, 50);
    EXPECT_GT(coloured.RedPixels, 50);
    EXPECT_GE(coloured.BlueContrast, ReadableColors::MinimumRatio) << coloured.Background.name().toStdString();
    EXPECT_GE(coloured.RedContrast, ReadableColors::MinimumRatio) << coloured.Background.name().toStdString();
    // Formatting only: the text, its positions and the selection stay.
    EXPECT_EQ(form.Document()->TextDocument().toPlainText(), text);
    EXPECT_EQ(form.Document()->TextLength(), length);
    EXPECT_EQ(form.Document()->SelectionBounds(), selection);

    // Off again: the page is drawn exactly as before.
    form.ActionSyllableColours->trigger();
    EXPECT_EQ(Shoot(form).Image, plain);
}

INSTANTIATE_TEST_SUITE_P(Looks, SyllableColours,
                         ::testing::Values(TLook{"Normal", false, nullptr}, TLook{"Inverted", true, nullptr},
                                           TLook{"NotteNormal", false, "notte.qss"},
                                           TLook{"NotteInverted", true, "notte.qss"}),
                         orve::testing::RowName);

TEST(SyllableView, SyllableAtAnOffsetOfAWord)
{
    TSyllableView view;
    view.SetLanguage(1040);
    ASSERT_TRUE(view.HasSyllables());
    struct TCase {
        const char *Word;
        int Offset;
        std::pair<int, int> Expected;
    };
    for (const TCase &c : {TCase{"pagliaccio ", 0, {0, 2}}, TCase{"pagliaccio ", 6, {2, 7}},
                           TCase{"pagliaccio ", 7, {7, 10}}, TCase{"l'amico, ", 0, {0, 3}}, TCase{"1984 ", 2, {0, 4}},
                           TCase{"casa ", 4, {0, 4}}, TCase{"casa", -1, {0, 4}}})
        EXPECT_EQ(view.SyllableAt(QString::fromUtf8(c.Word), c.Offset), c.Expected) << c.Word << " " << c.Offset;
    // No patterns for the language: the word stays whole.
    view.SetLanguage(0);
    EXPECT_FALSE(view.HasSyllables());
    EXPECT_EQ(view.SyllableAt(QStringLiteral("pagliaccio "), 3), (std::pair<int, int>{0, 10}));
}

// Both settings stay on the next page, and a settings file keeps them for the
// next session; --scan alone checks Scandito.
TEST(SyllableSettings, SurvivePagesAndSessions)
{
    TSpeechRoot speech(true);
    QTemporaryDir home;
    const QString settingsFile = home.filePath(QStringLiteral("orve.ini"));
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.SettingsFile = settingsFile; });
        TReaderWindow &form = *f.Form;
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_FALSE(form.ScanChecked());
        form.ScanCheck->Item(0)->click();
        form.ActionSyllableColours->trigger();
        ASSERT_TRUE(form.ScanChecked());
        form.Browser->Navigate(Course() + QStringLiteral("/pagina2.htm"));
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(form.ScanChecked());
        EXPECT_TRUE(form.ActionSyllableColours->isChecked());
        // The new page is coloured too.
        const QTextBlock block = form.Document()->TextDocument().firstBlock();
        ASSERT_TRUE(block.layout() != nullptr);
        EXPECT_FALSE(block.layout()->formats().isEmpty());
    }
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.SettingsFile = settingsFile; });
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(f.Form->ScanChecked());
        EXPECT_TRUE(f.Form->ActionSyllableColours->isChecked());
        EXPECT_TRUE(f.Form->SyllableView().Coloured());
    }
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.Scan = true; });
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(f.Form->ScanChecked());
        EXPECT_FALSE(f.Form->ActionSyllableColours->isChecked());
    }
}

} // namespace
