// Skins chosen by name: the list of a course's skins folder, their readable
// names, and the window menu that applies them and keeps the choice.
#include "TestSupport.h"

#include "RowNames.h"
#include "SettingsStore.h"
#include "SkinList.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QToolButton>

#include <sys/stat.h>

using namespace readertest;

namespace {

// Checks skins from the file up to the window: the name read from a skin file, the list made from
// a folder, the lookup of a kept file name, and the menu that applies a skin and stores it. The
// list and name tests call SkinList on temporary folders. The menu tests start real windows on a
// copied course and share one settings file between sessions, so a choice made in one window can
// be looked for in the next. The small helpers turn lists and menus into plain strings to compare.
QStringList Names(const QList<SkinList::TSkin> &Skins)
{
    QStringList names;
    for (const SkinList::TSkin &skin : Skins)
        names << skin.Name;
    return names;
}

QStringList MenuTexts(QMenu *Menu)
{
    QStringList texts;
    for (QAction *action : Menu->actions())
        texts << action->text();
    return texts;
}

// Gives an empty string when no entry is checked, so a comparison with a skin's name fails in that
// case too.
QString CheckedText(QMenu *Menu)
{
    for (QAction *action : Menu->actions())
        if (action->isChecked())
            return action->text();
    return QString();
}

// Chooses a skin as the student does; a missing entry fails the test.
void Choose(QMenu *Menu, const QString &Text)
{
    for (QAction *action : Menu->actions())
        if (action->text() == Text) {
            // Triggering the action takes the same signal path as a click on the entry.
            action->trigger();
            return;
        }
    // Not fatal: the failure is recorded and the calling test goes on with the skin unchanged.
    ADD_FAILURE() << "no menu entry " << Text.toStdString();
}

struct TNameCase {
    const char *Label;
    const char *File;
    // Raw bytes, since rows hold a byte order mark, a Latin-1 letter that is not valid UTF-8, and
    // a name built by repetition.
    QByteArray Content;
    const char *Name;
};
using orve::testing::PrintTo;

class SkinNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(SkinNameTest, ComesFromTheFirstLineElseTheFileName)
{
    const TNameCase &row = GetParam();
    QTemporaryDir folder;
    const QString file = folder.filePath(QString::fromUtf8(row.File));
    WriteFile(file, row.Content);
    EXPECT_EQ(SkinList::ReadableName(file), QString::fromUtf8(row.Name));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SkinNameTest,
    ::testing::Values(TNameCase{"name_comment", "notte.qss", "/* name: Notte */\nQFrame { }\n", "Notte"},
                      TNameCase{"italian_key_any_case", "a.qss", "/*NOME:Mare d'inverno*/\r\nQFrame { }\r\n",
                                "Mare d'inverno"},
                      TNameCase{"byte_order_mark_and_blanks", "a.qss",
                                "\xEF\xBB\xBF  /*  name :  Sole   e  luna  */ QFrame {}", "Sole e luna"},
                      TNameCase{"accented_utf8", "a.qss", "/* name: Città */\n", "Città"},
                      TNameCase{"other_comment", "verde.qss", "/* A green skin. */\nQFrame { }\n", "verde"},
                      TNameCase{"name_on_second_line", "blu.qss", "\n/* name: Blu */\n", "blu"},
                      TNameCase{"empty_name", "grigio.qss", "/* name: */\n", "grigio"},
                      TNameCase{"unclosed_comment", "rosa.qss", "/* name: Rosa\n*/\n", "rosa"},
                      TNameCase{"not_utf8", "latino.qss", "/* name: Citt\xE0 */\n", "latino"},
                      TNameCase{"control_characters", "a.qss", "/* name: Uno\tDue\x01Tre */\n", "Uno Due Tre"},
                      TNameCase{"too_long", "a.qss", "/* name: " + QByteArray(80, 'x') + " */\n",
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026"},
                      TNameCase{"empty_file", "vuoto.qss", "", "vuoto"},
                      TNameCase{"dots_in_file_name", "tema.scuro.qss", "QFrame { }", "tema.scuro"}),
    orve::testing::RowName);

// The list holds what the folder holds, skins only, by name; the built-in
// skin comes first; two skins of one name are told apart.
TEST(SkinListTest, MatchesTheFolder)
{
    QTemporaryDir folder;
    WriteFile(folder.filePath(QStringLiteral("zeta.qss")), "/* name: Alba */\n");
    // Has no name comment and so is called "mare", which differs from the "Mare" of the next file
    // only in letter case. Both then get their file name in brackets.
    WriteFile(folder.filePath(QStringLiteral("mare.qss")), "QFrame { }\n");
    WriteFile(folder.filePath(QStringLiteral("MARE2.QSS")), "/* name: Mare */\n");
    // Together with tema9.qss this checks that numbers sort by value: 9 comes before 10, where
    // plain text order would put 10 first.
    WriteFile(folder.filePath(QStringLiteral("tema10.qss")), "");
    WriteFile(folder.filePath(QStringLiteral("tema9.qss")), "");
    // Clashes with the built-in "Colore" when case is ignored. Only the file's entry gets the
    // brackets; the built-in one keeps its plain name.
    WriteFile(folder.filePath(QStringLiteral("finto.qss")), "/* name: colore */\n");
    // Left out for its suffix, although its first line is a proper name comment.
    WriteFile(folder.filePath(QStringLiteral("leggimi.txt")), "/* name: Non un tema */\n");
    // Makes a folder whose name ends like a skin's; neither the folder nor the file in it may be
    // listed.
    WriteFile(folder.filePath(QStringLiteral("cartella.qss/dentro.qss")), "");
    // A pipe named like a skin is neither listed nor opened (it would block).
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("tubo.qss"))).constData(), 0600), 0);

    const QList<SkinList::TSkin> skins = SkinList::ListSkins(folder.path());
    EXPECT_EQ(Names(skins),
              (QStringList{QStringLiteral("Colore"), QStringLiteral("Alba"), QStringLiteral("colore (finto.qss)"),
                           QStringLiteral("Mare (MARE2.QSS)"), QStringLiteral("mare (mare.qss)"),
                           QStringLiteral("tema9"), QStringLiteral("tema10")}));
    // An empty File marks the built-in skin. value() is used since the comparison above does not
    // stop the test, and it stays in bounds on a short list.
    EXPECT_TRUE(skins.value(0).File.isEmpty());
    EXPECT_EQ(skins.value(1).File, QDir(folder.path()).absoluteFilePath(QStringLiteral("zeta.qss")));

    // Without a folder only the built-in skin is there.
    EXPECT_EQ(Names(SkinList::ListSkins(folder.filePath(QStringLiteral("manca")))),
              QStringList{QStringLiteral("Colore")});
}

