// The text's look: each option changes formats only (the page's text and
// positions stay), survives a re-rendering (sizes, swapped colours), goes
// away when switched off, and is kept in the settings file.
#include "ReadableColors.h"
#include "ReaderTestSupport.h"
#include "RowNames.h"
#include "SettingsStore.h"
#include "TextComfort.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using TFont = TComfortOptions::TFont;
using TTint = TComfortOptions::TTint;

// The bytes \xC3\xA9 are one letter in UTF-8, so the page has to go through QString::fromUtf8. The
// tests measure at "cade": it has a font size of its own (5), stands outside the Courier run, and
// its full stop follows the closing font tag. The line break, link and table put separators and
// cell markers into the raw text that is compared before and after.
const char *const Page = "<html><body bgcolor=\"#ffffff\">"
                         "<h1>Titolo</h1><p><font face=\"Courier\">L'acqua</font> scorre, <b>perch\xC3\xA9</b> "
                         "<font size=\"5\">cade</font>.</p><p>Seconda<br>riga <a href=\"x.htm\">link</a>.</p>"
                         "<table><tr><td>cella</td><td>due</td></tr></table></body></html>";

std::shared_ptr<THtmlDocument> MakePage()
{
    TestApp();
    return THtmlDocument::FromHtml(QString::fromUtf8(Page), QUrl::fromLocalFile(QStringLiteral("/tmp/p.htm")));
}

// One option, or several, with a test for it in the formats at one place of the page. Shown has to
// be false on the untouched page and true once Options are applied; a row whose value equals the
// page's default fails at the first assertion.
struct TOptionCase {
    const char *Name;
    TComfortOptions Options;
    // Whether the character format / block shows the option.
    std::function<bool(const QTextCharFormat &, const QTextBlockFormat &)> Shown;
};
using orve::testing::PrintTo;

// Starts from the default options and lets Set change them, so a row states just the fields in
// which it differs from the page's own look.
TComfortOptions With(const std::function<void(TComfortOptions &)> &Set)
{
    TComfortOptions o;
    Set(o);
    return o;
}

class ComfortOptionTest : public ::testing::TestWithParam<TOptionCase> {};

