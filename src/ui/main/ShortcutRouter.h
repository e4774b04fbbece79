#pragma once
// Which action a key reaches when several actions of the window share it.
//
// The key is offered first to the main menu, whose items are searched in
// menu order (top-level menus left to right, items top to bottom, sub-menus
// in place), then to the action lists in the window's order (its own list,
// the application manager's, the file-list manager's), each in list order;
// the first action with that key among its shortcuts that can run (enabled
// and visible) takes it. So Esc interrupts everything rather than only the
// opening of files.
//
// Some actions come before that order while a condition holds: F8 and F9
// step through the scenes of the video shown when it has a scene file (as
// the position slider says), and only otherwise open the preferred playlist
// and the folder of the current file.
//
// Qt reports a key that several enabled actions of a window share as
// ambiguous and runs none of them; the router watches the actions, and
// runs the one the order above chooses. A key that only one action can take
// at the moment goes to it directly, which is also what the order says.

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;

namespace tavrel {

class TCustomOxActionList;

class TShortcutRouter : public QObject {
  public:
    explicit TShortcutRouter(QObject* parent = nullptr);

    // The menu bar and the lists, in the order keys are offered to them.
    void SetOrder(QMenuBar* menuBar, const std::vector<TCustomOxActionList*>& lists);
    // Actions offered the key before the order, while first() is true.
    void SetFirst(const QList<QAction*>& actions, std::function<bool()> first);
    // Watches every action of the order for the keys Qt finds ambiguous;
    // call again when actions are added.
    void Watch();

    // Every action of the order that has key among its shortcuts, in order.
    QList<QAction*> Candidates(const QKeySequence& key) const;
    // The action the key reaches now; null when none can take it.
    QAction* Target(const QKeySequence& key) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QList<QAction*> Ordered() const;

    QPointer<QMenuBar> m_menuBar;
    QList<QPointer<QAction>> m_first;
    std::function<bool()> m_firstWhen;
    std::vector<QPointer<TCustomOxActionList>> m_lists;
};

}  // namespace tavrel
