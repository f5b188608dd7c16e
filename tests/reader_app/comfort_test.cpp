// Own texts, the voice menu, the kept settings and the text's look, on the
// real window (offscreen) with the real voice on the silent sink.
#include "OwnText.h"
#include "RowNames.h"
#include "SessionKeeper.h"
#include "TestSupport.h"
#include "TextComfort.h"
#include "TraceSupport.h"
#include "VoiceMenu.h"
#include "WordSplitter.h"
#include "quelvox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

using namespace readertest;
using orve::testing::ExpectTicksOnTheSpokenWord;
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

namespace {

// Configuration with one language and one voice, the same text that TSpeechRoot(true) writes.
const QByteArray ItalianVoice = "[Advanced]\r\nSAPI5=1\r\n[Languages]\r\n1040=1\r\n[1040]\r\nItalian=1\r\n";
// Two languages, with the names the voice menu shows under [Aliases]. Under [Test] there is a
// sentence for Italian alone, so English exercises the case of a language without one.
const QByteArray TwoLanguages = "[Advanced]\r\nSAPI5=1\r\n[Languages]\r\n1040=1\r\n2057=1\r\n"
                                "[Aliases]\r\n1040=Italiano\r\n2057=English\r\n"
                                "[Test]\r\n1040=Ciao, sono la voce italiana.\r\n"
                                "[1040]\r\nItalian=1\r\n[2057]\r\nEnglish (Great Britain)=1\r\n";

// Reads the page shown to its end.
bool ReadToTheEnd(TReaderWindow &Form)
{
    bool ended = false;
    // Connected before Play is pressed, so that the end of a short reading cannot be missed. It is
    // disconnected again below because the lambda refers to a local variable while the engine
    // lives on.
    const auto connection = QObject::connect(&Form.Engine(), &TReadingEngine::ReadingEnded, [&ended] { ended = true; });
    Form.ButtonPlay->click();
    const bool ok = RunUntil([&ended] { return ended; });
    QObject::disconnect(connection);
    return ok;
}

QString PageFile(TReaderWindow &Form)
{
    // toLocalFile gives an empty string for an address that is not a local file, so a comparison
    // with a path then fails.
    return Form.Browser->LocationURL().toLocalFile();
}

QStringList MenuTexts(const QMenu *Menu)
{
    QStringList texts;
    // A separator becomes "-", so that one list comparison covers the texts, their order and the
    // places of the separators. The "&" of a shortcut letter stays in the text.
    for (const QAction *action : Menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// ---------------------------------------------------------------- menu

TEST(ComfortWindow, WindowMenuKeepsTheDesignedEntriesFirst)
{
    TSpeechRoot root(ItalianVoice);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    const QStringList texts = MenuTexts(t.Form->SystemMenu);
    // The second entry reads "Ripristina" while the window is maximised.
    const QStringList designed = {
        QStringLiteral("Mi&nimizza"), t.Form->ActionMaximize->text(),       QStringLiteral("Arroto&la"),
        QStringLiteral("-"),          QString::fromUtf8("Cambia &aspetto"), QStringLiteral("-"),
        QStringLiteral("&Chiudi")};
    // The seven designed entries must be there before the first seven are compared; additions may
    // only follow them.
    ASSERT_GE(texts.size(), designed.size());
    EXPECT_EQ(texts.mid(0, designed.size()), designed);
    // The search starts after the designed entries, so an addition that slipped in among them is
    // not found here.
    for (const char *entry : {"&Apri...", "Leggi a&ppunti", "&Voce", "Aspetto del &testo"})
        EXPECT_TRUE(texts.mid(designed.size()).contains(QString::fromUtf8(entry))) << entry;
    EXPECT_EQ(t.Form->ActionOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(t.Form->ActionReadClipboard->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+V")));
}

// ---------------------------------------------------------------- own texts

TEST(OwnTexts, OpenAsksInTheLastFolderAndReadsTheFileOnTheSpokenWord)
{
    TSpeechRoot root(ItalianVoice);
    QTemporaryDir dir;
    QStringList asked;
    // Empty until the loop below sets it, which makes the first dialog a cancelled one. Both this
    // and the list above are declared before the window, because its settings keep references to
    // them.
    QString answer;
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) {
        S.ChooseTextFile = [&](const QString &Folder) {
            asked << Folder;
            return answer;
        };
    });
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    form.show();
    form.activateWindow();
    // A shortcut reaches its action only in the active window, so the key press below has to wait
    // for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Ctrl+O, the dialog cancelled: it started at home, nothing changes.
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.last(), QDir::homePath());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Prima pagina"));

    struct TFile {
        const char *Name;
        const char *FirstWord;
        const char *LastWord;
    };
    // Runs the whole path for two kinds of file: choose it in the dialog, wait for its page, read
    // it to the end with a trace, then compare the trace with the text handed to the voice.
    for (const TFile &file : {TFile{"appunti-1252.txt", "Perché", "nuovo."}, TFile{"pagina.html", "Una", "avanti."}}) {
        answer = Fixture(QStringLiteral("own/")) + QString::fromUtf8(file.Name);
        form.ActionOpen->trigger();
        ASSERT_TRUE(t.WaitForDocument()) << file.Name;
        // The cancelled dialog was the first request and left no folder behind, so the second
        // (size 2) still starts at home. The third starts in the folder of the file opened before
        // it; both files lie in own/, so the folder of the current answer is the same one.
        EXPECT_EQ(asked.last(), asked.size() == 2 ? QDir::homePath() : QFileInfo(answer).absolutePath());
        EXPECT_EQ(PageFile(form), answer);
        const QString trace = dir.filePath(QString::fromUtf8(file.Name) + QStringLiteral(".trace"));
        ASSERT_TRUE(form.SetTraceFile(trace));
        ASSERT_TRUE(ReadToTheEnd(form)) << file.Name;
        form.SetTraceFile(QString());
        const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace);
        ExpectTicksOnTheSpokenWord(ticks, file.Name, form.Engine().HandedText());
        QStringList words;
        for (const TTraceTick &tick : ticks)
            words << tick.Highlighted.trimmed();
        // The first word is looked for in what was highlighted, the last in what was handed over,
        // since a short word at the end may never be highlighted.
        EXPECT_TRUE(words.contains(QString::fromUtf8(file.FirstWord))) << words.join(u' ').toStdString();
        // The whole text went to the voice (a last short word may pass between two ticks).
        EXPECT_TRUE(form.Engine().HandedText().trimmed().endsWith(QString::fromUtf8(file.LastWord)))
            << form.Engine().HandedText().toStdString();
    }
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// The folder of the last file opened is where "Apri..." starts in the next
// session too (kept as OpenFolder).
TEST(OwnTexts, TheLastFolderIsKeptForTheNextSession)
{
    TSpeechRoot root(false);
    QTemporaryDir config;
    // The ORVE folder does not exist yet, so the value can be read back below only if saving also
    // creates the folder.
    const QString settings = config.filePath(QStringLiteral("ORVE/orve.ini"));
    const QString file = Fixture(QStringLiteral("own/")) + QStringLiteral("appunti-1252.txt");
    const QString folder = QFileInfo(file).absolutePath();
    QStringList asked;
    const auto adjust = [&](TReaderSettings &S) {
        S.SettingsFile = settings;
        S.ChooseTextFile = [&](const QString &Folder) {
            asked << Folder;
            // The first dialog returns the file, the second is cancelled: in the second session
            // just the folder it starts in matters.
            return asked.size() == 1 ? file : QString();
        };
    };
    {
        TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
        ASSERT_TRUE(t.WaitForDocument());
        t.Form->ActionOpen->trigger();
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_EQ(PageFile(*t.Form), file);
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    }
    QApplication::processEvents();
    // Read through a store of the test's own, so the value has to be in the file and not merely in
    // the memory of the first window.
    EXPECT_EQ(TSettingsStore(settings).ReadString(QStringLiteral("Reader"), QStringLiteral("OpenFolder")), folder);
    TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
    ASSERT_TRUE(t.WaitForDocument());
    t.Form->ActionOpen->trigger();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), folder);
}

