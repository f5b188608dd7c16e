/*
 * Holds one static table that ties each command to its key sequences and Italian texts, and turns
 * it into live shortcuts, tooltips and a help dialog. TKeyMap looks a command up through KeyOf and
 * either makes shortcuts that run a handler or gives the keys to an existing action. Both ways
 * leave a record that IsBound reads. TKeysDialog walks the same table and asks IsBound for each
 * row once, while it is being built, so the window's commands have to be bound before the dialog
 * is made.
 */
#include "KeyMap.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace KeyMap {

// The table is built at the first call and kept, so references into it, such as those KeyOf
// returns, stay valid from call to call.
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
    };
    return keys;
}

// Every enumerator of TCommand needs a row in the table, because the search result is dereferenced
// without a test for the end. With two rows for one command the first would win.
const TKey &KeyOf(TCommand Command)
{
    const auto &keys = Keys();
    return *std::find_if(keys.begin(), keys.end(), [Command](const TKey &Key) { return Key.Command == Command; });
}

QString WithKey(const QString &Hint, TCommand Command)
{
    const QString key = KeyOf(Command).KeyText;
    // Both texts go in with one arg call, so a percent sign and digit inside Hint are not taken
    // for a place marker. The hint "Ferma" with Stop gives "Ferma (Esc)".
    return Hint.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(Hint, key);
}

} // namespace KeyMap

using KeyMap::TCommand;

TKeyMap::TKeyMap(QWidget *Window) : QObject(Window), FWindow(Window) {}

void TKeyMap::Bind(TCommand Command, std::function<void()> Handler)
{
    // Each sequence gets a shortcut of its own: Larger has Ctrl++ and Ctrl+=, so it makes two,
    // each with its own copy of Handler.
    for (const QKeySequence &sequence : KeyMap::KeyOf(Command).Sequences) {
        auto *shortcut = new QShortcut(sequence, FWindow);
        shortcut->setContext(Qt::WindowShortcut);
        // A held key repeats only for the two speed commands. Repeating would flip a toggle such
        // as Invert back and forth for as long as the key is down.
        shortcut->setAutoRepeat(Command == TCommand::Faster || Command == TCommand::Slower);
        // The focus is looked at when the key fires, not while binding, so SetSpaceOwner may be
        // called after Bind.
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
    // Without an action nothing is recorded, so IsBound stays false and the keys list marks the
    // command as not available.
    if (Action == nullptr)
        return;
    // The action carries the keys itself: a second shortcut for the same key
    // would make both ambiguous, and neither would fire.
    if (Action->shortcuts().isEmpty())
        Action->setShortcuts(KeyMap::KeyOf(Command).Sequences);
    // An action's shortcut works only once the action belongs to a widget; one the window already
    // holds is left where it is.
    if (!FWindow->actions().contains(Action))
        FWindow->addAction(Action);
    Action->setShortcutContext(Qt::WindowShortcut);
    FActions.push_back(Command);
}

bool TKeyMap::IsBound(TCommand Command) const
{
    return std::any_of(FShortcuts.begin(), FShortcuts.end(), [Command](const auto &S) { return S.first == Command; }) ||
           std::find(FActions.begin(), FActions.end(), Command) != FActions.end();
}

bool TKeyMap::SpaceOwnedByFocus() const
{
    if (FSpaceOwner == nullptr)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    // The focus can sit in a child of the owner, such as the text field inside a compound control,
    // so descendants count as well.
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
    // Tab leaves the table for the next control, here the Chiudi button, instead of stepping from
    // cell to cell.
    table->setTabKeyNavigation(false);
    for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
        const KeyMap::TKey &key = keys[static_cast<size_t>(row)];
        QString what = key.Description;
        // The mark shows the bindings as they are at this moment; a command bound later does not
        // change a dialog already made.
        if (!Map.IsBound(key.Command))
            what += QStringLiteral(" (non ancora disponibile)");
        // The table takes ownership of its items, so they need no parent and no delete.
        table->setItem(row, 0, new QTableWidgetItem(key.KeyText));
        table->setItem(row, 1, new QTableWidgetItem(what));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);

    auto *buttons = new QDialogButtonBox(this);
    // The reject role makes the button box emit rejected(), which the connection below turns into
    // closing the dialog.
    QPushButton *close = buttons->addButton(QStringLiteral("Chiudi"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("KeysClose"));
    close->setAccessibleName(QStringLiteral("Chiudi"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 480);
}
