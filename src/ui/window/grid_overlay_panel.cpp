// The "Grid Overlay" pop-up: the composition guide's kind, mirroring, line colour and width,
// written straight into the settings the viewport's overlay pass draws from.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/app/grid_overlay_settings.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Golden Spiral: the only guide that is not symmetric, so the only one worth mirroring.
constexpr int kGoldenSpiral = 2;

}  // namespace

// Builds the pop-up and connects its controls to one shared record, ownGrid. Each handler changes
// its own part of that record, then calls onGridOverlayToggled with the current enabled flag,
// which sends the whole record on. Handlers are connected before the starting colour and width are
// set, so building the panel can already send values out.
void ToolOptionPanels::buildGridOverlayPanel() {
    ToolPanelWidgets& w = m_widgets;
    // The window's own record starts as the pop-up leaves it: white lines, three pixels.
    auto* panel = new TamiroToolDialog(true, true, &m_window);
    // Stored before any control is connected, because onGridOverlayToggled reads this pointer and
    // can run while the panel is still being built.
    w.gridPanel = panel;
    auto* outer = new QGridLayout(panel);
    auto* box = new QGroupBox(trw("Grid Overlay"), panel);
    box->setObjectName(QStringLiteral("toolBox"));
    box->setFixedSize(220, 120);
    auto* grid = new TamiroGroupBoxLayout(box);
    grid->setContentsMargins(10, 35, 10, 10);
    grid->setHorizontalSpacing(2);
    auto* close = new TamiroCloseButton();
    close->setAutoDefault(false);
    // Closing only hides the panel, so the widget pointers kept in m_widgets stay valid and the
    // controls keep their state.
    connect(close, &QPushButton::clicked, panel, &QWidget::hide);

    w.gridType = new TamiroComboBox(box);
    w.gridType->setToolTip(trw("Specifies the grid overlay type to be displayed in the viewport"));
    w.gridType->setMinimumWidth(100);
    // The position of an entry is the type number stored and sent on, so the order matters: Golden
    // Spiral must stay at index 2 to match kGoldenSpiral. The entries are added before the handler
    // is connected, so filling the list sends nothing.
    addIconEntries(w.gridType, {{"Rule Of Thirds", "grid_overlay_rule_of_thirds.svg"},
                                {"Central Cross", "grid_overlay_central_cross.svg"},
                                {"Golden Spiral", "grid_overlays.svg"},
                                {"Golden Ratio", "grid_overlay_golden_ratio.svg"},
                                {"Diagonals", "grid_overlay_diagonals.svg"}});

    const QString notApplicable = trw("Not applicable to selected overlay grid");
    w.flipHorizontal = new QPushButton(box);
    w.flipVertical = new QPushButton(box);
    w.flipHorizontal->setIcon(QIcon(QStringLiteral(":/res/icons/flip_horizontal_icon.svg")));
    w.flipVertical->setIcon(QIcon(QStringLiteral(":/res/icons/flip_vertical_icon.svg")));
    for (QPushButton* b : {w.flipHorizontal, w.flipVertical}) {
        b->setProperty("tighter", true);
        b->setFixedSize(20, 20);
        b->setToolTip(notApplicable);
        // The list starts on index 0, which is not the spiral, so both buttons start disabled; the
        // index handler enables them.
        b->setEnabled(false);
    }
    connect(w.gridType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, notApplicable](int type) {
                ToolPanelWidgets& p = m_widgets;
                // Only the type changes here. Flip flags set for the spiral stay in the record
                // when another type is chosen, and are back in effect on return to it.
                p.ownGrid.type = type;
                const bool spiral = type == kGoldenSpiral;
                p.flipHorizontal->setEnabled(spiral);
                p.flipVertical->setEnabled(spiral);
                p.flipHorizontal->setToolTip(spiral ? trw("Flip overlay grid horizontally") : notApplicable);
                p.flipVertical->setToolTip(spiral ? trw("Flip overlay grid vertically") : notApplicable);
                onGridOverlayToggled(p.ownGrid.enabled);
            });
    connect(w.flipHorizontal, &QPushButton::clicked, this, [this] {
        m_widgets.ownGrid.flipHorizontally = !m_widgets.ownGrid.flipHorizontally;
        onGridOverlayToggled(m_widgets.ownGrid.enabled);
    });
    connect(w.flipVertical, &QPushButton::clicked, this, [this] {
        m_widgets.ownGrid.flipVertically = !m_widgets.ownGrid.flipVertically;
        onGridOverlayToggled(m_widgets.ownGrid.enabled);
    });

    w.gridColor = new TamiroColorButton(box);
    w.gridColor->setToolTip(trw("Sets the line color of the grid overlay"));
    w.gridColor->setDefault(false);
    w.gridColor->setAutoDefault(false);
    connect(w.gridColor, &TamiroColorButton::colorChanged, this, [this](QColor color) {
        GridOverlayValues& g = m_widgets.ownGrid;
        // redF and its siblings give 0 to 1, so white is stored as 1, 1, 1. Alpha is not kept.
        g.color[0] = float(color.redF()), g.color[1] = float(color.greenF()),
        g.color[2] = float(color.blueF());
        onGridOverlayToggled(g.enabled);
    });
    w.gridColor->setColor(Qt::white);

    w.gridWidth = new TamiroIntSpinBox(box);
    w.gridWidth->resetValue = 3;
    w.gridWidth->setToolTip(trw("Sets the line width in px of the grid overlay"));
    w.gridWidth->setRange(1, 15);
    w.gridWidth->setSuffix(QStringLiteral(" px"));
    w.gridWidth->setSingleStep(2);
    // Lines are centred on their pixel: only odd widths.
    connect(w.gridWidth, qOverload<int>(&QSpinBox::valueChanged), this, [this](int width) {
        // Typing 8 sets the box to 7, which emits valueChanged again; that nested call stores 7,
        // and this one returns without storing 8. The smallest even value, 2, becomes 1, still
        // within the range.
        if (width % 2 == 0) {
            m_widgets.gridWidth->setValue(width - 1);
            return;
        }
        m_widgets.ownGrid.lineWidth = width;
        onGridOverlayToggled(m_widgets.ownGrid.enabled);
    });
    // The range has already raised the box from 0 to 1, so this is a real change and runs the
    // handler above.
    w.gridWidth->setValue(3);
    w.ownGrid.lineWidth = 3;

    grid->addWidget(w.gridType, 0, 0, 1, 4);
    grid->addWidget(w.flipVertical, 0, 4);
    grid->addWidget(w.flipHorizontal, 0, 5);
    auto* colorLabel = new QLabel(trw("Color"), box);
    auto* widthLabel = new QLabel(trw("Line Width"), box);
    nameByText(w.gridColor, colorLabel);
    nameByText(w.gridWidth, widthLabel);
    grid->addWidget(colorLabel, 1, 0, 1, 3);
    grid->addWidget(w.gridColor, 1, 3, 1, 3, Qt::AlignRight);
    grid->addWidget(widthLabel, 2, 0, 1, 3);
    grid->addWidget(w.gridWidth, 2, 3, 1, 3);
    outer->addWidget(box, 0, 0);
    // Shares the cell with the group box, so the button lies over its top right corner. Adding it
    // to the layout also gives it the panel as parent.
    outer->addWidget(close, 0, 0, Qt::AlignRight | Qt::AlignTop);
    panel->hide();
}

// Stores the flag and passes the complete record on. Switching off also hides the pop-up, while
// switching on does not show it. The control handlers come through here too, so a change made
// while the overlay is off takes the hiding path as well.
void ToolOptionPanels::onGridOverlayToggled(bool on) {
    GridOverlayValues& g = m_widgets.ownGrid;
    g.enabled = on;
    if (!on && m_widgets.gridPanel) m_widgets.gridPanel->hide();
    // The application's settings take precedence, and the core is called directly only without an
    // application. With neither, the values just stay in the record.
    if (m_app) {
        GridOverlaySettings& s = m_app->gridOverlay;
        s.enabled = g.enabled;
        s.flipHorizontally = g.flipHorizontally;
        s.flipVertically = g.flipVertically;
        s.type = g.type;
        s.lineWidth = g.lineWidth;
        for (int k = 0; k < 3; ++k) s.color[k] = g.color[k];
        // Called last, once every field is copied, so that it does not work from a mix of old and
        // new values.
        m_app->applyGridOverlay();
    } else if (m_core) {
        m_core->setGridOverlay(g.enabled, g.type, g.flipHorizontally, g.flipVertically, g.color, g.lineWidth);
    }
}

}  // namespace kestrix