// Four refusals: a file that does not exist, one named as text whose bytes begin like a PNG image,
// a PDF with nothing after its first mark, and the folder itself. For each, OpenFile returns
// false, reports exactly one message and leaves the course page in place.
TEST(OwnTexts, AFileThatCannotBeOpenedLeavesThePageWithAMessage)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    // The length 6 counts the two zero bytes, at which a plain string would end.
    WriteFile(dir.filePath(QStringLiteral("foto.txt")), QByteArray("\x89PNG\0\0", 6));
    WriteFile(dir.filePath(QStringLiteral("doc.pdf")), "%PDF");
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    for (const char *name : {"manca.txt", "foto.txt", "doc.pdf", "."}) {
        // Cleared for each name so that the count of one below belongs to this attempt.
        t.Errors.clear();
        EXPECT_FALSE(t.Form->OwnTexts()->OpenFile(dir.filePath(QString::fromUtf8(name)))) << name;
        ASSERT_EQ(t.Errors.size(), 1) << name;
        // Lets a page load that was queued in spite of the refusal take effect before the title is
        // checked.
        QApplication::processEvents();
        EXPECT_EQ(t.Form->Document()->Title(), QStringLiteral("Prima pagina")) << name;
    }
}

TEST(OwnTexts, AFileDroppedOnThePageOpens)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    // The events go to the viewport, the child widget that lies under the pointer when something
    // is dragged over the text.
    QWidget *target = t.Form->Browser->viewport();
    QMimeData data;
    const QString file = Fixture(QStringLiteral("own/appunti-1252.txt"));
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // A real drag sends the drop only after an accepted enter; here both are sent by hand in that
    // order, and each has to be accepted on its own.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(PageFile(*t.Form), file);
    EXPECT_TRUE(t.Form->Document()->Body().InnerText().startsWith(QString::fromUtf8("Perché l’acqua")));

    // Text that is not a file is left to the page.
    QMimeData text;
    text.setText(QStringLiteral("parole"));
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared first so that it can be true afterwards only if a handler accepted the
    // event.
    other.setAccepted(false);
    QApplication::sendEvent(t.Form.get(), &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST(OwnTexts, ReadClipboardShowsTheTextAndReadsIt)
{
    TSpeechRoot root(ItalianVoice);
    QTemporaryDir dir;
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Blanks and a line break count as no text: a message is reported, and nothing is shown or
    // read.
    QApplication::clipboard()->setText(QStringLiteral("   \n "));
    form.ActionReadClipboard->trigger();
    ASSERT_EQ(t.Errors.size(), 1);
    EXPECT_TRUE(t.Errors[0].contains(QStringLiteral("appunti")));

    // The clipboard's text is plain, so "<b>" has to appear as typed and not turn a word bold. The
    // empty line between the two sentences becomes a single paragraph break, seen below as "\r\n".
    QApplication::clipboard()->setText(QString::fromUtf8("Il gatto dorme.\n\nLa città <b>è</b> grande."));
    ASSERT_TRUE(form.SetTraceFile(dir.filePath(QStringLiteral("trace"))));
    bool ended = false;
    // Connected before the key press, because this command starts the reading by itself and Play
    // is never pressed.
    QObject::connect(&form.Engine(), &TReadingEngine::ReadingEnded, [&ended] { ended = true; });
    QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Body().InnerText().trimmed(),
              QString::fromUtf8("Il gatto dorme.\r\nLa città <b>è</b> grande."));
    ASSERT_TRUE(RunUntil([&ended] { return ended; }));
    form.SetTraceFile(QString());
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(dir.filePath(QStringLiteral("trace")));
    ExpectTicksOnTheSpokenWord(ticks, "clipboard", form.Engine().HandedText());
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().Highlighted.trimmed(), QStringLiteral("Il"));
    // Still the one message from the blank clipboard: the second use added none.
    EXPECT_EQ(t.Errors.size(), 1);
}

