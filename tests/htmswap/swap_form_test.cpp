/*
 * Drives the real swap window through Qt and checks what a user would see and find on disk. The
 * fixture copies the "corso" folder, makes it the current directory and waits until the window is
 * exposed before a test body starts. The tests then set the edits, click the button, and compare
 * the status label, the message boxes and the files under "nuovi". The last test leaves the run
 * aside and checks Qt's own menu and button texts against the folder's language file.
 */
#include "SwapForm.h"

#include "QtTranslations.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace htmswap {
namespace {

using test::ReadBytes;
using test::TTestFolder;
namespace fs = std::filesystem;

// Records the label's text each time it is painted.
class TPaintLog : public QObject {
public:
    QStringList Texts;

protected:
    // The cast holds only because the filter is installed on a QLabel. A filter runs before the
    // widget handles the event, so the text logged is the one about to be drawn.
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint)
            Texts << static_cast<QLabel *>(Watched)->text();
        // False passes the event on; true would swallow it and the label would not be painted.
        return false;
    }
};

class HtmswapForm : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, which matters because the Form member is a
    // widget and needs a QApplication to exist.
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int Argc = 1;
        static char Name[] = "htmswap_form_test";
        static char *Argv[] = {Name, nullptr};
        // Qt allows one application object per process, so an existing one is reused. It is not
        // deleted here and serves every test of the suite.
        if (!QApplication::instance())
            new QApplication(Argc, Argv);
        QApplication::setApplicationName("htmswap");
    }

    void SetUp() override
    {
        Folder.CopyFixture("corso");
        Previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Folder.Dir().string())));
        Form.show();
        // Painting needs the window on screen; let the platform expose it.
        QEventLoop Loop;
        // Checks each millisecond whether the window is exposed; windowHandle() is null until the
        // native window has been created.
        QTimer Poll;
        QObject::connect(&Poll, &QTimer::timeout, &Loop, [&] {
            if (Form.windowHandle() && Form.windowHandle()->isExposed())
                Loop.quit();
        });
        Poll.start(1);
        // Gives up after ten seconds by quitting the same loop, so the assertion below has to tell
        // exposure from timeout. A failure there skips the test body.
        QTimer::singleShot(10000, &Loop, &QEventLoop::quit);
        Loop.exec();
        ASSERT_TRUE(Form.windowHandle() && Form.windowHandle()->isExposed());
    }

    void TearDown() override { QDir::setCurrent(Previous); }

    // Members are destroyed in reverse order, so the window goes before the folder it worked in.
    TTestFolder Folder;
    QString Previous;
    TSwapWindow Form;
};

TEST_F(HtmswapForm, ShowsItsControls)
{
    EXPECT_EQ(Form.windowTitle(), "Sostituzione stringhe");
    EXPECT_EQ(Form.size(), QSize(507, 160));
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize()) << "the window is not resizable";
    EXPECT_FALSE(Form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct TControl {
        QWidget *Widget;
        const char *Name;
        QString Text;
        QRect Geometry;
    };
    const TControl Controls[] = {
        {Form.PatternEdit, "PatternEdit", "*.htm", {24, 16, 81, 21}},
        {Form.SearchEdit, "SearchEdit", "Stringa da cercare", {24, 48, 457, 21}},
        {Form.ReplaceEdit, "ReplaceEdit", "Nuova stringa", {24, 80, 457, 21}},
        {Form.ReplaceButton, "ReplaceButton", "Sostituisci", {24, 112, 113, 25}},
    };
    for (const TControl &Control : Controls) {
        SCOPED_TRACE(Control.Name);
        EXPECT_EQ(Form.findChild<QWidget *>(Control.Name), Control.Widget);
        EXPECT_EQ(Control.Widget->geometry(), Control.Geometry);
        // The cast to QLineEdit gives null for the button, which then takes the second branch. A
        // control of a third kind would need its own branch, as both casts would give null.
        const QString Text = qobject_cast<QLineEdit *>(Control.Widget)
                                 ? qobject_cast<QLineEdit *>(Control.Widget)->text()
                                 : qobject_cast<QPushButton *>(Control.Widget)->text();
        EXPECT_EQ(Text, Control.Text);
    }
    EXPECT_EQ(Form.StatusLabel->text(), "");
    EXPECT_EQ(Form.StatusLabel->pos(), QPoint(160, 120));
}

