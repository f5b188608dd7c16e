// Qt's own texts in the interface language: the language table, the
// language of a course folder, and the real Qt translation installed for the
// page's right-click menu, message boxes and the file dialog.
#include "TestSupport.h"

#include "FileDialogs.h"
#include "QtTranslations.h"
#include "RowNames.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <memory>

using namespace readertest;

namespace {

QStringList ActionTexts(QMenu *Menu)
{
    QStringList texts;
    for (QAction *action : Menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
    return texts;
}

struct TLanguageCase {
    const char *Label;
    const char *Name;
    const char *Locale; // empty: not in the table
};
using orve::testing::PrintTo;

class LanguageTableTest : public ::testing::TestWithParam<TLanguageCase> {};

TEST_P(LanguageTableTest, MapsLanguageNamesToLocales)
{
    const TLanguageCase &row = GetParam();
    const auto locale = QtTranslations::LocaleOfLanguage(QString::fromUtf8(row.Name));
    const QString expected = QString::fromUtf8(row.Locale);
    if (expected.isEmpty()) {
        EXPECT_FALSE(locale.has_value());
        // Outside the table: the system's language, Italian when it has none.
        const QLocale system = QLocale::system();
        EXPECT_EQ(QtTranslations::InterfaceLocale(QString::fromUtf8(row.Name)).language(),
                  system.language() == QLocale::C ? QLocale::Italian : system.language());
    } else {
        ASSERT_TRUE(locale.has_value());
        EXPECT_EQ(locale->name(), expected);
        EXPECT_EQ(QtTranslations::InterfaceLocale(QString::fromUtf8(row.Name)).name(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, LanguageTableTest,
                         ::testing::Values(TLanguageCase{"italian", "italian", "it_IT"},
                                           TLanguageCase{"english", "english", "en_GB"},
                                           TLanguageCase{"case_and_blanks", "  ENGLISH ", "en_GB"},
                                           TLanguageCase{"italian_name", "Italiano", "it_IT"},
                                           TLanguageCase{"native_name", "français", "fr_FR"},
                                           TLanguageCase{"german", "german", "de_DE"},
                                           TLanguageCase{"unknown", "klingon", ""}, TLanguageCase{"empty", "", ""}),
                         orve::testing::RowName);

struct TFolderCase {
    const char *Label;
    const char *FileName; // null: no LANGUAGE.INI
    QByteArray Content;
    const char *Language;
};
class FolderLanguageTest : public ::testing::TestWithParam<TFolderCase> {};

// The reader's rule for tools without a language unit: LANGUAGE.INI's
// language, Italian when the folder says nothing.
TEST_P(FolderLanguageTest, ReadsLanguageIni)
{
    const TFolderCase &row = GetParam();
    QTemporaryDir folder;
    if (row.FileName)
        WriteFile(folder.filePath(QString::fromUtf8(row.FileName)), row.Content);
    EXPECT_EQ(QtTranslations::LanguageOfFolder(folder.path()), QString::fromUtf8(row.Language));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FolderLanguageTest,
    ::testing::Values(TFolderCase{"no_file", nullptr, "", "italian"},
                      TFolderCase{"english", "LANGUAGE.INI", "[LANGUAGE]\r\nLANGUAGE=english\r\n", "english"},
                      TFolderCase{"windows_letter_case", "language.ini", "[language]\nlanguage=english\n", "english"},
                      TFolderCase{"key_missing", "LANGUAGE.INI", "[LANGUAGE]\nLINGUA=english\n", "italian"},
                      TFolderCase{"empty_value", "LANGUAGE.INI", "[LANGUAGE]\nLANGUAGE=\n", "italian"},
                      TFolderCase{"not_a_profile", "LANGUAGE.INI", QByteArray("\0\xff\xfe", 3), "italian"}),
    orve::testing::RowName);

struct TQtTextsCase {
    const char *Label;
    const char *Language; // as LANGUAGE.INI names it
    const char *SelectAll;
    const char *Copy;
    const char *CopyLink;
    const char *Cancel;
    const char *LookIn;
    const char *Open;
};
class QtTextsTest : public ::testing::TestWithParam<TQtTextsCase> {
protected:
    void TearDown() override { QtTranslations::Remove(); }
    TSpeechRoot Root{false};
};

// With the translation installed, every text Qt draws for the reader is in
// the interface language: the page's right-click menu, a message box's
// buttons, the file dialog. English is installed over Italian, as a course
// with an English LANGUAGE.INI on an Italian desktop needs.
TEST_P(QtTextsTest, ComeInTheInterfaceLanguage)
{
    const TQtTextsCase &row = GetParam();
    QtTranslations::Install(QtTranslations::InterfaceLocale(QStringLiteral("italian")));
    const auto result = QtTranslations::Install(QtTranslations::InterfaceLocale(QString::fromUtf8(row.Language)));
    EXPECT_TRUE(result.Installed);
    EXPECT_TRUE(result.Problem.isEmpty()) << result.Problem.toStdString();
    EXPECT_TRUE(result.FileName.startsWith(QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << result.FileName.toStdString();

    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    ASSERT_TRUE(t.WaitForDocument());
    // The right-click menu over a link of the page.
    const QTextCursor link = form.Browser->document()->find(QStringLiteral("seconda"));
    ASSERT_FALSE(link.isNull());
    const QRect at = form.Browser->cursorRect(link);
    std::unique_ptr<QMenu> menu(form.Browser->createStandardContextMenu(at.center()));
    const QStringList texts = ActionTexts(menu.get());
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.SelectAll))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.Copy))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.CopyLink))) << texts.join(u'|').toStdString();

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Dislessia - ORVE"), QStringLiteral("Messaggio"),
                    QMessageBox::Ok | QMessageBox::Cancel, &form);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8(row.Cancel));

    // A dialog that opens a file: Qt's own, so translated with the rest.
    QFileDialog dialog(&form, QString(), Fixture(QStringLiteral("course")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QString::fromUtf8(row.LookIn));
    const auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8(row.Open));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(row.Cancel));
}