// A course link to a document of the data folder works on the course's own
// pages only: on a page from elsewhere it is a place within the page.
TEST(OwnTexts, DataFolderRulesHoldOnlyInsideTheCourse)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    // On a course page the part between "#doc#" and "@" names a document, here scheda.txt, which
    // is looked up in DATI and handed to the opener. The opener only records the path, so no other
    // program starts.
    t.Form->Browser->Navigate(QStringLiteral("index.htm#doc#scheda.txt@"));
    ASSERT_EQ(t.Opener->Opened.size(), 1);
    EXPECT_TRUE(t.Opener->Opened[0].endsWith(QStringLiteral("DATI/scheda.txt")));

    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(Fixture(QStringLiteral("own/pagina.html"))));
    ASSERT_TRUE(t.WaitForDocument());
    // The same form of address on a page outside the course: the opener's list must stay at one
    // entry, and no error may be reported.
    t.Form->Browser->Navigate(QStringLiteral("pagina.html#doc#scheda.txt@"));
    QApplication::processEvents();
    EXPECT_EQ(t.Opener->Opened.size(), 1);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// OnItsOwn opens a file without a course, LanguageFile puts an italian.str into the folder, and
// Speed is the caption expected from the two together.
struct TCaptionCase {
    const char *Label;
    bool OnItsOwn;
    bool LanguageFile;
    const char *Speed; // SpeedLabel's caption
};
using orve::testing::PrintTo;
class OwnTextCaptionTest : public ::testing::TestWithParam<TCaptionCase> {};

// Without a language file a course empties the two captions as designed; a
// file opened on its own keeps the designed Italian ones.
TEST_P(OwnTextCaptionTest, DesignedTextsStayForAFileOnItsOwn)
{
    const TCaptionCase &row = GetParam();
    TSpeechRoot root(false);
    QTemporaryDir folder;
    // The folder is otherwise empty. Entry 2 gives the caption of SpeedLabel and entry 9 that of
    // ScanCheck, as the checks below show.
    if (row.LanguageFile)
        WriteFile(folder.filePath(QStringLiteral("italian.str")), "[Hint]\n2=Rapidità\n9=Modo\n");
    TFormUnderTest t(folder.path(), [&](TReaderSettings &S) {
        if (row.OnItsOwn) {
            S.OpenFile = Fixture(QStringLiteral("own/appunti-1252.txt"));
            S.FileOnItsOwn = true;
        }
    });
    EXPECT_EQ(t.Form->SpeedLabel->text(), QString::fromUtf8(row.Speed));
    // The same in all four rows: the language file written above has no entry for this item, so
    // its designed text stays.
    EXPECT_EQ(t.Form->ScanCheck->Item(0)->text(), QStringLiteral("Scandito"));
    EXPECT_EQ(t.Form->ScanCheck->Caption(), row.LanguageFile ? QStringLiteral("Modo") : QString());
    // The other rows open an empty folder, where there is no page to wait for.
    if (row.OnItsOwn) {
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_EQ(PageFile(*t.Form), Fixture(QStringLiteral("own/appunti-1252.txt")));
    }
}

// Only the two rows without a language file differ in the speed caption: empty for a course,
// "Velocità" for a file on its own. With a language file both show its "Rapidità".
INSTANTIATE_TEST_SUITE_P(Folders, OwnTextCaptionTest,
                         ::testing::Values(TCaptionCase{"course_without_language_file", false, false, ""},
                                           TCaptionCase{"file_on_its_own_without_language_file", true, false,
                                                        "Velocità"},
                                           TCaptionCase{"file_on_its_own_with_language_file", true, true, "Rapidità"},
                                           TCaptionCase{"course_with_language_file", false, true, "Rapidità"}),
                         orve::testing::RowName);

// ---------------------------------------------------------------- voice menu

