/*
 * Turns one table of commands and key sequences into working shortcuts, tooltip texts and the list
 * shown to the student. TKeyMap takes a command's sequences from the table, ties them to a handler
 * or to an existing action, and notes the command as bound. TKeysDialog walks the same table and
 * asks the map what is bound, so binding has to come before the dialog is made. Keys of a focused
 * toolbar button take another path: an event filter claims them ahead of the window's shortcuts
 * and hands the button to one shared callback.
 */
#include "KeyMap.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KeyMap {

// Built on the first call and kept for the life of the program, so references into it, such as
// those KeyOf returns, stay valid. Sequences are what gets bound and KeyText is what gets shown;
// nothing ties the two together, so changing a key means editing both.
const std::vector<TKey> &Keys()
{
    // Key names as an Italian keyboard labels them ("Maiusc" for Shift).
    static const std::vector<TKey> keys = {
        {TCommand::PlayPause,
         {QKeySequence(Qt::Key_Space)},
         QStringLiteral("Spazio"),
         QStringLiteral("Leggi; durante la lettura, pausa")},
        {TCommand::Stop, {QKeySequence(Qt::Key_Escape)}, QStringLiteral("Esc"), QStringLiteral("Ferma la lettura")},
        {TCommand::Larger,
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         QStringLiteral("Ctrl++  oppure  Ctrl+="),
         QString::fromUtf8("Testo più grande")},
        {TCommand::Smaller,
         {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
         QStringLiteral("Ctrl+-"),
         QString::fromUtf8("Testo più piccolo")},
        {TCommand::Invert,
         {QKeySequence(Qt::CTRL | Qt::Key_I)},
         QStringLiteral("Ctrl+I"),
         QStringLiteral("Inverti i colori della pagina")},
        {TCommand::Faster,
         {QKeySequence(Qt::CTRL | Qt::Key_Up)},
         QString::fromUtf8("Ctrl+Freccia su"),
         QString::fromUtf8("Voce più veloce")},
        {TCommand::Slower,
         {QKeySequence(Qt::CTRL | Qt::Key_Down)},
         QString::fromUtf8("Ctrl+Freccia giù"),
         QString::fromUtf8("Voce più lenta")},
        {TCommand::Scan,
         {QKeySequence(Qt::CTRL | Qt::Key_S)},
         QStringLiteral("Ctrl+S"),
         QStringLiteral("Scandito: leggi sillaba per sillaba, oppure no")},
        {TCommand::Back,
         {QKeySequence(Qt::ALT | Qt::Key_Left)},
         QStringLiteral("Alt+Freccia sinistra"),
         QStringLiteral("Torna alla pagina di prima")},
        {TCommand::Forward,
         {QKeySequence(Qt::ALT | Qt::Key_Right)},
         QStringLiteral("Alt+Freccia destra"),
         QStringLiteral("Vai alla pagina dopo")},
        {TCommand::Open,
         {QKeySequence(Qt::CTRL | Qt::Key_O)},
         QStringLiteral("Ctrl+O"),
         QStringLiteral("Apri un file")},
        {TCommand::ReadClipboard,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
         QStringLiteral("Ctrl+Maiusc+V"),
         QStringLiteral("Leggi il testo copiato (appunti)")},
        {TCommand::Quit,
         {QKeySequence(Qt::CTRL | Qt::Key_Q)},
         QStringLiteral("Ctrl+Q"),
         QStringLiteral("Esci da ORVE")},
        {TCommand::KeysList, {QKeySequence(Qt::Key_F1)}, QStringLiteral("F1"), QStringLiteral("Mostra questi tasti")},
        {TCommand::WindowMenu,
         {QKeySequence(Qt::Key_F10)},
         QStringLiteral("F10"),
         QStringLiteral("Apri il menu della finestra")},
        // The buttons' own keys: no sequence of the window's.
        {TCommand::PressButton,
         {},
         QStringLiteral("Invio  oppure  Spazio"),
         QStringLiteral("Sulla barra dei pulsanti: premi il pulsante scelto con Tab")},
    };
    return keys;
}

// The search result is dereferenced with no test for the end. That holds because all values of
// TCommand have a row in the table; a new value needs its row too.
const TKey &KeyOf(TCommand Command)
{
    const auto &keys = Keys();
    return *std::find_if(keys.begin(), keys.end(), [Command](const TKey &Key) { return Key.Command == Command; });
}

QString WithKey(const QString &Hint, TCommand Command)
{
    const QString key = KeyOf(Command).KeyText;
    // Both texts go in through one arg call, so a "%2" inside Hint stays as it is instead of being
    // filled with the key.
    return Hint.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(Hint, key);
}

} // namespace KeyMap

