// KeyMap.h - the reader's keys: which key does what, in one table.
//
// The table is the one place that knows the keys. The window binds each
// command to what it does (a handler, or an action another unit made); a
// command nothing does yet stays listed, bound to no key, so the list shown
// to the student never promises a key that does nothing. The same table
// gives the tooltips their key ("Leggi (Spazio)") and fills the keys list
// (F1).
//
// Keys work while the reader's window is the active one, whatever control has
// the focus, except Space while the speed box has it (the box is for typing)
// and Space and Return while a button of the toolbar has it: they press that
// button, as the student expects of a focused button.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QShortcut;
class QWidget;

namespace KeyMap {

enum class TCommand {
    PlayPause,
    Stop,
    Larger,
    Smaller,
    Invert,
    Faster,
    Slower,
    Scan,
    Back,
    Forward,
    Open,
    ReadClipboard,
    Quit,
    KeysList,
    WindowMenu,
    PressButton, // Return or Space on the toolbar: keys of the buttons, not of the window
};

struct TKey {
    TCommand Command;
    QList<QKeySequence> Sequences; // every sequence that does it
    QString KeyText;               // the keys as the student reads them, Italian
    QString Description;           // what it does, Italian
};

// Every key, in the order the keys list shows them.
const std::vector<TKey> &Keys();
const TKey &KeyOf(TCommand Command);

// Hint with its key: "Leggi (Spazio)"; the key alone for an empty hint.
QString WithKey(const QString &Hint, TCommand Command);

} // namespace KeyMap

// Binds the table's keys on one window.
class TKeyMap : public QObject {
    Q_OBJECT
public:
    explicit TKeyMap(QWidget *Window);

    // The command's keys run Handler while the window is active.
    void Bind(KeyMap::TCommand Command, std::function<void()> Handler);
    // The command's keys trigger Action (made elsewhere), through the action's
    // own shortcut when it has one, so that one key never has two owners.
    void BindAction(KeyMap::TCommand Command, QAction *Action);
    bool IsBound(KeyMap::TCommand Command) const;

    // Space belongs to this control while it has the focus.
    void SetSpaceOwner(QWidget *Control) { FSpaceOwner = Control; }

    // Return and Space on a focused button of Strip, and Shift+F10 or the
    // Menu key on one with a menu, run Press with that button instead of the
    // window's keys (the window decides what pressing its menu button does).
    void BindButtons(QWidget *Strip, std::function<void(QAbstractButton *)> Press);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool SpaceOwnedByFocus() const;
    QWidget *FWindow;
    QWidget *FSpaceOwner = nullptr;
    std::vector<std::pair<KeyMap::TCommand, QShortcut *>> FShortcuts;
    std::vector<KeyMap::TCommand> FActions;
    std::function<void(QAbstractButton *)> FPress;
};

// The keys list (F1): every key of the table and what it does; the keys of
// commands that nothing does yet are marked so. Every row shows without
// scrolling on a screen 600 pixels high.
class TKeysDialog : public QDialog {
    Q_OBJECT
public:
    TKeysDialog(const TKeyMap &Map, QWidget *Parent);
};