// The voice menu on a configuration of two languages, Italian chosen.
class VoiceMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp skips the test's body, so the tests may rely on an engine
        // and a loaded page.
        ASSERT_TRUE(t.Form->EngineCreated());
        ASSERT_TRUE(t.WaitForDocument());
        // The menu fills itself when it is about to be shown. The test never opens it, so the
        // signal is sent by hand.
        Q_EMIT Menu().Menu()->aboutToShow();
    }
    void TearDown() override
    {
        QV_SelectLanguageByIndex(0); // the library keeps its indices for the next engine
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    }
    TVoiceMenu &Menu() { return *t.Form->VoiceMenu(); }

    // Has to be declared before the window: the variable naming the speech root must be set when
    // the window creates its engine. Members are destroyed in reverse order, so the window is gone
    // before the variable is restored.
    TSpeechRoot root{TwoLanguages};
    TFormUnderTest t{Fixture(QStringLiteral("course"))};
};

TEST_F(VoiceMenuTest, ListsLanguagesAndVoicesAndTriesTheVoice)
{
    TVoiceMenu &menu = Menu();
    ASSERT_EQ(menu.LanguageActions().size(), 2);
    EXPECT_EQ(menu.LanguageActions()[0]->text(), QStringLiteral("Italiano"));
    EXPECT_EQ(menu.LanguageActions()[1]->text(), QStringLiteral("English"));
    EXPECT_TRUE(menu.LanguageActions()[0]->isChecked());
    // Two voices are configured, but the menu lists those of the chosen language alone.
    ASSERT_EQ(menu.VoiceActions().size(), 1);
    EXPECT_EQ(menu.VoiceActions()[0]->text(), QStringLiteral("Italian"));
    EXPECT_TRUE(menu.VoiceActions()[0]->isChecked());

    // "Prova la voce" speaks the language's test sentence.
    EXPECT_EQ(TVoiceMenu::TestSentence(), QStringLiteral("Ciao, sono la voce italiana."));
    menu.ActionTryVoice()->trigger();
    EXPECT_TRUE(RunUntil([] { return QV_IsTalking() != 0; }));
    // Stops the sentence once it is known to have started, so that it does not go on speaking into
    // the next test.
    QV_StopTalk();
}

TEST_F(VoiceMenuTest, ChoosingALanguageReadsOnAndKeepsTheSpeedStep)
{
    auto &form = *t.Form;
    TVoiceMenu &menu = Menu();
    ASSERT_EQ(menu.LanguageActions().size(), 2);
    // The fastest step, a reading running: English reads on from the word,
    // and the speed box's step is the new voice's fastest.
    form.SpeedBox->setValue(10);
    form.ButtonPlay->click();
    // The language must change while the voice is speaking; before that there would be no running
    // reading to carry over.
    ASSERT_TRUE(RunUntil([] { return QV_IsTalking() != 0; }));
    menu.LanguageActions()[1]->trigger();
    // The reading counts as never interrupted: the engine still reports it, and Play stays
    // disabled as during any reading.
    EXPECT_TRUE(form.Engine().Reading());
    EXPECT_FALSE(form.ButtonPlay->isEnabled());
    ASSERT_TRUE(RunUntil([] { return QV_IsTalking() != 0; }));
    form.ButtonStop->click();
    EXPECT_EQ(QString::fromUtf8(QV_GetCurrentLanguageName()), QStringLiteral("English"));
    EXPECT_EQ(QString::fromUtf8(QV_GetCurrentVoiceName()), QStringLiteral("English (Great Britain)"));
    // The library's speed is compared with the maximum of the new voice, not with the number set
    // before. The box keeps its step of 10, which has to be translated anew for each voice.
    EXPECT_EQ(QV_GetSpeed(), QV_GetMaxSpeed());
    EXPECT_EQ(form.SpeedBox->value(), 10);
    // The checks follow; a language without a test sentence says its names.
    Q_EMIT menu.Menu()->aboutToShow();
    EXPECT_TRUE(menu.LanguageActions()[1]->isChecked());
    EXPECT_FALSE(menu.LanguageActions()[0]->isChecked());
    // Put together from the language's name and the voice's name, because the configuration has no
    // [Test] entry for 2057.
    EXPECT_EQ(TVoiceMenu::TestSentence(), QStringLiteral("English, English (Great Britain)."));
    ASSERT_EQ(menu.VoiceActions().size(), 1);
    // Choosing the voice that is already the only one has to leave index 0 in place.
    menu.VoiceActions()[0]->trigger();
    EXPECT_EQ(QV_GetCurrentVoiceIndex(), 0);
}

TEST(VoiceMenu, WithoutAVoiceSaysSo)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    Q_EMIT t.Form->VoiceMenu()->Menu()->aboutToShow();
    const QList<QAction *> actions = t.Form->VoiceMenu()->Menu()->actions();
    // The entry is disabled, so the menu explains why it is empty without offering anything to
    // choose.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Nessuna voce disponibile"));
    EXPECT_FALSE(actions[0]->isEnabled());
}

// ---------------------------------------------------------------- settings