using KeyMap::TCommand;

TKeyMap::TKeyMap(QWidget *Window) : QObject(Window), FWindow(Window) {}

// Makes one QShortcut per sequence: Larger gets two, for Ctrl++ and Ctrl+=, both running the same
// Handler. A command without sequences, such as PressButton, gets none and stays unbound here.
// Binding a command twice would give one key two shortcuts, which Qt treats as ambiguous and does
// not activate.
void TKeyMap::Bind(TCommand Command, std::function<void()> Handler)
{
    for (const QKeySequence &sequence : KeyMap::KeyOf(Command).Sequences) {
        auto *shortcut = new QShortcut(sequence, FWindow);
        shortcut->setContext(Qt::WindowShortcut);
        // Holding the key down repeats the speed steps. Elsewhere one press means one run: a held
        // Space would otherwise keep switching between reading and pause.
        shortcut->setAutoRepeat(Command == TCommand::Faster || Command == TCommand::Slower);
        // The focus is looked up when the key fires, not here, so a space owner set after Bind
        // still counts.
        connect(shortcut, &QShortcut::activated, this, [this, Command, Handler] {
            if (Command == TCommand::PlayPause && SpaceOwnedByFocus())
                return;
            Handler();
        });
        FShortcuts.emplace_back(Command, shortcut);
    }
}

void TKeyMap::BindAction(TCommand Command, QAction *Action)
{
    // With no action the command stays unbound, and the keys list marks it as not yet available.
    if (Action == nullptr)
        return;
    // The action carries the keys itself: a second shortcut for the same key
    // would make both ambiguous, and neither would fire.
    if (Action->shortcuts().isEmpty())
        Action->setShortcuts(KeyMap::KeyOf(Command).Sequences);
    // An action's shortcut works once the action belongs to a widget of the window. One already
    // added by its maker, as TOwnTextOpener does with its two, is left alone.
    if (!FWindow->actions().contains(Action))
        FWindow->addAction(Action);
    Action->setShortcutContext(Qt::WindowShortcut);
    FActions.push_back(Command);
}

bool TKeyMap::IsBound(TCommand Command) const
{
    // PressButton has no sequences, so it can't show up among the shortcuts; having a callback
    // from BindButtons is what makes it bound.
    if (Command == TCommand::PressButton)
        return static_cast<bool>(FPress);
    return std::any_of(FShortcuts.begin(), FShortcuts.end(), [Command](const auto &S) { return S.first == Command; }) ||
           std::find(FActions.begin(), FActions.end(), Command) != FActions.end();
}