// The kept choice is a plain file name of the skins folder, nothing else.
TEST(SkinListTest, FindsAKeptSkinOnlyInsideTheFolder)
{
    QTemporaryDir course;
    WriteFile(course.filePath(QStringLiteral("skins/Notte.qss")), "/* name: Notte */\n");
    WriteFile(course.filePath(QStringLiteral("fuori.qss")), "/* name: Fuori */\n");
    const QString skins = course.filePath(QStringLiteral("skins"));

    // The file on disk is Notte.qss, so the lookup must ignore letter case.
    const auto found = SkinList::FindSkin(skins, QStringLiteral("notte.qss"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Name, QStringLiteral("Notte"));
    // ../fuori.qss names a file that exists, so it must be turned down for its place and not for
    // being missing.
    for (const char *kept : {"", "manca.qss", "../fuori.qss", "..", "/etc/passwd"})
        EXPECT_FALSE(SkinList::FindSkin(skins, QString::fromUtf8(kept)).has_value()) << kept;
}

// The sample course's skins carry readable Italian names.
TEST(SkinListTest, SampleCourseSkinsHaveNames)
{
    EXPECT_EQ(Names(SkinList::ListSkins(SourceDir() + QStringLiteral("/examples/course/skins"))),
              (QStringList{QStringLiteral("Colore"), QStringLiteral("Crema"), QStringLiteral("Notte")}));
}

// Gives each test its own course copy and settings folder, so skins can be added and choices
// stored without touching the source tree or another test.
class SkinMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CopyTree(Fixture(QStringLiteral("course")), Course.path());
        // Adds Crema and Notte to the skins of the fixture course, which brings bianco and the
        // broken rotto.
        CopyTree(SourceDir() + QStringLiteral("/examples/course/skins"), Course.filePath(QStringLiteral("skins")));
    }
    // Each call is a new session: another window on the same course and the same settings file.
    TFormUnderTest Start()
    {
        // Inside the lambda the parameter hides the member Settings, so the path is fetched
        // through SettingsFile(), which still sees the member.
        return TFormUnderTest(Course.path(),
                              [this](TReaderSettings &Settings) { Settings.SettingsFile = SettingsFile(); });
    }
    QString SettingsFile() const { return Settings.filePath(QStringLiteral("orve.ini")); }

    TSpeechRoot Root{false};
    QTemporaryDir Course;
    QTemporaryDir Settings;
};

