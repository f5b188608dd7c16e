// The main window: start-up with and without a voice, its controls, the
// interface texts, skins and the window menu.
#include "TestSupport.h"

#include "ReadableColors.h"
#include "RowNames.h"
#include "ShownColors.h"
#include "profile.h"
#include "quelvox.h"

#include <QAction>
#include <QCheckBox>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <vector>

using namespace readertest;

namespace {

// Builds real reader windows on course folders and checks what the user sees, hears and can press:
// control states, interface texts, icons, skins and the window menu. Each test has a TSpeechRoot
// in place before its TFormUnderTest, because the window settles whether it has an engine while it
// is built. The page arrives later, so tests that look at the page or at play coming back first
// call WaitForDocument. Start-up, language texts and skins run from tables of rows; the other
// tests share the voiceless FormTest fixture.
struct TStartCase {
    const char *Label;
    // Serves as input and as expectation: it sets up the speech root and is then the value wanted
    // for the engine and for each control that needs a voice.
    bool WithVoice;
};
using orve::testing::PrintTo;

class StartUpTest : public ::testing::TestWithParam<TStartCase> {};

// Without a usable voice the window is a page viewer: play comes back with
// the first page and a reading ends by itself; stop, pause and speed stay off.
TEST_P(StartUpTest, ReadingControlsFollowTheEngine)
{
    const bool voice = GetParam().WithVoice;
    // Declared before the window, so it is also destroyed after it; the window never outlives the
    // speech set-up it was built with.
    TSpeechRoot root(voice);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;

    EXPECT_EQ(form.EngineCreated(), voice);
    // The casts give the braced list one element type, which a range-for over pointers to
    // different widget classes could not deduce.
    for (QWidget *control : {static_cast<QWidget *>(form.ButtonStop), static_cast<QWidget *>(form.ButtonPause),
                             static_cast<QWidget *>(form.SpeedBox)})
        EXPECT_EQ(control->isEnabled(), voice) << control->objectName().toStdString();
    // The first page's before-navigate has turned play off in either case.
    EXPECT_FALSE(form.ButtonPlay->isEnabled());
    // These controls work on the page and not on speech, so they are expected on in both rows.
    for (QWidget *control : {static_cast<QWidget *>(form.ScanCheck), static_cast<QWidget *>(form.ButtonUpper),
                             static_cast<QWidget *>(form.ButtonLower), static_cast<QWidget *>(form.ButtonInvert)})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(form.SpeedBox->value(), 0);
    // Must be checked before WaitForDocument: until the event loop has run, there is no document
    // to return.
    EXPECT_EQ(form.Document(), nullptr);

    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_NE(form.Document(), nullptr);
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Prima pagina"));
    EXPECT_TRUE(form.ButtonPlay->isEnabled());
    // The arrival of a page gives back play alone; stop and speed must still follow the voice, or
    // a voiceless window would gain controls it cannot serve.
    EXPECT_EQ(form.ButtonStop->isEnabled(), voice);
    EXPECT_EQ(form.SpeedBox->isEnabled(), voice);

    // Both flags are set while RunUntil polls. The signal is connected before the click, so a
    // reading that ends at once, as one without a voice may, is not missed.
    bool ended = false;
    bool talked = false;
    QObject::connect(&form.Engine(), &TReadingEngine::ReadingEnded, [&ended] { ended = true; });
    form.ButtonPlay->click();
    EXPECT_FALSE(form.ButtonPlay->isEnabled());
    ASSERT_TRUE(RunUntil([&] {
        // Latches the answer: speech is over by the time the reading has ended, so asking only
        // afterwards would give false even with a voice. Once true, it stays true and the engine
        // is not asked again.
        talked = talked || QV_IsTalking();
        return ended;
    }));
    EXPECT_EQ(talked, voice);
    // Stop was never pressed, so play has to come back through the end of the reading itself.
    EXPECT_TRUE(form.ButtonPlay->isEnabled());
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Voices, StartUpTest,
                         ::testing::Values(TStartCase{"without_voice", false}, TStartCase{"with_italian_voice", true}),
                         orve::testing::RowName);

class FormTest : public ::testing::Test {
protected:
    // A member and not a local, so that it exists before the test body builds its window and goes
    // away after that window is destroyed.
    TSpeechRoot Root{false};
};

TEST_F(FormTest, WindowHasTheDesignedControls)
{
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();

    EXPECT_EQ(form.windowTitle(), QStringLiteral("ORVE IV"));
    // Tests one bit, since windowState() is a set of flags and others, such as the active one, may
    // be set beside it.
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.AppFolder(), Fixture(QStringLiteral("course/")));
    EXPECT_EQ(form.DataFolder(), Fixture(QStringLiteral("course/DATI/")));