// Nested buttons are found too, but just those that exist at the time of the call; a button added
// later needs another call. FPress is shared, so a second call also replaces the callback for
// strips given earlier.
void TKeyMap::BindButtons(QWidget *Strip, std::function<void(QAbstractButton *)> Press)
{
    FPress = std::move(Press);
    for (QAbstractButton *button : Strip->findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

namespace {

enum class TButtonKey { None, Press, Menu };

TButtonKey ButtonKeyOf(const QKeyEvent &Key, const QAbstractButton &Button)
{
    // Enter on the numeric keypad comes with KeypadModifier set; without masking it out, that key
    // would not count as unmodified and would not press the button.
    const Qt::KeyboardModifiers modifiers = Key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier &&
        (Key.key() == Qt::Key_Space || Key.key() == Qt::Key_Return || Key.key() == Qt::Key_Enter))
        return TButtonKey::Press;
    const auto *tool = qobject_cast<const QToolButton *>(&Button);
    // The menu keys count just for a tool button that has a menu. On another button they give None
    // and go their usual way.
    const bool menu = tool != nullptr && tool->menu() != nullptr;
    if (menu && ((modifiers == Qt::ShiftModifier && Key.key() == Qt::Key_F10) ||
                 (modifiers == Qt::NoModifier && Key.key() == Qt::Key_Menu)))
        return TButtonKey::Menu;
    return TButtonKey::None;
}

} // namespace

// One key press reaches a focused button as up to three events. ShortcutOverride comes first and
// decides whether the key is a shortcut or an ordinary press; then come KeyPress, which runs the
// callback, and KeyRelease, which is swallowed.
bool TKeyMap::eventFilter(QObject *Watched, QEvent *Event)
{
    auto *button = qobject_cast<QAbstractButton *>(Watched);
    const QEvent::Type type = Event->type();
    if (button == nullptr || !FPress ||
        (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return QObject::eventFilter(Watched, Event);
    auto *key = static_cast<QKeyEvent *>(Event);
    if (ButtonKeyOf(*key, *button) == TButtonKey::None)
        return QObject::eventFilter(Watched, Event);
    if (type == QEvent::ShortcutOverride) {
        // The key is the button's: the window's Space (play/pause) waits.
        key->accept();
        // Once the override is accepted, Qt delivers the key to the button as a normal KeyPress
        // instead of activating the window's shortcut, and that press comes back through this
        // filter.
        return true;
    }
    // Pressed once, on the key going down; a held key does not repeat it, and
    // the button's own handling (a click on release, a blocking menu) is not
    // run as well.
    if (type == QEvent::KeyPress && !key->isAutoRepeat() && button->isEnabled())
        FPress(button);
    // Repeats, releases and presses on a disabled button end here as well, so they neither click
    // the button nor travel on to its parent.
    return true;
}

bool TKeyMap::SpaceOwnedByFocus() const
{
    if (FSpaceOwner == nullptr)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    // The focus may sit on an inner part of the owner, such as the edit field of a composite
    // control, so its descendants count as the owner too.
    return focus != nullptr && (focus == FSpaceOwner || FSpaceOwner->isAncestorOf(focus));
}

// ---------------------------------------------------------------- TKeysDialog

TKeysDialog::TKeysDialog(const TKeyMap &Map, QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("KeysDialog"));
    setWindowTitle(QStringLiteral("Tasti di ORVE"));
    setAccessibleName(QStringLiteral("Tasti di ORVE"));
    setAccessibleDescription(QStringLiteral("L'elenco dei tasti del lettore e di che cosa fa ciascuno"));

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Con questi tasti puoi usare ORVE senza il mouse."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    const auto &keys = KeyMap::Keys();
    auto *table = new QTableWidget(static_cast<int>(keys.size()), 2, this);
    table->setObjectName(QStringLiteral("KeysTable"));
    table->setAccessibleName(QStringLiteral("Tasti"));
    table->setAccessibleDescription(QStringLiteral("Per ogni tasto, che cosa fa"));
    table->setHorizontalHeaderLabels({QStringLiteral("Tasto"), QStringLiteral("Che cosa fa")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the next control instead of walking through its cells, so the close
    // button can be reached from the keyboard.
    table->setTabKeyNavigation(false);
    for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
        const KeyMap::TKey &key = keys[static_cast<size_t>(row)];
        QString what = key.Description;
        // Read once, while the rows are built: a command bound after this point keeps its mark
        // until a new dialog is made.
        if (!Map.IsBound(key.Command))
            what += QStringLiteral(" (non ancora disponibile)");
        table->setItem(row, 0, new QTableWidgetItem(key.KeyText));
        table->setItem(row, 1, new QTableWidgetItem(what));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // Rows as high as their text, and the table as tall as all of them: the
    // student sees every key at once, with no scroll bar to find.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Row heights are settled before they are summed below; verticalHeader()->length() is the
    // height of all rows together.
    table->resizeRowsToContents();
    const int frame = 2 * table->frameWidth();
    const int whole = table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length() + frame;
    // A screen too low for the whole list (with the dialog's text, buttons
    // and title) keeps the scroll bar.
    const QScreen *screen = Parent ? Parent->screen() : QGuiApplication::primaryScreen();
    // With 600 pixels of available height the table may claim at most 440; a list that needs 400
    // still gets 400, as the smaller value wins. With no screen known the full height is used.
    const int room = screen ? screen->availableGeometry().height() - 160 : whole;
    table->setMinimumHeight(std::min(whole, room));
    // Room for the vertical scroll bar is set aside even when all rows fit, so that its appearance
    // on a low screen does not cover part of the text.
    table->setMinimumWidth(table->horizontalHeader()->length() + frame +
                           table->verticalScrollBar()->sizeHint().width());
    layout->addWidget(table);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Chiudi"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("KeysClose"));
    close->setAccessibleName(QStringLiteral("Chiudi"));
    // Return closes the dialog as well; the button has RejectRole, so a click arrives as rejected.
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The size hint is taken after the table's minimum sizes are set and the layout is filled, so
    // it includes them. The width is at least 560.
    resize(std::max(560, sizeHint().width()), sizeHint().height());
}
