// The window as a student meets it: the toolbar at every width, the focus at
// start-up, the keys list, and the background tint on the real page.
#include "TestSupport.h"

#include "KeyMap.h"
#include "ReadableColors.h"
#include "TextComfort.h"
#include "ToolbarFit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

using namespace readertest;

namespace {

// A window shown, active, with its first page taken.
struct TActiveWindow : TFormUnderTest {
    explicit TActiveWindow(const QString &Course) : TFormUnderTest(Course)
    {
        Form->show();
        QApplication::setActiveWindow(Form.get());
        Form->activateWindow();
        Loaded = QTest::qWaitForWindowActive(Form.get()) && WaitForDocument();
    }
    bool Loaded = false;
};

// ---------------------------------------------------------------- toolbar

struct TWidthCase {
    const char *Name;
    int Width;
};
void PrintTo(const TWidthCase &C, std::ostream *Os)
{
    *Os << C.Name;
}

class ToolbarWidthTest : public ::testing::TestWithParam<TWidthCase> {
protected:
    TSpeechRoot Root{false};
};

// Every control of the strip is inside the window, or the window menu has
// an entry that does what it does; the designed controls keep their places.
TEST_P(ToolbarWidthTest, EveryControlIsOnScreenOrInTheWindowMenu)
{
    const int width = GetParam().Width;
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    form.showNormal();
    form.resize(width, 600);
    ASSERT_TRUE(RunUntil([&] { return form.Toolbar->width() == width; }));
    ASSERT_TRUE(t.WaitForDocument());

    struct TControl {
        QWidget *Control;
        bool MayLeave; // a button the window menu can stand in for
    };
    const TControl controls[] = {{form.ButtonPlay, false}, {form.ButtonPause, false},  {form.ButtonStop, false},
                                 {form.SpeedLabel, false}, {form.SpeedBox, false},     {form.ScanCheck, false},
                                 {form.ButtonUpper, true}, {form.ButtonLower, true},   {form.ButtonInvert, true},
                                 {form.ButtonBack, true},  {form.ButtonForward, true}, {form.ButtonSystemMenu, false}};
    const QRect strip = form.Toolbar->rect();
    Q_EMIT form.SystemMenu->aboutToShow();
    for (const TControl &c : controls) {
        const std::string name = c.Control->objectName().toStdString();
        if (c.Control->isVisible()) {
            EXPECT_TRUE(strip.contains(c.Control->geometry())) << name << " at " << width;
            EXPECT_EQ(form.ToolbarFit()->EntryOf(qobject_cast<QAbstractButton *>(c.Control)) &&
                          form.ToolbarFit()->EntryOf(qobject_cast<QAbstractButton *>(c.Control))->isVisible(),
                      false)
                << name;
            continue;
        }
        ASSERT_TRUE(c.MayLeave) << name << " left the strip at " << width;
        auto *button = qobject_cast<QAbstractButton *>(c.Control);
        QAction *entry = form.ToolbarFit()->EntryOf(button);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->isVisible()) << name;
        EXPECT_TRUE(form.SystemMenu->actions().contains(entry)) << name;
        EXPECT_EQ(entry->isEnabled(), button->isEnabled()) << name;
        bool pressed = false;
        const auto connection = QObject::connect(button, &QAbstractButton::clicked, [&pressed] { pressed = true; });
        entry->setEnabled(true);
        entry->trigger();
        QObject::disconnect(connection);
        EXPECT_EQ(pressed, button->isEnabled()) << name;
    }
    // No two controls overlap.
    for (const TControl &a : controls)
        for (const TControl &b : controls) {
            if (a.Control == b.Control || !a.Control->isVisible() || !b.Control->isVisible() ||
                a.Control == form.SpeedLabel || b.Control == form.SpeedLabel)
                continue;
            EXPECT_FALSE(a.Control->geometry().intersects(b.Control->geometry()))
                << a.Control->objectName().toStdString() << " and " << b.Control->objectName().toStdString();
        }
    // The designed controls are where they were designed to be.
    EXPECT_EQ(form.ButtonUpper->pos(), QPoint(600, 16));
    EXPECT_EQ(form.ButtonInvert->pos(), QPoint(696, 16));
    // The window menu's button keeps to the right edge.
    EXPECT_LE(form.ButtonSystemMenu->geometry().right(), width - 1 - TToolbarFit::MinMargin);
    EXPECT_GE(form.ButtonSystemMenu->geometry().right(), width - 1 - TToolbarFit::Margin);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolbarWidthTest,
                         ::testing::Values(TWidthCase{"W800", 800}, TWidthCase{"W1024", 1024},
                                           TWidthCase{"W1920", 1920}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Wide enough, every button is on the strip and the window menu lists none;
// narrower than the design, the display buttons go last, from the right.
TEST(ToolbarFit, ButtonsLeaveFromTheRightAndComeBack)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *t.Form;
    form.show();
    form.showNormal();
    const auto shownAt = [&form](int Width) {
        form.resize(Width, 500);
        RunUntil([&] { return form.Toolbar->width() == Width; });
        QStringList shown;
        for (QWidget *b : {static_cast<QWidget *>(form.ButtonUpper), static_cast<QWidget *>(form.ButtonLower),
                           static_cast<QWidget *>(form.ButtonInvert), static_cast<QWidget *>(form.ButtonBack),
                           static_cast<QWidget *>(form.ButtonForward)})
            if (b->isVisible())
                shown << b->objectName();
        return shown.join(u' ').toStdString();
    };
    EXPECT_EQ(shownAt(1024), "ButtonUpper ButtonLower ButtonInvert ButtonBack ButtonForward");
    EXPECT_EQ(shownAt(800), "ButtonUpper ButtonLower ButtonInvert");
    EXPECT_EQ(shownAt(760), "ButtonUpper ButtonLower");
    EXPECT_EQ(shownAt(680), "");
    EXPECT_EQ(shownAt(1024), "ButtonUpper ButtonLower ButtonInvert ButtonBack ButtonForward");
}

// ---------------------------------------------------------------- focus

// Play has the focus once the first page is in, and again after a page
// change started from it; a page change started elsewhere leaves the focus.
TEST(StartFocus, IsOnPlay)
{
    TSpeechRoot root(true);
    TActiveWindow w(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(w.Loaded);
    TReaderWindow &form = *w.Form;
    EXPECT_EQ(QApplication::focusWidget(), form.ButtonPlay);
    form.Browser->Navigate(QStringLiteral("pagina2.htm"));
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(QApplication::focusWidget(), form.ButtonPlay);
    form.ButtonStop->setFocus();
    form.Browser->Navigate(QStringLiteral("index.htm"));
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(QApplication::focusWidget(), form.ButtonStop);
}

// ---------------------------------------------------------------- keys list

// F1 opens one list, which a second F1 brings forward; every row shows
// without scrolling on a screen 600 pixels high, and it names F10 and the
// toolbar's Return and Space.
TEST(KeysList, OpensOnceAndShowsEveryRow)
{
    TSpeechRoot root(false);
    TActiveWindow w(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(w.Loaded);
    TReaderWindow &form = *w.Form;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    auto *dialog = form.findChild<TKeysDialog *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_EQ(form.findChildren<TKeysDialog *>().size(), 1);
    EXPECT_TRUE(dialog->isVisible());

    // On a screen 600 high, with room for a title bar and a panel.
    EXPECT_LE(dialog->frameGeometry().height(), 540);
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("KeysTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QRect cell = table->visualItemRect(table->item(r, 1));
        EXPECT_TRUE(table->viewport()->rect().contains(cell)) << r;
        // The description is not cut either.
        EXPECT_GE(cell.width(), table->fontMetrics().horizontalAdvance(table->item(r, 1)->text())) << r;
        rows << table->item(r, 0)->text() + QStringLiteral(" = ") + table->item(r, 1)->text();
    }
    const QString all = rows.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("F10 = Apri il menu della finestra"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Invio  oppure  Spazio = Sulla barra dei pulsanti"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("non ancora disponibile (F10"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Invio  oppure  Spazio = Sulla barra dei pulsanti: premi il pulsante "
                                             "scelto con Tab (non ancora")))
        << all.toStdString();
    dialog->close();
}

// ---------------------------------------------------------------- tint

// On the real window: the sample course's first page sets its own
// background; with a tint the page shows the tint, beside the text and
// below it, and the text keeps its contrast on it.
TEST(TintOnTheWindow, TheSampleCoursesFirstPageShowsTheTint)
{
    TSpeechRoot root(false);
    QTemporaryDir course;
    CopyTree(SourceDir() + QStringLiteral("/examples/course"), course.path());
    TFormUnderTest t(course.path());
    TReaderWindow &form = *t.Form;
    form.show();
    ASSERT_TRUE(t.WaitForDocument());
    const QColor cream = TTextComfort::TintColor(TComfortOptions::TTint::Cream);
    form.TextComfort()->ActionTint(TComfortOptions::TTint::Cream)->trigger();
    QApplication::processEvents();
    const QImage shot = form.Browser->viewport()->grab().toImage();
    const QTextCursor word = form.Browser->document()->find(QStringLiteral("Ciao"));
    ASSERT_FALSE(word.isNull());
    const QRect at = form.Browser->cursorRect(word);
    const QPoint points[] = {{shot.width() - 8, at.center().y()}, {shot.width() / 2, shot.height() - 4}, {4, 4}};
    for (const QPoint &p : points) {
        const QColor shown = shot.pixelColor(p * shot.devicePixelRatio());
        EXPECT_LE(std::abs(shown.red() - cream.red()) + std::abs(shown.green() - cream.green()) +
                      std::abs(shown.blue() - cream.blue()),
                  6)
            << p.x() << "," << p.y() << " " << shown.name().toStdString();
    }
    QTextDocument &doc = *form.Browser->document();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QColor ink =
                format.foreground().style() == Qt::NoBrush ? form.Document()->ShownText() : format.foreground().color();
            EXPECT_GE(ReadableColors::ContrastRatio(ink, cream), ReadableColors::MinimumRatio)
                << it.fragment().text().toStdString();
        }
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

} // namespace