    // Every designed control is there, and a screen reader can name every one.
    for (const char *name :
         {"spSkinPanel1", "ButtonPlay", "ButtonPause", "ButtonStop", "LabelVel", "Velocita", "CheckScandito",
          "ButtonUpper", "ButtonLower", "ButtonInvert", "ButtonSkin", "spSkinPanel2", "PageArea", "Browser"}) {
        // The names are Qt object names, and findChild searches all levels below the window, so
        // moving a control to another parent does not break this, but renaming it does.
        auto *control = form.findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
    }

    // pos() counts from the control's parent, so the numbers do not depend on where the window
    // stands. Play starts at 16 and is 40 wide, so it ends at 56, 8 pixels before pause at 64.
    struct TPlace {
        QWidget *Control;
        QPoint At;
    };
    for (const TPlace &place :
         {TPlace{form.ButtonPlay, {16, 16}}, TPlace{form.ButtonPause, {64, 16}}, TPlace{form.ButtonStop, {112, 16}},
          TPlace{form.SpeedBox, {184, 32}}, TPlace{form.SpeedLabel, {192, 16}}, TPlace{form.ScanCheck, {280, 24}},
          TPlace{form.ButtonUpper, {600, 16}}, TPlace{form.ButtonLower, {648, 16}},
          TPlace{form.ButtonInvert, {696, 16}}})
        EXPECT_EQ(place.Control->pos(), place.At) << place.Control->objectName().toStdString();
    EXPECT_EQ(form.ButtonPlay->size(), QSize(40, 40));

    EXPECT_EQ(form.Toolbar->height(), 73);
    EXPECT_EQ(form.BottomStrip->height(), 10);
    // isHidden() asks about the button itself, so a hidden parent would not make this pass.
    EXPECT_TRUE(form.ButtonSkin->isHidden());
    EXPECT_TRUE(form.ButtonSkin->toolTip().isEmpty());

    // A QSpinBox left at its defaults stops at 0 and 99; negative speeds can be entered only
    // because the window widens the range.
    EXPECT_EQ(form.SpeedBox->minimum(), INT_MIN);
    EXPECT_EQ(form.SpeedBox->maximum(), INT_MAX);
    EXPECT_EQ(form.ScanCheck->Item(0)->text(), QStringLiteral("Scandito"));
    EXPECT_FALSE(form.ScanCheck->Checked(0));