// A course folder copied for the test, so that nothing can touch the fixture.
struct TCourseCopy {
    // Declared before Folder, whose path lies inside it; the copy is deleted together with this
    // object.
    QTemporaryDir Dir;
    QString Folder;
    TCourseCopy()
    {
        Folder = Dir.filePath(QStringLiteral("corso"));
        CopyTree(Fixture(QStringLiteral("course")), Folder);
    }
    // Names, sizes and bytes of every file of the course.
    QByteArray Fingerprint() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Hidden files are included, so that a settings or lock file with a leading dot written
        // into the course would also change the result.
        QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // The iterator promises no order; sorting gives the same tree the same hash each time.
        files.sort();
        for (const QString &file : files) {
            QFile f(file);
            // The path goes into the hash with the content, so a renamed file or a new empty one
            // is noticed too. A file that cannot be opened still counts by its path.
            hash.addData(file.toUtf8());
            if (f.open(QIODevice::ReadOnly))
                hash.addData(f.readAll());
        }
        return hash.result();
    }
};

// A first session on a copy of the course that sets everything a student can
// set, reads a few words of the second page and pauses; the next session of
// each test opens on the same settings file.
class SettingsKeptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The first session lives in this inner block. Its window is destroyed at the end of
            // it, before a test opens its own window on the same settings file.
            TFormUnderTest t(course.Folder, Adjust());
            auto &form = *t.Form;
            ASSERT_TRUE(t.WaitForDocument());
            form.SpeedBox->setValue(-3);
            form.ScanCheck->Item(0)->click();
            // Two steps up and one down leave a net step of one, which the next session has to
            // restore as a single step.
            form.ButtonUpper->click();
            form.ButtonUpper->click();
            form.ButtonLower->click();
            form.ButtonInvert->click();
            Q_EMIT form.VoiceMenu()->Menu()->aboutToShow();
            form.VoiceMenu()->LanguageActions()[1]->trigger();
            form.TextComfort()->ActionCapitals()->trigger();
            form.TextComfort()->ActionTint(TComfortOptions::TTint::Grey)->trigger();
            form.Browser->Navigate(QStringLiteral("pagina2.htm"));
            ASSERT_TRUE(t.WaitForDocument());
            // Read a few words, then pause.
            form.ButtonPlay->click();
            // Waits until the reading is some words into the page, so that the kept place differs
            // from the start of the text.
            ASSERT_TRUE(RunUntil([&] { return form.Engine().Position() > 12; }));
            form.ButtonPause->click();
            ASSERT_TRUE(form.Engine().Paused());
            Place = form.Engine().Position();
            // Place - 1 is the index given to WordAt, which returns the start and the end of the
            // word there. The settings hold 0 once a reading has ended, so a kept place is above
            // 0.
            const auto word = form.Document()->WordAt(Place - 1);
            PausedWord = form.Document()->TextOf(word.first, word.second).trimmed();
        }
        QApplication::processEvents();
        // Without a place and a word the comparisons in the tests would prove nothing, so the
        // set-up ends the test here.
        ASSERT_GT(Place, 0);
        ASSERT_FALSE(PausedWord.isEmpty());
    }
    // The chosen language belongs to the library and outlives the window; without this a later
    // test would start in English.
    void TearDown() override { QV_SelectLanguageByIndex(0); }
    std::function<void(TReaderSettings &)> Adjust()
    {
        // The lambda reads the path through this object, so the window of the set-up and those of
        // the tests share one settings file.
        return [this](TReaderSettings &S) { S.SettingsFile = Settings; };
    }

    TSpeechRoot root{TwoLanguages};
    TCourseCopy course;
    // Has to stand before Settings, whose initial value is a path inside it.
    QTemporaryDir config;
    const QString Settings = config.filePath(QStringLiteral("ORVE/orve.ini"));
    int Place = 0;
    QString PausedWord;
};

TEST_F(SettingsKeptTest, EverythingTheStudentSetComesBack)
{
    TFormUnderTest t(course.Folder, Adjust());
    auto &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.SpeedBox->value(), -3);
    EXPECT_TRUE(form.ScanCheck->Checked(0));
    EXPECT_EQ(QString::fromUtf8(QV_GetCurrentLanguageName()), QStringLiteral("English"));
    EXPECT_TRUE(form.TextComfort()->Options().Capitals);
    EXPECT_EQ(form.TextComfort()->Options().Tint, TComfortOptions::TTint::Grey);
    // The course opens on its last page, larger by one net step, colours swapped.
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));
    EXPECT_TRUE(form.Document()->ColorsInverted());
    // An empty range at the start, widened to the first word, is enough to ask for the size in
    // use.
    TTxtRange all(form.Document(), 0, 0);
    all.Expand(QStringLiteral("word"));
    EXPECT_EQ(all.QueryCommandValue(QStringLiteral("FontSize")), 5);
    // The kept place comes back as a paused reading: nothing is spoken until Play is pressed.
    EXPECT_TRUE(form.Engine().Paused());
    EXPECT_EQ(form.Engine().Position(), Place);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