// Takes one document through four states: untouched, look applied, rendered again with a larger
// word and swapped colours, look removed. The same lambda judges the option in each state, while
// the raw text taken at the start shows that no state adds or drops a character.
TEST_P(ComfortOptionTest, ChangesTheLookOnlyAndSurvivesRendering)
{
    const TOptionCase &c = GetParam();
    auto doc = MakePage();
    // The raw text keeps paragraph separators, line breaks and table markers as single characters,
    // where the plain text would turn some of them into others. An index in it is therefore also a
    // position in the document, which is how "cade" is located below.
    const QString raw = doc->TextDocument().toRawText();
    const int length = doc->TextLength();
    const int word = static_cast<int>(raw.indexOf(QStringLiteral("cade")));
    // Makes a new cursor and asks for the document on each call, so nothing is carried over from
    // before a re-rendering.
    const auto shown = [&] {
        QTextCursor cursor(&doc->TextDocument());
        // A cursor's character format is that of the character before it. One past the start of
        // the word reads the "c"; at the start itself it would read the blank in front, which is
        // outside the font tag.
        cursor.setPosition(word + 1);
        return c.Shown(cursor.charFormat(), cursor.blockFormat());
    };
    // An assertion that stops the test: if the page already showed the option, the checks after
    // SetLook would prove nothing.
    ASSERT_FALSE(shown());

    // A copy for the lambda below to capture by value, so the function owns its options for as
    // long as the document keeps it.
    const TComfortOptions options = c.Options;
    doc->SetLook([options](QTextDocument &Text) { TTextComfort::Apply(options, Text); },
                 TTextComfort::TintColor(options.Tint));
    EXPECT_TRUE(shown());
    EXPECT_EQ(doc->TextDocument().toRawText(), raw);
    EXPECT_EQ(doc->TextLength(), length);
    EXPECT_EQ(doc->WordAt(word), std::make_pair(word, word + 5)); // "cade."

    // Larger text and swapped colours render the page again: the look stays.
    TTxtRange range(doc, word, word + 4);
    // The range covers the four letters without the full stop and takes them from the page's size
    // 5 to 7. Size 7 is a change made through the range and no part of the look, so it can be told
    // apart from the look when that is removed at the end.
    ASSERT_TRUE(range.ExecCommand(QStringLiteral("FontSize"), true, 7));
    doc->Body().Style().SetColor(QStringLiteral("#ffffff"));
    doc->Body().Style().SetBackgroundColor(QStringLiteral("#000000"));
    // Comes after the two body colours, which are the ones to be shown: white text on black.
    // ShownBackground is expected to be black in the row with a tint as well, so swapped colours
    // win over a tint.
    doc->SetColorsInverted(true);
    EXPECT_TRUE(shown());
    EXPECT_EQ(range.QueryCommandValue(QStringLiteral("FontSize")), 7);
    EXPECT_EQ(doc->TextDocument().toRawText(), raw);
    EXPECT_EQ(doc->ShownBackground(), QColor(Qt::black));

    // Off again: the page's own look, the size still on top.
    doc->SetLook({}, QColor());
    // An empty function and an invalid colour take both halves of the look away, formats and tint.
    // The option must be gone although the colours are still swapped, and the size 7 must remain.
    EXPECT_FALSE(shown());
    EXPECT_EQ(range.QueryCommandValue(QStringLiteral("FontSize")), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ComfortOptionTest,
    ::testing::Values(
        TOptionCase{"SansFont", With([](auto &o) { o.Font = TFont::Sans; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        // The whole list is compared, so the chosen family has to be the only one,
                        // with none of the page's families left beside it.
                        return F.fontFamilies().toStringList() == QStringList{TTextComfort::FontFamily(TFont::Sans)};
                    }},
        TOptionCase{"OpenDyslexicFont", With([](auto &o) { o.Font = TFont::OpenDyslexic; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        // Asks FontFamily instead of writing the name, because on a system without
                        // OpenDyslexic that function gives the sans family; the row then expects
                        // the same as SansFont and still holds.
                        return F.fontFamilies().toStringList() ==
                               QStringList{TTextComfort::FontFamily(TFont::OpenDyslexic)};
                    }},
        TOptionCase{"Capitals", With([](auto &o) { o.Capitals = true; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        // Capitals are a property of the font, not a change of letters: the
                        // document still holds "cade", which is why the raw text can stay equal.
                        return F.fontCapitalization() == QFont::AllUppercase;
                    }},
        TOptionCase{"LetterSpacing", With([](auto &o) { o.LetterSpacing = 2; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) {
                        // Step 2 is 125 per cent. The type is checked with the number, since 125
                        // under absolute spacing would mean pixels.
                        return F.fontLetterSpacingType() == QFont::PercentageSpacing && F.fontLetterSpacing() == 125;
                    }},
        TOptionCase{"WordSpacing", With([](auto &o) { o.WordSpacing = 1; }),
                    [](const QTextCharFormat &F, const QTextBlockFormat &) { return F.fontWordSpacing() == 4; }},
        TOptionCase{"LineSpacing", With([](auto &o) { o.LineSpacing = 2; }),
                    [](const QTextCharFormat &, const QTextBlockFormat &B) {
                        // Step 2 is 200 per cent of the normal line. Line height belongs to the
                        // block, so the character format is ignored, and the type matters because
                        // 200 as a fixed height would be pixels.
                        return B.lineHeightType() == QTextBlockFormat::ProportionalHeight && B.lineHeight() == 200;
                    }},
        TOptionCase{"Everything", With([](auto &o) {
                        // Sets all the options at once to show that they don't displace one
                        // another. The check samples both kinds of format: capitals and word
                        // spacing in the characters, and the height 150 of line step 1 in the
                        // block.
                        o.Font = TFont::Sans;
                        o.Capitals = true;
                        o.LetterSpacing = o.WordSpacing = o.LineSpacing = 1;
                        // The one row here with a tint, so it also puts the swapped black
                        // background to the test against a tint.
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
    // The index is the step, and step 0 is the page's own look: 100 per cent, 0 extra pixels, 100
    // per cent. Each array has values for steps 0 to 2, so a higher MaxStep needs a further value
    // in all three, or the loop reads past their ends.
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
    // A tint without a format function: the two arguments of SetLook work independently.
    doc->SetLook({}, cream);
    EXPECT_EQ(doc->ShownBackground(), cream);
    EXPECT_EQ(doc->BgColor(), cream.name());
    // The swap takes the tint as the background it swaps with the text.
    EXPECT_EQ(doc->FgColor(), QStringLiteral("#000000"));
    // The tint becomes the text colour and the page's text colour the background. FgColor is read
    // after the body's text colour has been set and must still give the black of before; if it
    // followed the style, both colours would be cream.
    doc->Body().Style().SetColor(doc->BgColor());
    doc->Body().Style().SetBackgroundColor(doc->FgColor());
    doc->SetColorsInverted(true);
    EXPECT_EQ(doc->ShownBackground(), QColor(Qt::black));
    EXPECT_EQ(doc->ShownText(), cream);
    // Black with a tint is the pair on show both before the swap (black on tint) and after it
    // (tint on black), so one ratio for each tint covers both directions.
    for (TTint tint : {TTint::Cream, TTint::LightBlue, TTint::Grey})
        EXPECT_GE(ReadableColors::ContrastRatio(QColor(Qt::black), TTextComfort::TintColor(tint)), 15.0);
}

struct TTintCase {
    const char *Name;
    const char *Page; // a whole page; empty: the sample course's first page
};
// GoogleTest finds this overload through the type's namespace and uses it in its messages; without
// it a failing row would be printed as the bytes of the struct.
void PrintTo(const TTintCase &C, std::ostream *Os)
{
    *Os << C.Name;
}

// What is drawn behind the text at a place: the word's own mark, else its
// cell's or block's background, else the page's.
QColor Behind(QTextDocument &Doc, const QTextBlock &Block, const QTextCharFormat &Format)
{
    // The brush's style decides, not its colour: a brush that was never set still reports black,
    // and text without a mark would then be measured against black.
    if (Format.background().style() != Qt::NoBrush)
        return Format.background().color();
    if (Block.blockFormat().background().style() != Qt::NoBrush)
        return Block.blockFormat().background().color();
    // The cursor serves to find the innermost table around the block. The cell is asked before the
    // table because its background is painted over the table's.
    QTextCursor cursor(Block);
    if (QTextTable *table = cursor.currentTable()) {
        const QBrush cell = table->cellAt(Block.position()).format().background();
        if (cell.style() != Qt::NoBrush)
            return cell.color();
        if (table->format().background().style() != Qt::NoBrush)
            return table->format().background().color();
    }
    return Doc.rootFrame()->frameFormat().background().color();
}

// Every background the page paints itself, but the words' own marks.
QStringList PaintedBackgrounds(QTextDocument &Doc)
{
    QStringList painted;
    // A std::function because the lambda calls itself for nested frames; childFrames gives direct
    // children only. A table is a frame too, so its own background is listed as "frame" and those
    // of its cells as "cell".
    const std::function<void(QTextFrame *)> frames = [&](QTextFrame *Frame) {
        for (QTextFrame *child : Frame->childFrames()) {
            if (child->frameFormat().hasProperty(QTextFormat::BackgroundBrush))
                painted << QStringLiteral("frame ") + child->frameFormat().background().color().name();
            if (auto *table = qobject_cast<QTextTable *>(child))
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c)
                        if (table->cellAt(r, c).format().hasProperty(QTextFormat::BackgroundBrush))
                            painted << QStringLiteral("cell ") +
                                           table->cellAt(r, c).format().background().color().name();
            frames(child);
        }
    };
    frames(Doc.rootFrame());
    // Walks the blocks of the whole document, those inside table cells included. A background
    // picture counts like a colour, since it would cover the tint just the same.
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().hasProperty(QTextFormat::BackgroundBrush) ||
            b.blockFormat().hasProperty(QTextFormat::BackgroundImageUrl))
            painted << QStringLiteral("block ") + b.text();
    // For the root frame only a picture is reported: its background colour is where the tint
    // itself is put, and the test checks that colour separately.
    if (Doc.rootFrame()->frameFormat().hasProperty(QTextFormat::BackgroundImageUrl))
        painted << QStringLiteral("page picture");
    return painted;
}

class TintPageTest : public ::testing::TestWithParam<TTintCase> {};

// A tint is the background of every page, whatever background the page gives
// itself, and every text stays readable on it; the page's own colours come
// back when the tint is taken away.
TEST_P(TintPageTest, ReplacesThePagesBackgroundAndKeepsTextReadable)
{
    const TTintCase &c = GetParam();
    TestApp();
    QString html = QString::fromUtf8(c.Page);
    QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/p.htm"));
    if (html.isEmpty()) {
        // The sample page is found through ORVE_SOURCE_DIR. If the variable is not set, the path
        // begins at /examples, the file doesn't open, and the assertion prints the path that was
        // tried.
        const QString first =
            QString::fromLocal8Bit(qgetenv("ORVE_SOURCE_DIR")) + QStringLiteral("/examples/course/index.htm");
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << first.toStdString();
        html = QString::fromUtf8(file.readAll());
        url = QUrl::fromLocalFile(first);
    }
    auto doc = THtmlDocument::FromHtml(html, url);
    // Read before the first tint, for comparison at the end. Three tints and several renderings
    // lie between, so a tint stored as if it were the page's own colour would show there.
    const QColor own = doc->TextDocument().rootFrame()->frameFormat().background().color();
    // Each tint is set on top of the one before, without taking that away first, so this also
    // checks that a new tint fully replaces the old one.
    for (TTint tint : {TTint::Cream, TTint::LightBlue, TTint::Grey}) {
        const QColor colour = TTextComfort::TintColor(tint);
        doc->SetLook({}, colour);
        // Once on the page as it is, once after the page is written anew.
        for (const char *when : {"at once", "rendered again"}) {
            if (std::string(when) == "rendered again") {
                // Swapping on and off again leaves the colours as they were but has the page
                // rendered twice. The backgrounds in the HTML must not return with that.
                doc->SetColorsInverted(true);
                doc->SetColorsInverted(false);
            }
            QTextDocument &text = doc->TextDocument();
            EXPECT_EQ(text.rootFrame()->frameFormat().background().color(), colour) << when;
            EXPECT_EQ(doc->ShownBackground(), colour) << when;
            // Compared with an empty list rather than by its size, so that a failure names the
            // frames, cells or blocks that still paint a background.
            EXPECT_EQ(PaintedBackgrounds(text), QStringList()) << when;
            for (QTextBlock b = text.begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    // Text without a colour of its own is drawn in the page's text colour. Its
                    // format reports black for an unset brush, so the colour shown has to come
                    // from the document.
                    const QColor ink =
                        format.foreground().style() == Qt::NoBrush ? doc->ShownText() : format.foreground().color();
                    EXPECT_GE(ReadableColors::ContrastRatio(ink, Behind(text, b, format)), ReadableColors::MinimumRatio)
                        << when << ": \"" << it.fragment().text().toStdString() << "\" " << ink.name().toStdString();
                }
        }
    }
    doc->SetLook({}, QColor());
    EXPECT_EQ(doc->TextDocument().rootFrame()->frameFormat().background().color(), own);
}

// The rows give a background in the different ways HTML allows: attribute, style sheet, inline
// style, blocks, table and cells, picture. Several have light text on a dark ground, such as white
// on #203040, which would be unreadable if only the background were replaced by a pale tint. The
// names become parts of test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pages, TintPageTest,
    ::testing::Values(
        TTintCase{"BodyBgcolor", "<html><body bgcolor=\"#203040\" text=\"#ffffff\"><p>Testo chiaro.</p></body></html>"},
        TTintCase{"SheetOnBody", "<html><head><style>body { background: #300000; color: #eeeeee }</style></head>"
                                 "<body><p>Testo chiaro.</p></body></html>"},
        TTintCase{"StyleOnBody",
                  "<html><body style=\"background: #102010; color: #f0f0f0\"><p>Testo chiaro.</p></body></html>"},
        TTintCase{"BackgroundColourOnBody",
                  "<html><body style=\"background-color: navy; color: yellow\"><p>Testo giallo.</p></body></html>"},
        TTintCase{"StyleOnBlocks", "<html><body><div style=\"background: #333333; color: #ffffff\">Scuro.</div>"
                                   "<p style=\"background-color: #ffff00\">Giallo <a href=\"x.htm\">link</a>.</p>"
                                   "<h2 style=\"background:#000;color:#fff\">Titolo</h2></body></html>"},
        TTintCase{"TableCells", "<html><body><table bgcolor=\"#444444\"><tr><td bgcolor=\"#000000\">"
                                "<font color=\"#ffffff\">Cella</font></td><td>due</td></tr></table></body></html>"},
        TTintCase{"PictureBehindThePage",
                  "<html><body background=\"sfondo.png\" text=\"#dddddd\"><p>Testo.</p></body></html>"},
        TTintCase{"SampleCourseFirstPage", ""}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// OpenDyslexic can be chosen exactly when the system has it (as fontconfig
// answers); without it the entry is greyed with the reason, and a setting that
// asks for it gets the sans. ctest runs this once more under a font
// configuration that rejects OpenDyslexic (ORVE_TEST_NO_OPENDYSLEXIC=1), so
// both sides run on a machine that has the font.
TEST(ComfortFont, OpenDyslexicGreyedExactlyWhenItIsNotInstalled)
{
    TestApp();
    QProcess fc;
    // Lists the families of the fonts matching the pattern OpenDyslexic. The output decides: with
    // no matching font it is empty, and "installed" is false.
    fc.start(QStringLiteral("fc-list"), {QStringLiteral("OpenDyslexic"), QStringLiteral("family")});
    ASSERT_TRUE(fc.waitForFinished(60000));
    const bool installed = !fc.readAllStandardOutput().trimmed().isEmpty();
    // Makes sure that the run meant to lack the font really lacks it. Otherwise the test would
    // take the installed branch a second time and pass without having tried the greyed entry.
    if (qEnvironmentVariableIsSet("ORVE_TEST_NO_OPENDYSLEXIC")) {
        ASSERT_FALSE(installed) << "the font configuration of this run still offers OpenDyslexic";
    }
    // Declared before comfort, so it is destroyed after it.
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
    // Counts the signals, so that the test sees both a missing one and one too many, for instance
    // from the entry that loses its check mark when another is chosen.
    QObject::connect(&comfort, &TTextComfort::Changed, [&changes] { ++changes; });
    EXPECT_TRUE(comfort.ActionFont(TFont::Page)->isChecked());
    comfort.ActionFont(TFont::Sans)->trigger();
    comfort.ActionCapitals()->trigger();
    comfort.ActionLetterSpacing(1)->trigger();
    comfort.ActionWordSpacing(2)->trigger();
    comfort.ActionLineSpacing(1)->trigger();
    comfort.ActionTint(TTint::LightBlue)->trigger();
    comfort.ActionTint(TTint::LightBlue)->trigger(); // no change: no signal
    // Seven triggers, six changes: font, capitals, letter, word and line spacing, and the first
    // choice of the tint.
    EXPECT_EQ(changes, 6);
    EXPECT_TRUE(comfort.ActionFont(TFont::Sans)->isChecked());
    EXPECT_FALSE(comfort.ActionFont(TFont::Page)->isChecked());
    {
        // The store lives in a block of its own, so it is destroyed before the file is opened
        // again below.
        TSettingsStore store(path);
        comfort.Save(store);
    }
    // A new object begins with the default options, so what it has after Restore can only come
    // from the file.
    TTextComfort again(&owner);
    again.Restore(TSettingsStore(path));
    EXPECT_EQ(again.Options(), comfort.Options());
    // Equal options alone would not show that the menu follows them, so the check marks are looked
    // at as well.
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
    // One bad value for each setting: names that are no font or tint, a word that is no truth
    // value, a step above the highest, a negative step, and a step that is no number. Line by line
    // they are valid INI, so it is the values that have to be refused.
    file.write("[Reader]\nFont=Comic Sans\nCapitals=si\nLetterSpacing=7\nWordSpacing=-3\nLineSpacing=x\n"
               "Tint=viola\n");
    // Closing writes out what QFile still buffers; Restore reads the file by its path and could
    // otherwise find it empty.
    file.close();
    QWidget owner;
    TTextComfort comfort(&owner);
    comfort.Restore(TSettingsStore(path));
    // A step out of range is no step the student chose: the default, not the widest.
    EXPECT_EQ(comfort.Options(), TComfortOptions());
}

} // namespace