    // The interval is in milliseconds. Qt timers are coarse unless told otherwise, so the precise
    // type has to be set explicitly, and the timer must stand still while nothing is read.
    EXPECT_EQ(form.ReaderTimer->interval(), 5);
    EXPECT_EQ(form.ReaderTimer->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(form.ReaderTimer->isActive());
    EXPECT_EQ(form.TakePageTimer->interval(), 1000);
    EXPECT_TRUE(form.TakePageTimer->isSingleShot());

    // The page fills the window below the toolbar strip.
    EXPECT_EQ(form.Browser->parentWidget(), form.PageArea);
    // The two strips take 73 + 10 = 83 pixels. In a window 600 high that leaves about 517 for the
    // page, well above the 300 asked for here.
    EXPECT_GT(form.Browser->height(), form.height() / 2);
}

// The first page is not checked before it is opened: the browser shows its
// own message, and the window goes on as after any page load.
TEST_F(FormTest, MissingFirstPageLeavesTheWindowOpen)
{
    // An empty folder is a course without a first page. It is declared before the window so that
    // it is removed only after the window is gone.
    QTemporaryDir course;
    TFormUnderTest t(course.path());
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_FALSE(t.Form->TerminateRequested());
    ASSERT_NE(t.Form->Document(), nullptr);
    // Play goes off before the navigation, so a failed load must turn it on again, or it would
    // stay dead.
    EXPECT_TRUE(t.Form->ButtonPlay->isEnabled());
    EXPECT_TRUE(t.Errors.isEmpty());
}

TEST_F(FormTest, ToolbarIconsAreDrawn)
{
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    for (QToolButton *button : {form.ButtonPlay, form.ButtonPause, form.ButtonStop, form.ButtonUpper, form.ButtonLower,
                                form.ButtonInvert, form.ButtonSystemMenu}) {
        const QImage image = button->icon().pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull()) << button->objectName().toStdString();
        // Counts pixels more than half opaque; each comparison adds 0 or 1. An icon that exists
        // but is fully transparent passes the null check above and is caught here. In a 32 by 32
        // image, 60 pixels are about 6 percent.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 60) << button->objectName().toStdString();
    }
}

// A glyph stands out from its button under every skin the sample course
// offers: half its pixels at least 3:1 against the button's face (the face is
// the colour most of the button shows). A dark skin once left the dark
// letters of "larger" and "smaller" on a dark face.
TEST_F(FormTest, ToolbarGlyphsStandOutUnderEverySkin)
{
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    ASSERT_TRUE(t.WaitForDocument());
    // The empty name stands for the skin the window starts with, so it has to come first: nothing
    // here goes back to it. The others are loaded one over the other in the same window.
    for (const QString &skin : {QString(), QStringLiteral("crema.qss"), QStringLiteral("notte.qss")}) {
        if (!skin.isEmpty()) {
            ASSERT_TRUE(form.LoadSkinFile(SourceDir() + QStringLiteral("/examples/course/skins/") + skin));
        }
        for (QToolButton *button :
             {form.ButtonPlay, form.ButtonUpper, form.ButtonLower, form.ButtonInvert, form.ButtonSystemMenu}) {
            // Grabs the button as drawn, with the skin's background and border, where the icon
            // alone would not show what lies behind the glyph.
            const QImage shot = button->grab().toImage();
            const QColor face = MostCommon(ColourCounts(shot, shot.rect()));
            // Holds the contrast of each glyph pixel. The loops leave out a fifth on every side: a
            // shot 40 pixels wide is read from 8 to 31.
            std::vector<double> ratios;
            // The glyph: what differs from the face, inside the border.
            for (int y = shot.height() / 5; y < shot.height() * 4 / 5; ++y)
                for (int x = shot.width() / 5; x < shot.width() * 4 / 5; ++x) {
                    const double ratio = ReadableColors::ContrastRatio(QColor(shot.pixel(x, y)), face);
                    // A ratio of 1 means the same colour as the face. Without this limit the many
                    // face pixels would pull the median down to 1 whatever the glyph looks like.
                    if (ratio > 1.2)
                        ratios.push_back(ratio);
                }
            // Enough pixels for a median to mean something; it also keeps the indexing below from
            // reaching into an empty vector.
            ASSERT_GT(ratios.size(), 20U) << skin.toStdString() << " " << button->objectName().toStdString();
            // Puts the median in its place without sorting the rest. With 21 ratios it lands at
            // index 10, and the 11 values from there on are no smaller, so a median of 3 means
            // that at least half reach 3.
            std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
            EXPECT_GE(ratios[ratios.size() / 2], 3.0)
                << (skin.isEmpty() ? "Colore" : skin.toStdString()) << ": " << button->objectName().toStdString()
                << " on " << face.name().toStdString();
        }
    }
}

struct TTextCase {
    const char *Label;
    const char *Course;
    // An empty string expects the language file to supply nothing for that control.
    QString PlayHint, StopHint, PauseHint, LowerHint, UpperHint, InvertHint, ScanditoHint, ScanditoCaption, Speed;
};
class InterfaceTextTest : public ::testing::TestWithParam<TTextCase> {
protected:
    TSpeechRoot Root{false};
};

