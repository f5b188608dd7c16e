// The text's look: each option changes formats only (the page's text and
// positions stay), survives a re-rendering (sizes, swapped colours), goes
// away when switched off, and is kept in the settings file.
#include "ReadableColors.h"
#include "ReaderTestSupport.h"
#include "RowNames.h"
#include "SettingsStore.h"
#include "TextComfort.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using TFont = TComfortOptions::TFont;
using TTint = TComfortOptions::TTint;

const char *const Page = "<html><body bgcolor=\"#ffffff\">"
                         "<h1>Titolo</h1><p><font face=\"Courier\">L'acqua</font> scorre, <b>perch\xC3\xA9</b> "
                         "<font size=\"5\">cade</font>.</p><p>Seconda<br>riga <a href=\"x.htm\">link</a>.</p>"
                         "<table><tr><td>cella</td><td>due</td></tr></table></body></html>";

std::shared_ptr<THtmlDocument> MakePage()
{
    TestApp();
    return THtmlDocument::FromHtml(QString::fromUtf8(Page), QUrl::fromLocalFile(QStringLiteral("/tmp/p.htm")));
}

struct TOptionCase {
    const char *Name;
    TComfortOptions Options;
    // Whether the character format / block shows the option.
    std::function<bool(const QTextCharFormat &, const QTextBlockFormat &)> Shown;
};
using orve::testing::PrintTo;

TComfortOptions With(const std::function<void(TComfortOptions &)> &Set)
{
    TComfortOptions o;
    Set(o);
    return o;
}

class ComfortOptionTest : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(ComfortOptionTest, ChangesTheLookOnlyAndSurvivesRendering)
{
    const TOptionCase &c = GetParam();
    auto doc = MakePage();
    const QString raw = doc->TextDocument().toRawText();
    const int length = doc->TextLength();
    const int word = static_cast<int>(raw.indexOf(QStringLiteral("cade")));
    const auto shown = [&] {
        QTextCursor cursor(&doc->TextDocument());
        cursor.setPosition(word + 1);
        return c.Shown(cursor.charFormat(), cursor.blockFormat());
    };
    ASSERT_FALSE(shown());

    const TComfortOptions options = c.Options;
    doc->SetLook([options](QTextDocument &Text) { TTextComfort::Apply(options, Text); },
                 TTextComfort::TintColor(options.Tint));
    EXPECT_TRUE(shown());
    EXPECT_EQ(doc->TextDocument().toRawText(), raw);
    EXPECT_EQ(doc->TextLength(), length);
    EXPECT_EQ(doc->WordAt(word), std::make_pair(word, word + 5)); // "cade."

    // Larger text and swapped colours render the page again: the look stays.
    TTxtRange range(doc, word, word + 4);
    ASSERT_TRUE(range.ExecCommand(QStringLiteral("FontSize"), true, 7));
    doc->Body().Style().SetColor(QStringLiteral("#ffffff"));
    doc->Body().Style().SetBackgroundColor(QStringLiteral("#000000"));
    doc->SetColorsInverted(true);
    EXPECT_TRUE(shown());
    EXPECT_EQ(range.QueryCommandValue(QStringLiteral("FontSize")), 7);
    EXPECT_EQ(doc->TextDocument().toRawText(), raw);
    EXPECT_EQ(doc->ShownBackground(), QColor(Qt::black));

