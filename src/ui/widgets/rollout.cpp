#include "src/ui/widgets/rollout.h"

#include <QGridLayout>

namespace kestrix {

TamiroRolloutButton::TamiroRolloutButton(const QIcon& icon) {
    setCheckable(true);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (icon.isNull()) {
        // One icon for every rollout: adding a file parses the SVG, and the interface builds
        // dozens of rollouts at start. Kept for the life of the process, past the application
        // object.
        static const QIcon* const arrows = [] {
            auto* made = new QIcon(QStringLiteral(":/res/icons/right_arrow_blue.svg"));
            made->addFile(QStringLiteral(":/res/icons/down_arrow_blue.svg"), QSize(), QIcon::Normal,
                          QIcon::On);
            return made;
        }();
        setIcon(*arrows);
    } else {
        setIcon(icon);
    }
    setObjectName(QStringLiteral("rolloutButton"));
}

TamiroRolloutButton* createRollout(QWidget*& group, const QString& title, bool connectToggle,
                                   const QIcon& icon) {
    auto* button = new TamiroRolloutButton(icon);
    button->setText(title);
    if (!group) group = new QWidget;
    // A reused group keeps the layout it has; one without a layout gets the grid.
    QLayout* layout = group->layout();
    if (!layout) layout = new QGridLayout(group);
    layout->setSpacing(5);
    layout->setContentsMargins(10, 0, 10, 10);
    group->setObjectName(QStringLiteral("rolloutGroup"));
    group->hide();
    if (connectToggle) QObject::connect(button, &QToolButton::toggled, group, &QWidget::setVisible);
    return button;
}

}  // namespace kestrix
