// ToolbarFit.h - the toolbar strip in a window narrower than its design.
//
// The strip's controls keep their designed places; the window menu button
// keeps to the right edge. When the strip is too narrow for everything, the
// groups of buttons added last leave it first, a group at a time, and each of
// their buttons gets an entry in the window menu that does what the button
// does (shown only while the button is away). Nothing is ever drawn past the
// strip's right edge while a group is left to take away.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QToolButton;

class TToolbarFit : public QObject {
    Q_OBJECT
public:
    // Strip: the toolbar; MenuButton: the window menu's button in it; Menu:
    // where the entries of buttons that leave the strip go.
    TToolbarFit(QWidget *Strip, QToolButton *MenuButton, QMenu *Menu);

    // Buttons that leave the strip together, with their menu entries' texts;
    // the group added last leaves first. Their places are the window's.
    void AddGroup(const std::vector<std::pair<QAbstractButton *, QString>> &Buttons);

    // Places the menu button at the right edge and shows the groups that fit.
    void Fit();

    // The window menu's entry for a button of a group (null for others).
    QAction *EntryOf(const QAbstractButton *Button) const;

    // Space kept right of the menu button (down to MinMargin when that keeps
    // one more group on the strip), and at least between it and the last
    // control before it (the strip's own space between buttons).
    static constexpr int Margin = 16;
    static constexpr int MinMargin = 4;
    static constexpr int Gap = 8;

private:
    struct TEntry {
        QAbstractButton *Button;
        QAction *Action;
    };
    void ShowEntries();

    QWidget *FStrip;
    QToolButton *FMenuButton;
    QMenu *FMenu;
    QAction *FSeparator = nullptr;
    std::vector<std::vector<TEntry>> FGroups;
};