    // Off again: the page's own look, the size still on top.
    doc->SetLook({}, QColor());
    EXPECT_FALSE(shown());
    EXPECT_EQ(range.QueryCommandValue(QStringLiteral("FontSize")), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ComfortOptionTest,
    ::testing::Values(
        TOptionCase{"SansFont", With([](auto &o) { o.Font = TFont::Sans; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        return F.fontFamilies().toStringList() == QStringList{TTextComfort::FontFamily(TFont::Sans)};
                    }},
        TOptionCase{"OpenDyslexicFont", With([](auto &o) { o.Font = TFont::OpenDyslexic; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        return F.fontFamilies().toStringList() ==
                               QStringList{TTextComfort::FontFamily(TFont::OpenDyslexic)};
                    }},
        TOptionCase{"Capitals", With([](auto &o) { o.Capitals = true; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        return F.fontCapitalization() == QFont::AllUppercase;
                    }},
        TOptionCase{"LetterSpacing", With([](auto &o) { o.LetterSpacing = 2; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        return F.fontLetterSpacingType() == QFont::PercentageSpacing && F.fontLetterSpacing() == 125;
                    }},
        TOptionCase{"WordSpacing", With([](auto &o) { o.WordSpacing = 1; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) { return F.fontWordSpacing() == 4; }},
        TOptionCase{"LineSpacing", With([](auto &o) { o.LineSpacing = 2; }),
                    [](const QTextCharFormat &, const QTextBlockFormat &B) {
                        return B.lineHeightType() == QTextBlockFormat::ProportionalHeight && B.lineHeight() == 200;
                    }},
        TOptionCase{"Everything", With([](auto &o) {
                        o.Font = TFont::Sans;
                        o.Capitals = true;
                        o.LetterSpacing = o.WordSpacing = o.LineSpacing = 1;
                        o.Tint = TTint::Cream;
                    }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &B) {
                        return F.fontCapitalization() == QFont::AllUppercase && F.fontWordSpacing() > 0 &&
                               B.lineHeight() == 150;
                    }}),
    orve::testing::RowName);

// The steps and tints as the README gives them to students and teachers.
TEST(ComfortValues, StepsAndTintsAreTheDocumentedOnes)
{
    const int letters[] = {100, 112, 125};
    const int words[] = {0, 4, 8};
    const int lines[] = {100, 150, 200};
    for (int step = 0; step <= TComfortOptions::MaxStep; ++step) {
        EXPECT_EQ(TTextComfort::LetterSpacingPercent(step), letters[step]) << step;
        EXPECT_EQ(TTextComfort::WordSpacingPixels(step), words[step]) << step;
        EXPECT_EQ(TTextComfort::LineHeightPercent(step), lines[step]) << step;
    }
    EXPECT_EQ(TTextComfort::TintColor(TTint::Cream), QColor(0xFA, 0xF3, 0xDD));
    EXPECT_EQ(TTextComfort::TintColor(TTint::LightBlue), QColor(0xDD, 0xEE, 0xFA));
    EXPECT_EQ(TTextComfort::TintColor(TTint::Grey), QColor(0xE6, 0xE6, 0xE6));
}

TEST(ComfortTint, IsTheBackgroundUntilTheColoursAreSwapped)
{
    auto doc = MakePage();
    const QColor cream(0xFA, 0xF3, 0xDD);
    doc->SetLook({}, cream);
    EXPECT_EQ(doc->ShownBackground(), cream);
    EXPECT_EQ(doc->BgColor(), cream.name());
    // The swap takes the tint as the background it swaps with the text.
    EXPECT_EQ(doc->FgColor(), QStringLiteral("#000000"));
    doc->Body().Style().SetColor(doc->BgColor());
    doc->Body().Style().SetBackgroundColor(doc->FgColor());
    doc->SetColorsInverted(true);
    EXPECT_EQ(doc->ShownBackground(), QColor(Qt::black));
    EXPECT_EQ(doc->ShownText(), cream);
    for (TTint tint : {TTint::Cream, TTint::LightBlue, TTint::Grey})
        EXPECT_GE(ReadableColors::ContrastRatio(QColor(Qt::black), TTextComfort::TintColor(tint)), 15.0);
}

// OpenDyslexic can be chosen exactly when the system has it (as fontconfig
// answers); without it the entry is greyed with the reason, and a setting that
// asks for it gets the sans. ctest runs this once more under a font
// configuration that rejects OpenDyslexic (ORVE_TEST_NO_OPENDYSLEXIC=1), so
// both sides run on a machine that has the font.
TEST(ComfortFont, OpenDyslexicGreyedExactlyWhenItIsNotInstalled)
{
    TestApp();
    QProcess fc;
    fc.start(QStringLiteral("fc-list"), {QStringLiteral("OpenDyslexic"), QStringLiteral("family")});
    ASSERT_TRUE(fc.waitForFinished(60000));
    const bool installed = !fc.readAllStandardOutput().trimmed().isEmpty();
    if (qEnvironmentVariableIsSet("ORVE_TEST_NO_OPENDYSLEXIC")) {
        ASSERT_FALSE(installed) << "the font configuration of this run still offers OpenDyslexic";
    }
    QWidget owner;
    TTextComfort comfort(&owner);
    QAction *entry = comfort.ActionFont(TFont::OpenDyslexic);
    EXPECT_EQ(entry->isEnabled(), installed);
    if (installed) {
        EXPECT_EQ(TTextComfort::FontFamily(TFont::OpenDyslexic), QStringLiteral("OpenDyslexic"));
    } else {
        EXPECT_EQ(entry->toolTip(), QString::fromUtf8("Il carattere OpenDyslexic non è installato su questo computer"));
        EXPECT_EQ(TTextComfort::FontFamily(TFont::OpenDyslexic), TTextComfort::FontFamily(TFont::Sans));
    }
    // The page's own font and the sans are always there.
    EXPECT_TRUE(comfort.ActionFont(TFont::Page)->isEnabled());
    EXPECT_TRUE(comfort.ActionFont(TFont::Sans)->isEnabled());
}

TEST(ComfortMenu, EntriesChooseAndTheSettingsFileKeepsThem)
{
    TestApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orve.ini"));
    QWidget owner;
    TTextComfort comfort(&owner);
    int changes = 0;
    QObject::connect(&comfort, &TTextComfort::Changed, [&changes] { ++changes; });
    EXPECT_TRUE(comfort.ActionFont(TFont::Page)->isChecked());
    comfort.ActionFont(TFont::Sans)->trigger();
    comfort.ActionCapitals()->trigger();
    comfort.ActionLetterSpacing(1)->trigger();
    comfort.ActionWordSpacing(2)->trigger();
    comfort.ActionLineSpacing(1)->trigger();
    comfort.ActionTint(TTint::LightBlue)->trigger();
    comfort.ActionTint(TTint::LightBlue)->trigger(); // no change: no signal
    EXPECT_EQ(changes, 6);
    EXPECT_TRUE(comfort.ActionFont(TFont::Sans)->isChecked());
    EXPECT_FALSE(comfort.ActionFont(TFont::Page)->isChecked());
    {
        TSettingsStore store(path);
        comfort.Save(store);
    }
    TTextComfort again(&owner);
    again.Restore(TSettingsStore(path));
    EXPECT_EQ(again.Options(), comfort.Options());
    EXPECT_TRUE(again.ActionTint(TTint::LightBlue)->isChecked());
    EXPECT_TRUE(again.ActionWordSpacing(2)->isChecked());
}

TEST(ComfortMenu, ValuesAFileShouldNotHoldGiveThePagesOwnLook)
{
    TestApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orve.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Reader]\nFont=Comic Sans\nCapitals=si\nLetterSpacing=7\nWordSpacing=-3\nLineSpacing=x\n"
               "Tint=viola\n");
    file.close();
    QWidget owner;
    TTextComfort comfort(&owner);
    comfort.Restore(TSettingsStore(path));
    TComfortOptions expected;
    expected.LetterSpacing = TComfortOptions::MaxStep; // held to the widest step
    EXPECT_EQ(comfort.Options(), expected);
}

} // namespace
