// The keyboard on the real window: every key of the list, tooltips, the keys
// list, Tab order and accessible texts; the page history buttons.
#include "TestSupport.h"

#include "RowNames.h"
#include "quelvox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace readertest;

namespace {

// A window on a course, shown and active (keys go to the active window).
struct TShownWindow : TFormUnderTest {
    // The base builds Form before this body runs, so the window exists by the time it is shown.
    // Adjust may be left empty and is handed on as it is.
    explicit TShownWindow(const QString &Course, std::function<void(TReaderSettings &)> Adjust = {})
        : TFormUnderTest(Course, std::move(Adjust))
    {
        // The window has to be shown before it can become active, and active before it can hold
        // the keyboard focus, so these steps keep their order.
        Form->show();
        QApplication::setActiveWindow(Form.get());
        Form->activateWindow();
        // The document is waited for only once the window is active; if either wait fails, Loaded
        // stays false. A constructor cannot use ASSERT_TRUE, so the result is kept for the test
        // body to check.
        Loaded = QTest::qWaitForWindowActive(Form.get()) && WaitForDocument();
        // Focus starts in the page, so a test that sets no focus of its own sends its first key
        // there and not to a toolbar control.
        Form->Browser->setFocus();
    }
    // Presses and releases one key on the widget that has the focus at that moment, or on the
    // window when none has it. The focus is looked up again for each press, so repeated Tab
    // presses follow it from control to control.
    void Key(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : Form.get();
        QTest::keyClick(target, static_cast<Qt::Key>(Key), Modifiers);
    }
    // Waits until the voice is heard as talking. Only the low byte of the answer counts, so a
    // value such as 0x100 is still silence. The result must be checked by the caller, since the
    // wait can end without speech.
    bool WaitTalking()
    {
        return RunUntil([] { return (QV_IsTalking() & 0xFF) != 0; });
    }
    // Wide enough for the whole strip (the test screen is 800 wide, where
    // the history buttons wait in the window menu).
    void Widen()
    {
        // Back to the normal state first, because a maximized window would not keep the size given
        // next.
        Form->showNormal();
        Form->resize(1024, 600);
        // The toolbar gets its new width from the layout, after the resize. Waiting for it keeps
        // the caller from reading the old positions or finding the history buttons still in the
        // menu.
        RunUntil([this] { return Form->Toolbar->width() == 1024; });
    }
    // True only when the window became active and its document arrived. Tests that send keys
    // assert it first, as keys sent to an inactive window or an empty page would prove nothing.
    bool Loaded = false;
};

// Font size of the first word in the page: a range at the start of the text is widened to the
// whole word and asked for its FontSize. No value gives -1, which matches neither the 5 nor the 2
// the rows expect, so such a row fails with a plain number.
int FirstWordSize(TReaderWindow &Form)
{
    TTxtRange word(Form.Document(), 0, 1);
    word.Expand(QStringLiteral("word"));
    return word.QueryCommandValue(QStringLiteral("FontSize")).value_or(-1);
}

// One row of the key table: the state to prepare, the key to press and the checks to make. Before
// may be empty; Expect is called without a test for that, so a row has to supply it.
struct TKeyCase {
    // Becomes the last part of the test's name, so it must be unique among the rows.
    const char *Label;
    // A Qt::Key value held as a plain int; Key() casts it back when it sends the press.
    int Key;
    Qt::KeyboardModifiers Modifiers;
    // Puts the window in the state the key is pressed in.
    std::function<void(TShownWindow &)> Before;
    // Checks what the key did.
    std::function<void(TShownWindow &)> Expect;
};
using orve::testing::PrintTo;

// Root is a member while the window is a local of the test body, so the speech root is there
// before the window is built and goes only after the window is destroyed.
class KeyTest : public ::testing::TestWithParam<TKeyCase> {
protected:
    TSpeechRoot Root{true};
};

// Each row gets a window of its own, so speed, text size, colours and reading state do not pass
// from one row to the next through the window.
TEST_P(KeyTest, DoesWhatTheKeysListSays)
{
    const TKeyCase &row = GetParam();
    TShownWindow w(Fixture(QStringLiteral("frasi")));
    ASSERT_TRUE(w.Loaded);
    // Rows that start from the freshly loaded page leave Before empty, and calling an empty
    // std::function would throw.
    if (row.Before)
        row.Before(w);
    // The press is delivered before this call returns, so Expect can look at the window's own
    // state straight away. What the voice does comes later and is waited for inside Expect.
    w.Key(row.Key, row.Modifiers);
    row.Expect(w);
    // Ends any reading the row left running before the window is destroyed. click() needs the
    // button enabled but not visible, so it can also be called after Ctrl+Q has hidden the window.
    w.Form->ButtonStop->click();
    // Checked last, so errors raised while preparing, pressing, checking or stopping all count
    // against the row.
    EXPECT_TRUE(w.Errors.isEmpty()) << w.Errors.join(u'\n').toStdString();
}

// Reading, with a word highlighted (a place to pause at).
const auto Reading = [](TShownWindow &W) {
    // Starts with the button, not with Space, so that the key under test is pressed for the first
    // time by the test itself.
    W.Form->ButtonPlay->click();
    // A failed ASSERT returns from this lambda alone; the test is marked as failed but its body
    // goes on to send the key.
    ASSERT_TRUE(W.WaitTalking());
    // Talking may begin before the first word is reported. Waiting for a position above 0 gives
    // the later checks a meaning: kept after a pause, back to 0 after a stop.
    ASSERT_TRUE(RunUntil([&W] { return W.Form->Engine().Position() > 0; }));
};

// Each row runs as a test named after its label, such as
// Keys/KeyTest.DoesWhatTheKeysListSays/space_plays, and can be run alone by that name. To cover a
// new key, add a row here; the body above stays as it is.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTest,
                         ::testing::Values(TKeyCase{"space_plays",
                                                    Qt::Key_Space,
                                                    Qt::NoModifier,
                                                    {},
                                                    [](TShownWindow &W) {
                                                        // The engine's state changes with the key press and
                                                        // is checked at once; the voice is given time to
                                                        // start.
                                                        EXPECT_TRUE(W.Form->Engine().Reading());
                                                        EXPECT_TRUE(W.WaitTalking());
                                                    }},
                                           TKeyCase{"space_pauses_while_reading", Qt::Key_Space, Qt::NoModifier,
                                                    Reading,
                                                    [](TShownWindow &W) {
                                                        // A pause differs from a stop in two ways: Paused is
                                                        // set, and the position stays above 0 so there is a
                                                        // place to resume from.
                                                        EXPECT_TRUE(W.Form->Engine().Paused());
                                                        EXPECT_FALSE(W.Form->Engine().Reading());
                                                        EXPECT_GT(W.Form->Engine().Position(), 0);
                                                        // Space again resumes from the place kept.
                                                        W.Key(Qt::Key_Space);
                                                        // The same key has now gone both ways in one window:
                                                        // reading to paused, then paused to reading.
                                                        EXPECT_TRUE(W.Form->Engine().Reading());
                                                        EXPECT_TRUE(W.WaitTalking());
                                                    }},
                                           TKeyCase{"space_in_the_speed_box_is_the_box's", Qt::Key_Space,
                                                    Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->SpeedBox->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // Space belongs to the control that has the focus
                                                        // here, so the window's play key must not take it.
                                                        EXPECT_FALSE(W.Form->Engine().Reading());
                                                        // Reading is also false during a pause, so Started
                                                        // is needed to show that no reading was begun at
                                                        // all.
                                                        EXPECT_FALSE(W.Form->Engine().Started());
                                                    }},
                                           TKeyCase{"escape_stops", Qt::Key_Escape, Qt::NoModifier, Reading,
                                                    [](TShownWindow &W) {
                                                        // The full stopped state: not reading, the place
                                                        // given up, and Play ready for a new start from the
                                                        // beginning.
                                                        EXPECT_FALSE(W.Form->Engine().Reading());
                                                        EXPECT_EQ(W.Form->Engine().Position(), 0);
                                                        EXPECT_TRUE(W.Form->ButtonPlay->isEnabled());
                                                        // The engine reports the stop at once, but the voice
                                                        // may take a moment to fall silent, so this is
                                                        // polled and not checked once.
                                                        EXPECT_TRUE(
                                                            RunUntil([] { return (QV_IsTalking() & 0xFF) == 0; }));
                                                    }},
                                           TKeyCase{"ctrl_plus_larger",
                                                    Qt::Key_Plus,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_EQ(FirstWordSize(*W.Form), 5); }},
                                           TKeyCase{"ctrl_equals_larger",
                                                    Qt::Key_Equal,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_EQ(FirstWordSize(*W.Form), 5); }},
                                           TKeyCase{"ctrl_minus_smaller",
                                                    Qt::Key_Minus,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_EQ(FirstWordSize(*W.Form), 2); }},
                                           TKeyCase{"ctrl_i_inverts",
                                                    Qt::Key_I,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) {
                                                        THtmlDocument &doc = *W.Form->Document();
                                                        // Both sides are compared as QColor, so the spelling
                                                        // of the colour in the style does not matter:
                                                        // #FFFDF5 and #fffdf5 are equal.
                                                        EXPECT_EQ(QColor::fromString(doc.Body().Style().Color()),
                                                                  QColor(0xff, 0xfd, 0xf5));
                                                        // The background is checked along with the text
                                                        // colour, because changing only one of the two could
                                                        // leave the page unreadable.
                                                        EXPECT_EQ(
                                                            QColor::fromString(doc.Body().Style().BackgroundColor()),
                                                            QColor(0x1a, 0x1a, 0x1a));
                                                    }},
                                           TKeyCase{"ctrl_up_faster",
                                                    Qt::Key_Up,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_EQ(W.Form->SpeedBox->value(), 1); }},
                                           TKeyCase{"ctrl_down_slower",
                                                    Qt::Key_Down,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_EQ(W.Form->SpeedBox->value(), -1); }},
                                           // The keys stop at the voice's fastest and slowest speed.
                                           TKeyCase{"ctrl_up_stops_at_fastest", Qt::Key_Up, Qt::ControlModifier,
                                                    [](TShownWindow &W) { W.Form->SpeedBox->setValue(10); },
                                                    [](TShownWindow &W) { EXPECT_EQ(W.Form->SpeedBox->value(), 10); }},
                                           TKeyCase{"ctrl_down_from_beyond_the_range", Qt::Key_Down,
                                                    Qt::ControlModifier,
                                                    [](TShownWindow &W) { W.Form->SpeedBox->setValue(-40); },
                                                    [](TShownWindow &W) { EXPECT_EQ(W.Form->SpeedBox->value(), -40); }},
                                           TKeyCase{"ctrl_s_scandito",
                                                    Qt::Key_S,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) {
                                                        // The first press, sent by the test body, has
                                                        // checked the item.
                                                        EXPECT_TRUE(W.Form->ScanCheck->Checked(0));
                                                        // A row holds a single key, so the second press,
                                                        // which must undo the first, is sent from here.
                                                        W.Key(Qt::Key_S, Qt::ControlModifier);
                                                        EXPECT_FALSE(W.Form->ScanCheck->Checked(0));
                                                    }},
                                           TKeyCase{"ctrl_q_quits",
                                                    Qt::Key_Q,
                                                    Qt::ControlModifier,
                                                    {},
                                                    [](TShownWindow &W) { EXPECT_FALSE(W.Form->isVisible()); }},
                                           TKeyCase{"f1_keys_list",
                                                    Qt::Key_F1,
                                                    Qt::NoModifier,
                                                    {},
                                                    [](TShownWindow &W) {
                                                        // The dialog is looked for among the window's
                                                        // children after the key press has returned. F1 must
                                                        // therefore open it without a blocking loop of its
                                                        // own, or the test would never get this far.
                                                        auto *dialog = W.Form->findChild<TKeysDialog *>();
                                                        // A fatal check, since the lines below use the
                                                        // pointer; the same holds for the table.
                                                        ASSERT_NE(dialog, nullptr);
                                                        EXPECT_TRUE(dialog->isVisible());
                                                        auto *table = dialog->findChild<QTableWidget *>(
                                                            QStringLiteral("KeysTable"));
                                                        ASSERT_NE(table, nullptr);
                                                        // The expected count comes from the key map itself,
                                                        // so a key added there must show up as a row without
                                                        // any number being changed here.
                                                        ASSERT_EQ(table->rowCount(),
                                                                  static_cast<int>(KeyMap::Keys().size()));
                                                        // Each row is flattened to "key = description" from
                                                        // its first two columns, so a key and its text are
                                                        // checked as a pair and not as two words found
                                                        // anywhere in the table.
                                                        QStringList keys;
                                                        for (int r = 0; r < table->rowCount(); ++r)
                                                            keys << table->item(r, 0)->text() + QStringLiteral(" = ") +
                                                                        table->item(r, 1)->text();
                                                        // One text for all rows makes the search simple and
                                                        // lets a failure print the whole list.
                                                        const QString all = keys.join(u'\n');
                                                        // These are only the beginnings of the descriptions:
                                                        // "Ctrl+Q = Esci" also matches a row whose text goes
                                                        // on after Esci, so rewording the end of a
                                                        // description does not break the test.
                                                        for (const char *shown :
                                                             {"Spazio = Leggi", "Esc = Ferma", "Ctrl+I = Inverti",
                                                              "Alt+Freccia sinistra = Torna", "Ctrl+Q = Esci",
                                                              "F1 = Mostra"})
                                                            EXPECT_TRUE(all.contains(QString::fromUtf8(shown)))
                                                                << shown << "\n"
                                                                << all.toStdString();
                                                        // A command the window does not offer is listed as such.
                                                        const bool open = W.Form->findChild<QAction *>(
                                                                              QStringLiteral("ActionOpen")) != nullptr;
                                                        // Comparing with !open checks both directions:
                                                        // without ActionOpen the note must be in the list,
                                                        // and with it the note must be gone.
                                                        EXPECT_EQ(
                                                            all.contains(QStringLiteral(
                                                                "Ctrl+O = Apri un file (non ancora disponibile)")),
                                                            !open)
                                                            << all.toStdString();
                                                        // The dialog is closed so that it does not stay open
                                                        // over the window while the test body finishes.
                                                        dialog->close();
                                                    }},
                                           // On the toolbar, Return and Space press the focused button.
                                           TKeyCase{"return_on_play_reads", Qt::Key_Return, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonPlay->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // Return reaches Play only because the button has
                                                        // the focus; the result must equal that of Space
                                                        // pressed in the page.
                                                        EXPECT_TRUE(W.Form->Engine().Reading());
                                                        EXPECT_TRUE(W.WaitTalking());
                                                    }},
                                           TKeyCase{"space_on_larger_makes_larger_and_does_not_play", Qt::Key_Space,
                                                    Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonUpper->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // Size 5 is the same single step that Ctrl++ makes,
                                                        // so the button was pressed once, not twice.
                                                        EXPECT_EQ(FirstWordSize(*W.Form), 5);
                                                        // Space is also the play key of the window. Started
                                                        // staying false shows that the focused button used
                                                        // the press up.
                                                        EXPECT_FALSE(W.Form->Engine().Started());
                                                    }},
                                           TKeyCase{"return_on_invert_inverts", Qt::Key_Return, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonInvert->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // The text colour is enough to show the button was
                                                        // pressed; the ctrl_i_inverts row checks the
                                                        // background as well.
                                                        EXPECT_EQ(QColor::fromString(
                                                                      W.Form->Document()->Body().Style().Color()),
                                                                  QColor(0xff, 0xfd, 0xf5));
                                                    }},
                                           TKeyCase{"return_on_stop_while_reading_stops", Qt::Key_Return,
                                                    Qt::NoModifier,
                                                    [](TShownWindow &W) {
                                                        // Reading has to be under way first; the focus is
                                                        // moved last so that Return lands on Stop.
                                                        Reading(W);
                                                        W.Form->ButtonStop->setFocus();
                                                    },
                                                    [](TShownWindow &W) {
                                                        // Same end state as Esc: not reading, and the
                                                        // position back at 0 where a pause would have kept
                                                        // it.
                                                        EXPECT_FALSE(W.Form->Engine().Reading());
                                                        EXPECT_EQ(W.Form->Engine().Position(), 0);
                                                    }},
                                           TKeyCase{"return_on_scandito_checks_it", Qt::Key_Return, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ScanCheck->Item(0)->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // The focus is on the item inside the group, not on
                                                        // the group itself, and Checked(0) asks the group
                                                        // about that same item.
                                                        EXPECT_TRUE(W.Form->ScanCheck->Checked(0));
                                                        EXPECT_FALSE(W.Form->Engine().Started());
                                                    }},
                                           // The window menu: F10 anywhere, Return, Space, Shift+F10 and
                                           // the Menu key on its button.
                                           TKeyCase{"f10_opens_the_window_menu",
                                                    Qt::Key_F10,
                                                    Qt::NoModifier,
                                                    {},
                                                    [](TShownWindow &W) {
                                                        // The menu is open and the key press has already
                                                        // returned, so it must be shown without blocking; a
                                                        // menu run in its own loop would hold the test here.
                                                        EXPECT_TRUE(W.Form->SystemMenu->isVisible());
                                                        // An entry is already highlighted, so someone using
                                                        // only the keyboard can go on with the arrows or
                                                        // Return.
                                                        EXPECT_NE(W.Form->SystemMenu->activeAction(), nullptr);
                                                        // An open menu takes the keyboard and the mouse for
                                                        // itself, so it is hidden before the test goes on.
                                                        W.Form->SystemMenu->hide();
                                                    }},
                                           TKeyCase{"return_on_the_menu_button", Qt::Key_Return, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonSystemMenu->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        EXPECT_TRUE(W.Form->SystemMenu->isVisible());
                                                        // Return on this button opens the menu and must do
                                                        // nothing else; in particular it must not start
                                                        // reading.
                                                        EXPECT_FALSE(W.Form->Engine().Started());
                                                        W.Form->SystemMenu->hide();
                                                    }},
                                           TKeyCase{"space_on_the_menu_button", Qt::Key_Space, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonSystemMenu->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        EXPECT_TRUE(W.Form->SystemMenu->isVisible());
                                                        // The same key plays when the page has the focus, so
                                                        // this guards against one press doing both.
                                                        EXPECT_FALSE(W.Form->Engine().Started());
                                                        W.Form->SystemMenu->hide();
                                                    }},
                                           TKeyCase{"shift_f10_on_the_menu_button", Qt::Key_F10, Qt::ShiftModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonSystemMenu->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        // Shift+F10 and the Menu key are the usual keys for
                                                        // a context menu. On this button they lead to the
                                                        // same menu as a click.
                                                        EXPECT_TRUE(W.Form->SystemMenu->isVisible());
                                                        W.Form->SystemMenu->hide();
                                                    }},
                                           TKeyCase{"menu_key_on_the_menu_button", Qt::Key_Menu, Qt::NoModifier,
                                                    [](TShownWindow &W) { W.Form->ButtonSystemMenu->setFocus(); },
                                                    [](TShownWindow &W) {
                                                        EXPECT_TRUE(W.Form->SystemMenu->isVisible());
                                                        W.Form->SystemMenu->hide();
                                                    }}),
                         [](const ::testing::TestParamInfo<TKeyCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the apostrophe of "box's" is turned into "box_s". Any
                             // other sign in a label would need the same treatment.
                             std::string name = info.param.Label;
                             std::replace(name.begin(), name.end(), '\'', '_');
                             return name;
                         });