TEST_F(SettingsKeptTest, PlayResumesAtTheKeptPlaceAndTheEndClearsIt)
{
    QTemporaryDir traceDir;
    const QString trace = traceDir.filePath(QStringLiteral("trace"));
    TFormUnderTest t(course.Folder, Adjust());
    auto &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(form.Engine().Paused());
    ASSERT_EQ(form.Engine().Position(), Place);

    // Play reads on from the kept place.
    QV_SelectLanguageByIndex(0); // the Italian voice for an Italian page
    ASSERT_TRUE(form.SetTraceFile(trace));
    ASSERT_TRUE(ReadToTheEnd(form));
    form.SetTraceFile(QString());
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace);
    ASSERT_FALSE(ticks.empty());
    // Scandito came back on: the highlight shows the first syllable of the word.
    EXPECT_TRUE(PausedWord.startsWith(ticks.front().Highlighted.trimmed())) << ticks.front().Highlighted.toStdString();
    EXPECT_FALSE(ticks.front().Highlighted.trimmed().isEmpty());
    ExpectTicksOnTheSpokenWord(ticks, "resumed", form.Engine().HandedText(), true);
    // The reading's end clears the place.
    EXPECT_EQ(
        TSettingsStore(Settings).ReadInteger(TSettingsStore::CourseSection(course.Folder), QStringLiteral("Place"), -1),
        0);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// A book read after the course page leaves the page's kept place alone: a
// pause, a stop and the window's close in the book write none for it.
TEST_F(SettingsKeptTest, ABookReadMeanwhileKeepsThePagesPlace)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("libro.pdf"));
    {
        // The block closes the painter and then the writer, which finishes the PDF before anything
        // opens it.
        QPdfWriter writer(book);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawText(QPointF(60, 100), QStringLiteral("Un libro di poche parole da leggere piano."));
    }
    // Opens a new store for each call, so every comparison sees what the file holds at that
    // moment.
    const auto kept = [&] {
        return TSettingsStore(Settings).ReadInteger(TSettingsStore::CourseSection(course.Folder),
                                                    QStringLiteral("Place"), -1);
    };
    {
        TFormUnderTest t(course.Folder, Adjust());
        auto &form = *t.Form;
        ASSERT_TRUE(t.WaitForDocument());
        // The course page has come back with its place, so there is a value that the book could
        // overwrite.
        ASSERT_EQ(form.Engine().Position(), Place);
        QV_SelectLanguageByIndex(0);
        ASSERT_TRUE(form.OwnTexts()->OpenFile(book));
        ASSERT_TRUE(RunUntil([&] { return form.BookDocument() != nullptr; }));
        form.ButtonPlay->click();
        // The book has to be read some way before the pause, or there would be no place of its own
        // that could end up in the page's entry.
        ASSERT_TRUE(RunUntil([&] { return form.Engine().Position() > 4; }));
        form.ButtonPause->click();
        ASSERT_TRUE(form.Engine().Paused());
        // If the book happened to pause at the same number, the checks after it could not tell the
        // two places apart.
        ASSERT_NE(form.Engine().Position(), Place);
        EXPECT_EQ(kept(), Place);
        form.ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return form.Engine().Reading(); }));
        form.ButtonPause->click();
        ASSERT_TRUE(form.Engine().Paused());
        // Closed while the book is paused, the state in which a window has a place to keep. The
        // value is checked right after closing and again once the window has been destroyed.
        form.close();
        EXPECT_EQ(kept(), Place);
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    }
    EXPECT_EQ(kept(), Place);
    {
        TFormUnderTest t(course.Folder, Adjust());
        ASSERT_TRUE(t.WaitForDocument());
        ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
        ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
        // Stop without a reading before it: a position of 0 for the book must not clear the page's
        // entry.
        t.Form->ButtonStop->click();
    }
    EXPECT_EQ(kept(), Place);
}

// A file given to open (orve --course DIR FILE) is shown, not the course's
// kept page.
TEST(SettingsKept, AFileToOpenComesBeforeTheKeptPage)
{
    TSpeechRoot root(false);
    TCourseCopy course;
    QTemporaryDir config;
    const QString settings = config.filePath(QStringLiteral("orve.ini"));
    // The course has a kept page that exists, so it is a true rival of the file given to open.
    WriteFile(settings, "[" + TSettingsStore::CourseSection(course.Folder).toUtf8() + "]\nPage=pagina2.htm\n");
    const QString file = Fixture(QStringLiteral("own/pagina.html"));
    TFormUnderTest t(course.Folder, [&](TReaderSettings &S) {
        S.SettingsFile = settings;
        S.OpenFile = file;
    });
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(PageFile(*t.Form), file);
    // Lets a restore that was merely queued run, since it could replace the file after its page
    // has loaded.
    QApplication::processEvents();
    EXPECT_EQ(PageFile(*t.Form), file);
}

struct TBadSettingsCase {
    const char *Label;
    QByteArray Bytes; // the file's bytes; @COURSE@ stands for the course section
    // Makes a folder at the path of the settings file, so that it can be neither read nor written
    // as a file; Bytes is then unused.
    bool Directory = false;
    // All rows but one expect the first page. The exception names a page that exists with a place
    // beyond its end, so the page is used and the place is not.
    const char *Title = "Prima pagina"; // of the page the window opens
};
class BadSettingsTest : public ::testing::TestWithParam<TBadSettingsCase> {};