TEST_P(InterfaceTextTest, PutsTheLanguageFileOnTheControls)
{
    const TTextCase &row = GetParam();
    QTemporaryDir course;
    // Makes the row's folder a course root of its own: for course/DATI the window sees that
    // folder's files, not those of the course above it.
    CopyTree(Fixture(QString::fromUtf8(row.Course)), course.path());
    TFormUnderTest t(course.path());
    TReaderWindow &form = *t.Form;
    // Each hint is followed by its control's key.
    using KeyMap::TCommand;
    // The expected text passes through the same WithKey as the keys in KeyMap change, so these
    // checks follow the key table. Play and pause share one command and therefore show the same
    // key.
    EXPECT_EQ(form.ButtonPlay->toolTip(), KeyMap::WithKey(row.PlayHint, TCommand::PlayPause));
    EXPECT_EQ(form.ButtonStop->toolTip(), KeyMap::WithKey(row.StopHint, TCommand::Stop));
    EXPECT_EQ(form.ButtonPause->toolTip(), KeyMap::WithKey(row.PauseHint, TCommand::PlayPause));
    EXPECT_EQ(form.ButtonLower->toolTip(), KeyMap::WithKey(row.LowerHint, TCommand::Smaller));
    EXPECT_EQ(form.ButtonUpper->toolTip(), KeyMap::WithKey(row.UpperHint, TCommand::Larger));
    EXPECT_EQ(form.ButtonInvert->toolTip(), KeyMap::WithKey(row.InvertHint, TCommand::Invert));
    EXPECT_EQ(form.ScanCheck->toolTip(), KeyMap::WithKey(row.ScanditoHint, TCommand::Scan));
    EXPECT_EQ(form.ScanCheck->Caption(), row.ScanditoCaption);
    // The item's text is the same in every row; only the group's caption and hint come from the
    // language file.
    EXPECT_EQ(form.ScanCheck->Item(0)->text(), QStringLiteral("Scandito"));
    EXPECT_EQ(form.SpeedLabel->text(), row.Speed);
    // A screen reader hears the hint (or, without one, what the control
    // does) and the key.
    EXPECT_TRUE(form.ButtonPlay->accessibleDescription().startsWith(
        row.PlayHint.isEmpty() ? KeyMap::KeyOf(TCommand::PlayPause).Description : row.PlayHint));
    // Written out in full, so this one does fail if the key's name changes. The key is told in
    // Italian even over the English hints.
    EXPECT_TRUE(form.ButtonPlay->accessibleDescription().endsWith(QStringLiteral("Tasto: Spazio")));
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceTextTest,
                         ::testing::Values(TTextCase{"english", "course", "Play", "Stop", "Pause", "Smaller", "Larger",
                                                     "Invert", "Syllables", "Mode", "Speed"},
                                           // The course's LANGUAGE.INI names english, which this folder lacks.
                                           TTextCase{"missing_file", "course/DATI", "", "", "", "", "", "", "", "",
                                                     ""}),
                         orve::testing::RowName);

TEST_F(FormTest, SampleCourseHasItalianAndEnglishTexts)
{
    const QString course = SourceDir() + QStringLiteral("/examples/course/");
    TFormUnderTest t(course);
    EXPECT_EQ(t.Form->SpeedLabel->text(), QString::fromUtf8("Velocità"));
    EXPECT_FALSE(t.Form->ButtonPlay->toolTip().isEmpty());

    for (const char *language : {"italian", "english"}) {
        // Read directly from disk, because the window shows the texts of one language only and
        // gaps in the other would go unseen.
        const auto texts = platform::profile::TProfile::LoadFromFile(
            QFile::encodeName(course + QString::fromUtf8(language) + QStringLiteral(".str")).toStdString());
        // The default is empty, so a missing key and a key without text fail alike.
        for (int key = 1; key <= 9; ++key)
            EXPECT_FALSE(texts.ReadString("Hint", std::to_string(key), "").empty()) << language << " key " << key;
    }
}