INSTANTIATE_TEST_SUITE_P(Languages, QtTextsTest,
                         ::testing::Values(TQtTextsCase{"italian", "italian", "Seleziona tutto", "&Copia",
                                                        "Copia il co&llegamento", "Annulla", "Cerca in:", "&Apri"},
                                           TQtTextsCase{"english", "english", "Select All", "&Copy",
                                                        "Copy &Link Location", "Cancel", "Look in:", "&Open"}),
                         orve::testing::RowName);

// The file dialog's list in the interface language: sizes, kinds and dates
// as an Italian reads them, and columns no narrower than their headers.
TEST(FileDialogList, SizesKindsAndDatesInItalianAndColumnsFitTheirHeaders)
{
    QtTranslations::Install(QtTranslations::InterfaceLocale(QStringLiteral("italian")));
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("esercizi"));
    WriteFile(folder.filePath(QStringLiteral("corto.txt")), QByteArray(508, 'a'));
    WriteFile(folder.filePath(QStringLiteral("lungo.htm")), QByteArray(1362, 'b'));

    QWidget owner;
    QFileDialog dialog(&owner, QStringLiteral("Apri"), folder.path());
    FileDialogs::Prepare(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    const QAbstractItemModel *list = details->model();
    const auto row = [&](const QString &Name) {
        const QModelIndex root = details->rootIndex();
        for (int r = 0; r < list->rowCount(root); ++r)
            if (list->index(r, 0, root).data().toString() == Name) {
                QStringList cells;
                for (int c = 1; c < 4; ++c)
                    cells << list->index(r, c, root).data().toString();
                return cells;
            }
        return QStringList();
    };
    ASSERT_TRUE(RunUntil([&] {
        return row(QStringLiteral("corto.txt")).value(0).contains(QStringLiteral("508")) &&
               !row(QStringLiteral("esercizi")).isEmpty() && !row(QStringLiteral("lungo.htm")).isEmpty();
    }));
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QStringList shortFile = row(QStringLiteral("corto.txt"));
    EXPECT_EQ(shortFile.value(0), italian.formattedDataSize(508));
    EXPECT_EQ(row(QStringLiteral("lungo.htm")).value(0), QStringLiteral("1,33 KiB"));
    const QStringList sub = row(QStringLiteral("esercizi"));
    EXPECT_EQ(sub.value(0), QString());
    EXPECT_EQ(sub.value(1), QStringLiteral("Cartella"));
    const QDateTime written = QFileInfo(folder.filePath(QStringLiteral("corto.txt"))).lastModified();
    EXPECT_EQ(shortFile.value(2), italian.toString(written, QLocale::ShortFormat));
    for (const QStringList &cells : {shortFile, sub, row(QStringLiteral("lungo.htm"))})
        for (const char *english : {"bytes", "Folder", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
                                    "Oct", "Nov", "Dec", "1.33"})
            EXPECT_FALSE(cells.join(u'|').contains(QLatin1String(english))) << cells.join(u'|').toStdString();

    QHeaderView *header = details->header();
    for (int c = 1; c < 4; ++c) {
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
            << header->model()->headerData(c, Qt::Horizontal).toString().toStdString();
        // Sizes, dates and the folder's kind show whole (the kinds of files
        // may be long sentences; the dialog's width is the student's).
        for (const QString &name : {QStringLiteral("corto.txt"), QStringLiteral("esercizi")}) {
            if (c == 2 && name != u"esercizi") // column 2: the kind
                continue;
            EXPECT_GT(header->sectionSize(c), details->fontMetrics().horizontalAdvance(row(name).value(c - 1)))
                << c << " " << name.toStdString();
        }
    }
    QtTranslations::Remove();
}

// Without the translation files Qt keeps its English texts, the program
// goes on, and the reason names the file and the package.
TEST(QtTranslationsTest, MissingTranslationIsSaidAndChangesNothing)
{
    QTemporaryDir empty;
    const auto italian = QtTranslations::Install(QLocale(QLocale::Italian, QLocale::Italy), empty.path());
    EXPECT_FALSE(italian.Installed);
    EXPECT_TRUE(italian.Problem.contains(QStringLiteral("qtbase_it.qm"))) << italian.Problem.toStdString();
    EXPECT_TRUE(italian.Problem.contains(QStringLiteral("qt6-translations-l10n")));
    QMessageBox box(QMessageBox::Critical, QString(), QString(), QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));

    // English needs no file: nothing to say.
    const auto english = QtTranslations::Install(QLocale(QLocale::English, QLocale::UnitedKingdom), empty.path());
    EXPECT_FALSE(english.Installed);
    EXPECT_TRUE(english.Problem.isEmpty());
    QtTranslations::Remove();
}

} // namespace