// The window menu lists the course's skins by name with the current one
// checked; choosing one dresses the toolbar at once and is kept; a broken
// one says so in Italian and changes nothing.
TEST_F(SkinMenuTest, ChoosingASkinAppliesAndKeepsIt)
{
    QStringList errors;
    {
        // The block closes this window before the next session starts, so what that one shows must
        // come from the settings file.
        TFormUnderTest t = Start();
        TReaderWindow &form = *t.Form;
        form.show();
        ASSERT_TRUE(t.WaitForDocument());
        QMenu *menu = form.ActionSkin->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(form.ActionSkin->text(), QStringLiteral("Cambia &aspetto"));
        EXPECT_TRUE(form.SystemMenu->actions().contains(form.ActionSkin));
        EXPECT_EQ(MenuTexts(menu),
                  (QStringList{QStringLiteral("Colore"), QStringLiteral("bianco"), QStringLiteral("Crema"),
                               QStringLiteral("Notte"), QStringLiteral("rotto")}));
        EXPECT_EQ(CheckedText(menu), QStringLiteral("Colore"));

        // Pictures of the toolbar prove that the style reached the screen: "before" must differ
        // once Notte is chosen, and "night" must be unchanged after the broken skin.
        const QImage before = form.Toolbar->grab().toImage();
        Choose(menu, QStringLiteral("Notte"));
        EXPECT_EQ(form.SkinDescription(), QStringLiteral("Notte"));
        EXPECT_EQ(CheckedText(menu), QStringLiteral("Notte"));
        EXPECT_NE(form.Toolbar->grab().toImage(), before);
        const QImage night = form.Toolbar->grab().toImage();
        // The file name is stored, not the readable name "Notte" that the menu shows.
        EXPECT_EQ(TSettingsStore(SettingsFile()).ReadString(QStringLiteral("Reader"), QStringLiteral("Skin")),
                  QStringLiteral("notte.qss"));

        Choose(menu, QStringLiteral("rotto"));
        // Fatal on a wrong count, because the next line indexes the list.
        ASSERT_EQ(t.Errors.size(), 1);
        EXPECT_EQ(t.Errors[0], QStringLiteral("Impossibile caricare il tema \"rotto\" (rotto.qss): il foglio di stile "
                                              "contiene errori."));
        // The failed choice must leave four things at Notte: the description, the check mark, the
        // toolbar's look and the stored setting.
        EXPECT_EQ(form.SkinDescription(), QStringLiteral("Notte"));
        EXPECT_EQ(CheckedText(menu), QStringLiteral("Notte"));
        EXPECT_EQ(form.Toolbar->grab().toImage(), night);
        EXPECT_EQ(TSettingsStore(SettingsFile()).ReadString(QStringLiteral("Reader"), QStringLiteral("Skin")),
                  QStringLiteral("notte.qss"));

        // A skin added while the reader runs shows the next time the menu opens.
        WriteFile(Course.filePath(QStringLiteral("skins/alba.qss")), "/* name: Alba */\nQFrame { }\n");
        // The menu pointer taken earlier is used again below, so the list must be refreshed in the
        // same QMenu.
        form.OnSkinButton();
        EXPECT_TRUE(menu->isVisible());
        // Index 1 is the first place after the built-in skin; Alba sorts ahead of bianco.
        EXPECT_EQ(MenuTexts(menu).value(1), QStringLiteral("Alba"));
        EXPECT_EQ(CheckedText(menu), QStringLiteral("Notte"));
        menu->close();
        errors = t.Errors;
    }

    // The next session starts in the kept skin.
    {
        TFormUnderTest t = Start();
        EXPECT_EQ(t.Form->SkinDescription(), QStringLiteral("Notte"));
        EXPECT_EQ(CheckedText(t.Form->ActionSkin->menu()), QStringLiteral("Notte"));
        // Going back to the built-in skin must also replace the stored notte.qss with an empty
        // value, which is read after the window has closed.
        Choose(t.Form->ActionSkin->menu(), QStringLiteral("Colore"));
        EXPECT_EQ(t.Form->SkinDescription(), QStringLiteral("Colore"));
        EXPECT_TRUE(t.Form->SkinFile().isEmpty());
    }
    EXPECT_TRUE(TSettingsStore(SettingsFile()).ReadString(QStringLiteral("Reader"), QStringLiteral("Skin")).isEmpty());
}