struct TSkinCase {
    const char *Label;
    QString File; // relative to the test data, or to the source tree when it starts with "/"
    bool Loads;
    const char *Description; // after the attempt
};
class SkinTest : public ::testing::TestWithParam<TSkinCase> {
protected:
    TSpeechRoot Root{false};
};

// A skin dresses the strips; a broken one is refused and the current stays;
// none of them changes how the page looks.
TEST_P(SkinTest, LoadsStyleSheetsAndLeavesThePageAlone)
{
    const TSkinCase &row = GetParam();
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.SkinDescription(), QStringLiteral("Colore"));
    const QString before = form.Toolbar->styleSheet();
    // Taken only after the document has arrived; an earlier picture would differ from the later
    // one because of the loading, not the skin.
    const QImage page = form.Browser->grab().toImage();

    // A leading slash does not mean an absolute path here: "/examples/course/skins/notte.qss" is
    // appended to the source folder, "skins/rotto.qss" to the test course.
    const QString file =
        row.File.startsWith(u'/') ? SourceDir() + row.File : Fixture(QStringLiteral("course/")) + row.File;
    QString error;
    EXPECT_EQ(form.LoadSkinFile(file, &error), row.Loads) << error.toStdString();
    EXPECT_EQ(form.SkinDescription(), QString::fromUtf8(row.Description));
    // The message and the result must agree: text exactly when the load is refused, none when it
    // succeeds.
    EXPECT_EQ(error.isEmpty(), row.Loads);
    // Checks both directions: an accepted skin must change the style sheet, and a refused one must
    // leave it exactly as it was, with nothing half applied.
    EXPECT_EQ(form.Toolbar->styleSheet() == before, !row.Loads);
    EXPECT_EQ(form.Browser->grab().toImage(), page);
}

INSTANTIATE_TEST_SUITE_P(Files, SkinTest,
                         ::testing::Values(TSkinCase{"sample_night", "/examples/course/skins/notte.qss", true, "Notte"},
                                           TSkinCase{"white_on_white", "skins/bianco.qss", true, "bianco"},
                                           TSkinCase{"syntax_error", "skins/rotto.qss", false, "Colore"},
                                           TSkinCase{"not_text", "/examples/course/immagini/sole.png", false, "Colore"},
                                           TSkinCase{"missing", "skins/manca.qss", false, "Colore"}),
                         orve::testing::RowName);

TEST_F(FormTest, WindowMenuKeepsTheItalianCaptionTexts)
{
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    EXPECT_EQ(form.ButtonSystemMenu->toolTip(), QStringLiteral("Menu di sistema"));
    // The & marks the access key, here the n; the tooltip carries the same word without it.
    EXPECT_EQ(form.ActionMinimize->text(), QStringLiteral("Mi&nimizza"));
    EXPECT_EQ(form.ActionMinimize->toolTip(), QStringLiteral("Minimizza"));
    EXPECT_EQ(form.ActionMaximize->text(), QStringLiteral("&Ripristina")); // the window starts maximised
    EXPECT_EQ(form.ActionRollUp->text(), QStringLiteral("Arroto&la"));
    EXPECT_EQ(form.ActionRollUp->toolTip(), QStringLiteral("Arrotola"));
    EXPECT_EQ(form.ActionClose->text(), QStringLiteral("&Chiudi"));
    EXPECT_EQ(form.ActionClose->toolTip(), QStringLiteral("Chiudi"));

    // One action works both ways. Rolling up hides the page and takes the window out of its
    // maximised state, so the other action's caption changes from restore to maximise.
    form.ActionRollUp->trigger();
    EXPECT_TRUE(form.RolledUp());
    EXPECT_TRUE(form.PageArea->isHidden());
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.ActionMaximize->text(), QStringLiteral("Ma&ssimizza"));
    form.ActionRollUp->trigger();
    EXPECT_FALSE(form.RolledUp());
    EXPECT_FALSE(form.PageArea->isHidden());
    // The window was maximised before it was rolled up, so unrolling has to bring back that state
    // and not just show the page.
    EXPECT_TRUE(form.isMaximized());
}

} // namespace