// For tests that need a longer course of steps than one key and its result. As in KeyTest, Root
// outlives the window made in the test body.
class WindowKeysTest : public ::testing::Test {
protected:
    TSpeechRoot Root{true};
};

// Back and forward between pages: the keys, the two buttons, and their state.
TEST_F(WindowKeysTest, HistoryGoesBackAndForwardBetweenPages)
{
    TShownWindow w(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(w.Loaded);
    TReaderWindow &form = *w.Form;
    // Needed before the positions are checked: on the narrow test screen the history buttons are
    // not on the strip.
    w.Widen();
    // With only the first page loaded there is nowhere to go in either direction.
    EXPECT_FALSE(form.ButtonBack->isEnabled());
    EXPECT_FALSE(form.ButtonForward->isEnabled());
    // The designed controls keep their places; the two buttons come after them.
    EXPECT_EQ(form.ButtonInvert->pos(), QPoint(696, 16));
    // right() is the last pixel inside a control: one at x 10 and 20 wide gives 29, so a neighbour
    // passes from 30 on. The three checks prove both the order and that nothing overlaps.
    EXPECT_GT(form.ButtonBack->x(), form.ButtonInvert->geometry().right());
    EXPECT_GT(form.ButtonForward->x(), form.ButtonBack->geometry().right());
    EXPECT_GT(form.ButtonSystemMenu->x(), form.ButtonForward->geometry().right());

    // Asks the form for its document each time, since a page change may put another one in its
    // place.
    const auto title = [&form] { return form.Document()->Title(); };
    form.Browser->Navigate(QStringLiteral("pagina2.htm"));
    // Each move between pages is followed by this wait; without it the title and the button states
    // could still be those of the page being left.
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Seconda pagina"));
    EXPECT_TRUE(form.ButtonBack->isEnabled());
    EXPECT_FALSE(form.ButtonForward->isEnabled());

    // Going back from the second page to the first turns both button states around: Back has
    // nothing left, Forward has one page.
    w.Key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Prima pagina"));
    EXPECT_FALSE(form.ButtonBack->isEnabled());
    EXPECT_TRUE(form.ButtonForward->isEnabled());

    w.Key(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Seconda pagina"));

    // The same round trip with the buttons. It ends on the second page, which the last part of the
    // test relies on.
    form.ButtonBack->click();
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Prima pagina"));
    form.ButtonForward->click();
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Seconda pagina"));

    // A place in the page is not a page: Back leaves the page.
    form.Browser->Navigate(QStringLiteral("index.htm"));
    ASSERT_TRUE(w.WaitForDocument());
    form.Browser->Navigate(QStringLiteral("index.htm#fine"));
    ASSERT_TRUE(w.WaitForDocument());
    // The places visited last are pagina2.htm, index.htm and index.htm#fine. One step back must
    // land on pagina2.htm, so the jump to #fine has not become a page of its own.
    form.ButtonBack->click();
    ASSERT_TRUE(w.WaitForDocument());
    EXPECT_EQ(title(), QStringLiteral("Seconda pagina"));
    EXPECT_TRUE(w.Errors.isEmpty()) << w.Errors.join(u'\n').toStdString();
}

// Each control shows its key in its tooltip, after the language file's hint.
TEST_F(WindowKeysTest, TooltipsShowTheKeys)
{
    TShownWindow w(Fixture(QStringLiteral("course")));
    TReaderWindow &form = *w.Form;
    // Pairs a control with its complete tooltip. The pointer is only borrowed; the form keeps the
    // control.
    struct TTip {
        QWidget *Control;
        const char *Tip;
    };
    // Whole texts are compared, so the hint, the brackets and the key names all count. Play and
    // Pause share one key, while Larger lists both of its keys. The texts go through fromUtf8
    // because of letters such as the à in Velocità.
    for (const TTip &tip :
         {TTip{form.ButtonPlay, "Play (Spazio)"}, TTip{form.ButtonPause, "Pause (Spazio)"},
          TTip{form.ButtonStop, "Stop (Esc)"}, TTip{form.ButtonUpper, "Larger (Ctrl++  oppure  Ctrl+=)"},
          TTip{form.ButtonLower, "Smaller (Ctrl+-)"}, TTip{form.ButtonInvert, "Invert (Ctrl+I)"},
          TTip{form.ScanCheck, "Syllables (Ctrl+S)"}, TTip{form.ButtonBack, "Indietro (Alt+Freccia sinistra)"},
          TTip{form.ButtonForward, "Avanti (Alt+Freccia destra)"},
          TTip{form.SpeedBox, "Velocità della voce (Ctrl+Freccia su, Ctrl+Freccia giù)"}})
        EXPECT_EQ(tip.Control->toolTip(), QString::fromUtf8(tip.Tip)) << tip.Control->objectName().toStdString();
    // The window menu names the keys list with its key.
    EXPECT_TRUE(form.ActionKeys->text().endsWith(QStringLiteral("\tF1")));
    // The keys list comes somewhere after Close. indexOf gives -1 for an action that is not in the
    // menu, so the check also fails if the keys list is left out.
    EXPECT_TRUE(form.SystemMenu->actions().indexOf(form.ActionKeys) >
                form.SystemMenu->actions().indexOf(form.ActionClose));
}

// Tab goes along the strip from left to right, then into the page; every
// control a screen reader reaches has an Italian name and description.
TEST_F(WindowKeysTest, TabOrderAndAccessibleTexts)
{
    TShownWindow w(Fixture(QStringLiteral("frasi")));
    ASSERT_TRUE(w.Loaded);
    TReaderWindow &form = *w.Form;
    // Gives the strip room for the history buttons, which could not take part in the Tab order
    // from inside the menu.
    w.Widen();
    // Back and forward take part once there is somewhere to go.
    for (const char *page : {"altra.htm", "index.htm"}) {
        // After these two loads the history holds the start page, altra.htm and index.htm, with
        // the last one current.
        form.Browser->Navigate(QString::fromLatin1(page));
        ASSERT_TRUE(w.WaitForDocument());
    }
    // One step back stands on altra.htm, the middle of the three, so there is a page on either
    // side and both buttons are enabled.
    form.GoInHistory(-1);
    ASSERT_TRUE(w.WaitForDocument());
    // Tab passes over disabled controls, so with either button disabled the order below would come
    // out short.
    ASSERT_TRUE(form.ButtonBack->isEnabled() && form.ButtonForward->isEnabled());
    form.ButtonPlay->setFocus();
    QStringList order{form.ButtonPlay->objectName()};
    // The starting control and eleven presses give the twelve names expected below, ending in the
    // page.
    for (int i = 0; i < 11; ++i) {
        w.Key(Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // The focus can sit on an inner widget without a name, so the nearest named parent stands
        // for it. With no focus, or no named parent, the entry becomes "?" and the comparison
        // fails.
        while (focus != nullptr && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        order << (focus ? focus->objectName() : QStringLiteral("?"));
    }
    // Compared as one string, so a failure shows the whole order and not just the first
    // difference.
    EXPECT_EQ(order.join(u' '),
              QStringLiteral("ButtonPlay ButtonPause ButtonStop Velocita CheckScanditoItem0 ButtonUpper ButtonLower "
                             "ButtonInvert ButtonBack ButtonForward ButtonSystemMenu Browser"));

    // Goes over the window's real children, so a control added later is covered without being
    // listed here.
    for (QWidget *control : form.findChildren<QWidget *>()) {
        // Leaves out what Tab cannot reach, along with unnamed widgets and Qt's own inner parts,
        // whose names begin with qt_.
        if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus) || control->objectName().isEmpty() ||
            control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_FALSE(control->accessibleDescription().isEmpty()) << control->objectName().toStdString();
    }
    // These three must have a description even if the filter above passed them over. The casts
    // give the list a single pointer type.
    for (QWidget *control : {static_cast<QWidget *>(form.Toolbar), static_cast<QWidget *>(form.Browser),
                             static_cast<QWidget *>(form.ButtonSystemMenu)})
        EXPECT_FALSE(control->accessibleDescription().isEmpty()) << control->objectName().toStdString();
}

// In the page Tab goes from link to link (Shift+Tab back), and Return
// follows the link reached.
TEST_F(WindowKeysTest, TabGoesFromLinkToLinkAndReturnFollowsOne)
{
    TShownWindow w(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(w.Loaded);
    auto &form = *w.Form;
    // The page selects the link that Tab reaches, so the selected text tells which link has the
    // focus.
    const auto reached = [&] { return form.Browser->textCursor().selectedText(); };
    QStringList links;
    // The focus is in the page from the start, so the first Tab goes to the first link and not
    // along the toolbar.
    for (int i = 0; i < 3; ++i) {
        w.Key(Qt::Key_Tab);
        links << reached();
    }
    EXPECT_EQ(links, (QStringList{QStringLiteral("Seconda pagina"), QStringLiteral("Scheda"),
                                  QStringLiteral("Scheda breve")}));
    // Two steps back from the third link, Scheda breve, pass Scheda and reach the first link
    // again.
    w.Key(Qt::Key_Backtab);
    w.Key(Qt::Key_Backtab);
    EXPECT_EQ(reached(), QStringLiteral("Seconda pagina"));
    // Return acts on the link that is selected now, so the page that opens also proves where the
    // steps back ended.
    w.Key(Qt::Key_Return);
    ASSERT_TRUE(w.WaitForDocument());
    // The link and the page it leads to carry the same words; this reads the title of the loaded
    // document, not the selection.
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));
}

} // namespace