// The initial strings are real text: clicking at once replaces them.
TEST_F(HtmswapForm, RunShowsProgressAndWritesCopies)
{
    TPaintLog Log;
    Form.StatusLabel->installEventFilter(&Log);
    // click() returns after the connected code has run, so the results can be checked at once.
    Form.ReplaceButton->click();

    EXPECT_EQ(Form.StatusLabel->text(), "finito");
    EXPECT_TRUE(Log.Texts.contains("in corso")) << "the status must be painted before the run";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ReadBytes(Folder.Dir() / "nuovi/index.htm"),
              "<html>\r\n<body>\r\n<p>Nuova stringa, Nuova stringa e Nuova stringa.</p>\r\n</body>\r\n</html>\r\n");
    EXPECT_TRUE(fs::exists(Folder.Dir() / "nuovi/.nascosta.htm"));
    EXPECT_FALSE(fs::exists(Folder.Dir() / "nuovi/note.txt"));
    // The summary: the total, and each copy under the details.
    ASSERT_TRUE(Form.Summary);
    EXPECT_TRUE(Form.Summary->isVisible());
    EXPECT_FALSE(Form.Summary->isModal()) << "the window stays usable";
    // The total is the sum of the details below, 1 + 0 + 3 + 1 + 1 = 6; a page without a
    // replacement still counts among the five files.
    EXPECT_EQ(Form.Summary->text(), "Totale: 6 sostituzioni in 5 file");
    EXPECT_EQ(Form.Summary->detailedText(), "nuovi/.nascosta.htm: 1 sostituzione\n"
                                            "nuovi/citta.htm: 0 sostituzioni\n"
                                            "nuovi/index.htm: 3 sostituzioni\n"
                                            "nuovi/mac.htm: 1 sostituzione\n"
                                            "nuovi/pagina.htm: 1 sostituzione\n");

    // A second run with other strings rewrites the copies and replaces the
    // summary.
    Form.PatternEdit->setText("index.htm");
    // The first run's copy holds "Nuova stringa", which would match with case folded. Finding
    // nothing shows that the run reads the originals and not the copies in "nuovi".
    Form.SearchEdit->setText("NUOVA STRINGA");
    Form.ReplaceEdit->setText("x");
    Form.ReplaceButton->click();
    EXPECT_EQ(Form.StatusLabel->text(), "finito");
    EXPECT_NE(ReadBytes(Folder.Dir() / "nuovi/index.htm").find("Stringa da cercare"), std::string::npos);
    ASSERT_TRUE(Form.Summary);
    EXPECT_EQ(Form.Summary->text(), "Nessuna sostituzione: \u00abNUOVA STRINGA\u00bb non compare in nessun file");
    int Shown = 0;
    // Counts visible boxes only, since a closed one may still be a child of the window.
    for (QMessageBox *Box : Form.findChildren<QMessageBox *>())
        Shown += Box->isVisible() ? 1 : 0;
    EXPECT_EQ(Shown, 1) << "the earlier summary is closed";
}

TEST_F(HtmswapForm, FailureShowsErrorBoxAndKeepsEarlierCopies)
{
    // A folder whose name matches "*.htm". It sorts after ".nascosta.htm" and before "index.htm",
    // so the run stops between the two.
    fs::create_directory(Folder.Dir() / "capitolo.htm");
    QString BoxText;
    bool CursorRestored = false;
    // Must be queued before the click: the error box is modal and click() does not return until it
    // is closed, so this runs inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        if (auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            BoxText = Box->text();
            // Read while the box is still open, because a check after the click could not show
            // that the cursor was restored before the box appeared.
            CursorRestored = QApplication::overrideCursor() == nullptr;
            Box->accept();
        }
    });
    Form.ReplaceButton->click();

    // The reason is the system's message, in the user's language.
    EXPECT_TRUE(BoxText.startsWith("Impossibile leggere \"capitolo.htm\": ")) << BoxText.toStdString();
    EXPECT_TRUE(CursorRestored);
    EXPECT_EQ(Form.StatusLabel->text(), "interrotto");
    EXPECT_TRUE(fs::exists(Folder.Dir() / "nuovi/.nascosta.htm")) << "copies written before stay";
    EXPECT_FALSE(fs::exists(Folder.Dir() / "nuovi/index.htm"));
}

// Qt's own texts follow the LANGUAGE.INI of the folder the author works in
// (Italian without one), as the program installs them at start.
TEST_F(HtmswapForm, QtTextsFollowTheFolderLanguage)
{
    struct TCase {
        const char *Label;
        const char *LanguageIni; // null: none in the folder
        const char *SelectAll;
        const char *Cancel;
    };
    // Italian, English, Italian: each change of language must displace the texts installed by the
    // case before.
    const TCase Cases[] = {
        {"no_language_file", nullptr, "Seleziona tutto", "Annulla"},
        {"english", "[LANGUAGE]\r\nLANGUAGE=english\r\n", "Select All", "Cancel"},
        {"italian", "[LANGUAGE]\r\nLANGUAGE=italian\r\n", "Seleziona tutto", "Annulla"},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Label);
        fs::remove(fs::path(Folder.Path()) / "LANGUAGE.INI");
        // The file object ends with this block, which closes and flushes it before the language is
        // read below.
        if (Case.LanguageIni) {
            QFile Ini(QString::fromStdString((fs::path(Folder.Path()) / "LANGUAGE.INI").string()));
            ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
            Ini.write(Case.LanguageIni);
        }
        const auto Result = QtTranslations::Install(
            QtTranslations::InterfaceLocale(QtTranslations::LanguageOfFolder(QDir::currentPath())));
        EXPECT_TRUE(Result.Installed) << Result.Problem.toStdString();

        // Built after the installation because the texts are translated when the menu is created.
        // The caller owns the menu.
        std::unique_ptr<QMenu> Menu(Form.SearchEdit->createStandardContextMenu());
        QStringList Texts;
        // An action's text may carry its shortcut after a tab, so only the part before it is
        // compared.
        for (QAction *Action : Menu->actions())
            Texts << Action->text().section(u'\t', 0, 0);
        EXPECT_TRUE(Texts.contains(Case.SelectAll)) << Texts.join(u'|').toStdString();
        QMessageBox Box(QMessageBox::Critical, "htmswap", "x", QMessageBox::Ok | QMessageBox::Cancel, &Form);
        EXPECT_EQ(Box.button(QMessageBox::Cancel)->text(), Case.Cancel);
    }
    // The application object outlives this test, so the translation is taken out again.
    QtTranslations::Remove();
}

} // namespace
} // namespace htmswap