struct TKeptCase {
    const char *Label;
    const char *Kept;
    const char *Shown;
};
// Takes the course and settings set-up from SkinMenuTest and adds only the parameter, which is why
// it uses WithParamInterface and not TestWithParam.
class KeptSkinTest : public SkinMenuTest, public ::testing::WithParamInterface<TKeptCase> {};

// A kept skin that this course does not have, or that no longer loads,
// gives the built-in skin without a message box; the setting stays for the
// course that has it.
TEST_P(KeptSkinTest, StartsInTheKeptSkinOnlyWhenItIsUsable)
{
    const TKeptCase &row = GetParam();
    // Placed beside the skins folder, so that ../fuori.qss leads to a real file and only its place
    // can rule it out.
    WriteFile(Course.filePath(QStringLiteral("fuori.qss")), "/* name: Fuori */\nQFrame { }\n");
    {
        // The setting is written before the window exists, as if left by an earlier session; the
        // block ends the store before the window reads the file.
        TSettingsStore store(SettingsFile());
        store.WriteString(QStringLiteral("Reader"), QStringLiteral("Skin"), QString::fromUtf8(row.Kept));
    }
    TFormUnderTest t = Start();
    EXPECT_EQ(t.Form->SkinDescription(), QString::fromUtf8(row.Shown));
    EXPECT_EQ(CheckedText(t.Form->ActionSkin->menu()), QString::fromUtf8(row.Shown));
    // Unlike a broken skin chosen from the menu, one met at start must raise no message.
    EXPECT_TRUE(t.Errors.isEmpty());
    // Even the spelling is kept: CREMA.QSS finds crema.qss but must not be rewritten to match it.
    EXPECT_EQ(TSettingsStore(SettingsFile()).ReadString(QStringLiteral("Reader"), QStringLiteral("Skin")),
              QString::fromUtf8(row.Kept));
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptSkinTest,
                         ::testing::Values(TKeptCase{"usable", "crema.qss", "Crema"},
                                           TKeptCase{"other_letter_case", "CREMA.QSS", "Crema"},
                                           TKeptCase{"not_in_this_course", "mare.qss", "Colore"},
                                           TKeptCase{"broken", "rotto.qss", "Colore"},
                                           TKeptCase{"outside_the_folder", "../fuori.qss", "Colore"}),
                         orve::testing::RowName);

// Without a settings file nothing is kept and the hidden skin button opens
// the list of skins (the file dialog is gone).
TEST(SkinButtonTest, OpensTheSkinList)
{
    TSpeechRoot root(false);
    // Opens the fixture course itself with no settings file given, so the list lacks Crema and
    // Notte, and Store() must be null at the end.
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    QMenu *menu = form.ActionSkin->menu();
    form.ButtonSkin->click();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(MenuTexts(menu),
              (QStringList{QStringLiteral("Colore"), QStringLiteral("bianco"), QStringLiteral("rotto")}));
    // Choosing a skin has to work without a store: bianco is applied although there is nowhere to
    // keep it.
    Choose(menu, QStringLiteral("bianco"));
    menu->close();
    EXPECT_EQ(form.SkinDescription(), QStringLiteral("bianco"));
    EXPECT_EQ(form.Store(), nullptr);
}

} // namespace
