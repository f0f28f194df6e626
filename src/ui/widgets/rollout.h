// A rollout: a checkable header button that shows and hides a group of widgets below it.
#pragma once

#include <QToolButton>

namespace kestrix {

class TamiroRolloutButton : public QToolButton {
public:
    // A null icon gives the blue arrow: right while collapsed, down while expanded.
    explicit TamiroRolloutButton(const QIcon& icon);
};

// The button with the title; group is created (parentless, with a grid) when null, else reused.
// The group starts hidden; with connectToggle, checking the button shows it.
TamiroRolloutButton* createRollout(QWidget*& group, const QString& title, bool connectToggle, const QIcon& icon);

}  // namespace kestrix