// A settings file the reader cannot use gives the defaults: the window opens
// the course's first page, nothing is restored out of range, and the course
// folder is never written.
TEST_P(BadSettingsTest, GivesTheDefaultsAndLeavesTheCourseAlone)
{
    const TBadSettingsCase &row = GetParam();
    TSpeechRoot root(ItalianVoice);
    TCourseCopy course;
    // Taken before the window opens and compared after it is destroyed, so that writes made while
    // closing are covered too.
    const QByteArray before = course.Fingerprint();
    QTemporaryDir config;
    const QString settings = config.filePath(QStringLiteral("orve.ini"));
    if (row.Directory) {
        QDir().mkpath(settings);
    } else {
        QByteArray bytes = row.Bytes;
        // The section's name depends on the temporary course folder and is known only now, so the
        // rows carry a mark in its place.
        bytes.replace("@COURSE@", TSettingsStore::CourseSection(course.Folder).toUtf8());
        WriteFile(settings, bytes);
    }
    {
        TFormUnderTest t(course.Folder, [&](TReaderSettings &S) { S.SettingsFile = settings; });
        TReaderWindow &form = *t.Form;
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_EQ(form.Document()->Title(), QString::fromUtf8(row.Title));
        // The rows differ in what they say about the speed, so here it only has to lie within the
        // limits; SettingsRangeTest checks the exact values.
        EXPECT_GE(form.SpeedBox->value(), -TSessionKeeper::MaxSpeedStep);
        EXPECT_LE(form.SpeedBox->value(), TSessionKeeper::MaxSpeedStep);
        EXPECT_FALSE(form.Engine().Paused());
        EXPECT_EQ(form.Engine().Position(), 0);
        EXPECT_EQ(QString::fromUtf8(QV_GetCurrentVoiceName()), QStringLiteral("Italian"));
        // The window works: a change is taken (kept for the session at least).
        form.ButtonUpper->click();
        // Reading to the end shows that the voice and the page still work together after the
        // settings were refused.
        EXPECT_TRUE(ReadToTheEnd(form));
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    }
    EXPECT_EQ(course.Fingerprint(), before);
}

// The rows cover damaged bytes, values beyond their limits, a section cut short and pages that may
// not be opened: missing, reached through "..", absolute, or a folder. Such a page gives the
// course's first page, and its place is dropped with it.
INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsTest,
    ::testing::Values(
        TBadSettingsCase{"binary_garbage", QByteArray("\x00\xFF\xFE[Reader\x00]\nSpeed=\x01\x02\n\xC3(", 20)},
        TBadSettingsCase{"values_out_of_range",
                         "[Reader]\nSpeed=99999\nSizeSteps=-500\nScan=maybe\nVoice=Nessuna\nLanguage=Klingon\n"
                         "[@COURSE@]\nPage=manca.htm\nPlace=12\n"},
        TBadSettingsCase{"place_beyond_the_page", "[@COURSE@]\nPage=pagina2.htm\nPlace=999999\n", false,
                         "Seconda pagina"},
        TBadSettingsCase{"page_outside_the_course", "[@COURSE@]\nPage=../../../../etc/passwd\nPlace=3\n"},
        TBadSettingsCase{"page_absolute", "[@COURSE@]\nPage=/etc/hostname\nPlace=3\n"},
        TBadSettingsCase{"page_not_a_page", "[@COURSE@]\nPage=DATI\nPlace=-7\n"},
        TBadSettingsCase{"truncated_section", "[Reader\nSpeed=4\n[@COURSE@"},
        TBadSettingsCase{"a_folder_instead_of_a_file", QByteArray(), true}),
    orve::testing::RowName);

// One line of the settings file and the number it should lead to. Restored reads that number from
// the window, so a row checks the effect of the setting and not the text in the file.
struct TRangeCase {
    const char *Label;
    const char *Line;                             // in [Reader]
    std::function<int(TReaderWindow &)> Restored; // what the window took
    int Expected;
};
// GoogleTest finds this by the argument's type; without it, a row holding a std::function would
// print as raw bytes.
void PrintTo(const TRangeCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class SettingsRangeTest : public ::testing::TestWithParam<TRangeCase> {};

// A kept number outside its range is no choice of the student's: it reads
// as the default, not as the nearest limit; one at a limit is taken.
TEST_P(SettingsRangeTest, OutOfRangeGivesTheDefault)
{
    const TRangeCase &row = GetParam();
    TSpeechRoot root(ItalianVoice);
    QTemporaryDir config;
    const QString settings = config.filePath(QStringLiteral("orve.ini"));
    // The file holds this one line, so no other setting can influence the result.
    WriteFile(settings, QByteArray("[Reader]\n") + row.Line + "\n");
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) { S.SettingsFile = settings; });
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(row.Restored(*t.Form), row.Expected);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

const auto Speed = [](TReaderWindow &Form) { return Form.SpeedBox->value(); };
// The size of the page's last word (body text, size 3 as the page gives it).
const auto PageSize = [](TReaderWindow &Form) {
    // An index near the end lies inside the last word, not behind it. The page's last word is body
    // text, while its first may be a heading of another size.
    const int last = Form.Document()->TextLength() - 2;
    TTxtRange all(Form.Document(), last, last);
    all.Expand(QStringLiteral("word"));
    // If no size is reported the result is -1, which no row expects.
    return all.QueryCommandValue(QStringLiteral("FontSize")).value_or(-1);
};
const auto Letters = [](TReaderWindow &Form) { return Form.TextComfort()->Options().LetterSpacing; };
const auto Words = [](TReaderWindow &Form) { return Form.TextComfort()->Options().WordSpacing; };
const auto Lines = [](TReaderWindow &Form) { return Form.TextComfort()->Options().LineSpacing; };

