/*
 * Moves toolbar buttons between the strip and the window menu by toggling visibility alone: a
 * button and its menu action are paired once in AddGroup, and at most one of the two is shown. Fit
 * decides from the strip's width which groups stay, then ShowEntries derives the menu from the
 * buttons' hidden state. Nothing here watches the strip's size, so Fit has to be called after
 * groups are added and after each resize.
 */
#include "ToolbarFit.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

TToolbarFit::TToolbarFit(QWidget *Strip, QToolButton *MenuButton, QMenu *Menu)
    : QObject(Strip), FStrip(Strip), FMenuButton(MenuButton), FMenu(Menu)
{
    // A button's state (history buttons go grey and back) is read as the
    // menu opens, not followed.
    connect(FMenu, &QMenu::aboutToShow, this, &TToolbarFit::ShowEntries);
}

void TToolbarFit::AddGroup(const std::vector<std::pair<QAbstractButton *, QString>> &Buttons)
{
    // Made with the first group, so the line sits above every group's entries.
    if (!FSeparator) {
        FSeparator = FMenu->addSeparator();
        FSeparator->setVisible(false);
    }
    std::vector<TEntry> group;
    for (const auto &[button, text] : Buttons) {
        QAction *action = FMenu->addAction(text);
        action->setObjectName(QStringLiteral("Action") + button->objectName());
        action->setToolTip(button->toolTip());
        action->setVisible(false);
        // click() works on a hidden button too, so its own handlers run.
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
        group.push_back({button, action});
    }
    FGroups.push_back(std::move(group));
}

void TToolbarFit::Fit()
{
    const int menuWidth = std::max(40, FMenuButton->sizeHint().width());
    const int menuX = FStrip->width() - Margin - menuWidth;
    // The controls that always stay: everything of the strip but the groups
    // and the menu button.
    int right = 0;
    // A child that is no button casts to null, which EntryOf matches to nothing, so it counts as
    // fixed.
    for (QWidget *child : FStrip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == FMenuButton || child->isHidden() || EntryOf(qobject_cast<QAbstractButton *>(child)))
            continue;
        right = std::max(right, child->geometry().right());
    }
    bool fits = true;
    for (const std::vector<TEntry> &group : FGroups) {
        int groupRight = right;
        // Hidden buttons keep their geometry, so a group can return when the strip widens.
        for (const TEntry &entry : group)
            groupRight = std::max(groupRight, entry.Button->geometry().right());
        // A group after one that left leaves too: the order of the strip stays.
        fits = fits && groupRight + Gap + menuWidth + MinMargin < FStrip->width();
        if (fits)
            right = groupRight;
        for (const TEntry &entry : group)
            entry.Button->setVisible(fits);
    }
    const QSize hint = FMenuButton->sizeHint();
    // With a 400 px strip and a 40 px button, menuX is 344; a last control ending at 347 still
    // fits and pushes the button to 355.
    FMenuButton->setGeometry(std::max(right + Gap, menuX), 16, menuWidth, std::max(40, hint.height()));
    ShowEntries();
}

QAction *TToolbarFit::EntryOf(const QAbstractButton *Button) const
{
    for (const std::vector<TEntry> &group : FGroups)
        for (const TEntry &entry : group)
            if (entry.Button == Button)
                return entry.Action;
    return nullptr;
}

void TToolbarFit::ShowEntries()
{
    bool any = false;
    for (const std::vector<TEntry> &group : FGroups)
        for (const TEntry &entry : group) {
            // isHidden() rather than !isVisible(), which would also be true while the window
            // itself is not shown.
            const bool away = entry.Button->isHidden();
            entry.Action->setVisible(away);
            entry.Action->setEnabled(entry.Button->isEnabled());
            any = any || away;
        }
    if (FSeparator)
        FSeparator->setVisible(any);
}
