/*
 * Resolves shortcuts that Qt finds ambiguous by a fixed priority: the actions given to SetFirst
 * while their predicate holds, then the menu bar's actions depth first, then the action lists.
 * Watch installs the filter on every action in that order, so it must be called again after
 * actions are added. On an ambiguous key the first enabled and visible action holding it is
 * triggered.
 */
#include "ui/main/ShortcutRouter.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

#include "framework/OxActionList.h"

namespace tavrel {

namespace {

// Menu items whose submenu is expanded in place of the item itself; separators are skipped.
void AppendMenu(const QList<QAction*>& items, QList<QAction*>& out) {
    for (QAction* item : items) {
        if (item->isSeparator()) continue;
        if (QMenu* sub = item->menu()) {
            AppendMenu(sub->actions(), out);
            continue;
        }
        out << item;
    }
}

}  // namespace

TShortcutRouter::TShortcutRouter(QObject* parent) : QObject(parent) {}

void TShortcutRouter::SetOrder(QMenuBar* menuBar, const std::vector<TCustomOxActionList*>& lists) {
    m_menuBar = menuBar;
    m_lists.clear();
    for (TCustomOxActionList* list : lists) m_lists.emplace_back(list);
}

void TShortcutRouter::SetFirst(const QList<QAction*>& actions, std::function<bool()> first) {
    m_first.clear();
    for (QAction* action : actions) m_first << action;
    m_firstWhen = std::move(first);
}

QList<QAction*> TShortcutRouter::Ordered() const {
    QList<QAction*> ordered;
    // Guarded pointers drop actions and lists deleted since they were registered.
    if (m_firstWhen && m_firstWhen())
        for (const QPointer<QAction>& action : m_first)
            if (action) ordered << action;
    if (m_menuBar) AppendMenu(m_menuBar->actions(), ordered);
    for (const QPointer<TCustomOxActionList>& list : m_lists)
        if (list) ordered << list->Actions();
    return ordered;
}

void TShortcutRouter::Watch() {
    for (QAction* action : Ordered()) {
        // Installing twice would filter twice; Qt keeps one entry per object.
        action->removeEventFilter(this);
        action->installEventFilter(this);
    }
}

QList<QAction*> TShortcutRouter::Candidates(const QKeySequence& key) const {
    QList<QAction*> found;
    for (QAction* action : Ordered())
        if (action->shortcuts().contains(key) && !found.contains(action)) found << action;
    return found;
}

QAction* TShortcutRouter::Target(const QKeySequence& key) const {
    for (QAction* action : Candidates(key))
        if (action->isEnabled() && action->isVisible()) return action;
    return nullptr;
}

bool TShortcutRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
    auto* shortcut = static_cast<QShortcutEvent*>(event);
    // A shortcut Qt can resolve itself is left to Qt; an ambiguous one is consumed even when no
    // action is enabled.
    if (!shortcut->isAmbiguous()) return false;
    if (QAction* target = Target(shortcut->key())) target->trigger();
    return true;
}

}  // namespace tavrel