// Limits are tested from both sides: LetterSpacing=2 is taken and 3 gives 0, not 2; Speed=-10 is
// taken and 11 gives 0, not 10. A refused SizeSteps=11 leaves the page's size of 3, while one step
// turns it into 5.
INSTANTIATE_TEST_SUITE_P(Values, SettingsRangeTest,
                         ::testing::Values(TRangeCase{"speed_at_the_limit", "Speed=-10", Speed, -10},
                                           TRangeCase{"speed_above", "Speed=11", Speed, 0},
                                           TRangeCase{"speed_far_below", "Speed=-99999", Speed, 0},
                                           TRangeCase{"size_steps_above", "SizeSteps=11", PageSize, 3},
                                           TRangeCase{"size_steps_inside", "SizeSteps=1", PageSize, 5},
                                           TRangeCase{"letter_spacing_above", "LetterSpacing=3", Letters, 0},
                                           TRangeCase{"letter_spacing_at_the_limit", "LetterSpacing=2", Letters, 2},
                                           TRangeCase{"word_spacing_above", "WordSpacing=9", Words, 0},
                                           TRangeCase{"line_spacing_below", "LineSpacing=-1", Lines, 0}),
                         [](const ::testing::TestParamInfo<TRangeCase> &info) {
                             return std::string(info.param.Label);
                         });

// ---------------------------------------------------------------- look

struct TLookCase {
    const char *Label;
    // Chooses through the menu's own actions, so the row takes the same way as a click.
    std::function<void(TTextComfort &)> Choose;
};
class LookTest : public ::testing::TestWithParam<TLookCase> {};

// With each option, larger text and swapped colours on top, every tick of a
// whole reading is on the spoken word and the page's positions are those of
// the plain page.
TEST_P(LookTest, EveryTickStaysOnTheSpokenWord)
{
    TSpeechRoot root(ItalianVoice);
    QTemporaryDir dir;
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    // The raw text keeps the special characters, such as paragraph separators, that the plain text
    // replaces. Any character added or removed by a look would shift the positions that the
    // highlight depends on.
    const QString raw = form.Document()->TextDocument().toRawText();
    GetParam().Choose(*form.TextComfort());
    // Shows that the action took effect; otherwise the rest would merely test the plain page.
    EXPECT_FALSE(form.TextComfort()->Options().IsPlain());
    form.ButtonUpper->click();
    form.ButtonInvert->click();
    // Even capitals must be a matter of drawing: the document still holds the text as it was
    // written.
    EXPECT_EQ(form.Document()->TextDocument().toRawText(), raw);
    const QString trace = dir.filePath(QStringLiteral("trace"));
    ASSERT_TRUE(form.SetTraceFile(trace));
    ASSERT_TRUE(ReadToTheEnd(form));
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace);
    ExpectTicksOnTheSpokenWord(ticks, GetParam().Label, form.Engine().HandedText());
    QStringList words;
    for (const TTraceTick &tick : ticks)
        words << tick.Highlighted.trimmed();
    // "Prima" is expected in its own spelling in the capitals rows too, because the highlight is
    // taken from the unchanged text.
    EXPECT_TRUE(words.contains(QStringLiteral("Prima"))) << words.join(u' ').toStdString();
    EXPECT_TRUE(form.Engine().HandedText().trimmed().endsWith(QStringLiteral("Fine.")));

    // The look is the page's again when switched off, also on the next page.
    form.TextComfort()->SetOptions(TComfortOptions());
    QTextCursor cursor(&form.Document()->TextDocument());
    // A position inside the first word, whose character and paragraph formats stand for the rest
    // of the page.
    cursor.setPosition(3);
    EXPECT_NE(cursor.charFormat().fontCapitalization(), QFont::AllUppercase);
    EXPECT_NE(cursor.blockFormat().lineHeight(), 200);
}

// Each option is tried on its own first; the last row combines four of them, since together they
// change both character and paragraph formats.
INSTANTIATE_TEST_SUITE_P(
    Options, LookTest,
    ::testing::Values(
        TLookCase{"open_dyslexic",
                  [](TTextComfort &C) { C.ActionFont(TComfortOptions::TFont::OpenDyslexic)->trigger(); }},
        TLookCase{"sans", [](TTextComfort &C) { C.ActionFont(TComfortOptions::TFont::Sans)->trigger(); }},
        TLookCase{"capitals", [](TTextComfort &C) { C.ActionCapitals()->trigger(); }},
        TLookCase{"letter_spacing", [](TTextComfort &C) { C.ActionLetterSpacing(2)->trigger(); }},
        TLookCase{"word_spacing", [](TTextComfort &C) { C.ActionWordSpacing(2)->trigger(); }},
        TLookCase{"line_spacing", [](TTextComfort &C) { C.ActionLineSpacing(2)->trigger(); }},
        TLookCase{"cream", [](TTextComfort &C) { C.ActionTint(TComfortOptions::TTint::Cream)->trigger(); }},
        TLookCase{"light_blue", [](TTextComfort &C) { C.ActionTint(TComfortOptions::TTint::LightBlue)->trigger(); }},
        TLookCase{"grey_all_capitals_wide",
                  [](TTextComfort &C) {
                      C.ActionTint(TComfortOptions::TTint::Grey)->trigger();
                      C.ActionCapitals()->trigger();
                      C.ActionLineSpacing(2)->trigger();
                      C.ActionWordSpacing(1)->trigger();
                  }}),
    orve::testing::RowName);

} // namespace
