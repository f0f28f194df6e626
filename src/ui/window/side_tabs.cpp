// The window's two side panels (side_tabs.h): their stacks, tabs and tab bars.
#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/app/app_window_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// The label has no parent yet; the header layout it is added to gives it one. Its object name lets
// a style sheet pick out the tabs' titles.
QLabel* headerLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("tabLabel"));
    return label;
}

// Two results come back: the box, which has no parent until the caller adds it to a layout, and
// through layout the grid made on it, which the caller fills.
QGroupBox* listerGroup(const QString& title, QGridLayout*& layout) {
    auto* box = new QGroupBox(title);
    layout = new TamiroGroupBoxLayout(box);
    layout->setContentsMargins(10, 35, 10, 10);
    return box;
}

// A side panel's standard width, which it widens past only when its content needs more.
constexpr int kPanelWidth = 300;

// Keeps a side panel (and the bar heading it) as wide as its current tab's content needs: the
// tabs' pages scroll only up and down, so content wider than the panel would be cut at its right
// edge. Each such scroll area is held as wide as its content's minimum, which widens the tab's
// own minimum and so the panel's; whenever a content's layout changes (rows made later, another
// font) this runs again.
class PanelWidthFit : public QObject {
public:
    // As a child of the stack this object is deleted with it, so nobody has to keep a pointer to
    // it. A change of tab needs a new fit because fit() measures the current tab only.
    explicit PanelWidthFit(QStackedWidget* stack) : QObject(stack), m_stack(stack) {
        stack->installEventFilter(this);
        connect(stack, &QStackedWidget::currentChanged, this, &PanelWidthFit::schedule);
        schedule();
    }
    // The call queued here merges with the constructor's one, so that a single fit() sets both
    // stack and bar.
    void setBar(QWidget* bar) {
        m_bar = bar;
        schedule();
    }

    // It sees the events of the stack and of each scrolled content that fit() has found. It only
    // listens: returning false lets every event go on to its widget.
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Another font or style may need less room: each tab is measured afresh.
        if (type == QEvent::FontChange || type == QEvent::StyleChange) m_widest.clear();
        // A content's layout request may stop at its scroll area without reaching the stack, which
        // is why fit() has the contents watched too.
        if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::FontChange ||
            type == QEvent::StyleChange)
            schedule();
        return false;
    }

private:
    void schedule() {
        // A burst of events ends in one fit(): the first sets the flag and the others return here
        // until it has run.
        if (m_pending) return;
        m_pending = true;
        // A filter hears an event before its widget does, so measuring at once would read sizes
        // from before the change. The queued call runs after delivery, and Qt drops it if this
        // object is deleted first.
        QMetaObject::invokeMethod(
            this, [this] { fit(); }, Qt::QueuedConnection);
    }

    void fit() {
        // Cleared before the work, so that layout requests set off by the new widths can queue
        // another pass. The passes die out because widths are set only where they differ.
        m_pending = false;
        QWidget* tab = m_stack->currentWidget();
        if (!tab) return;
        // Inner areas first, so that an outer area's content minimum already holds them.
        QList<QScrollArea*> areas = tab->findChildren<QScrollArea*>();
        // findChildren lists an area before the ones nested in it, hence the reversal.
        std::reverse(areas.begin(), areas.end());
        for (QScrollArea* area : areas) {
            QWidget* content = area->widget();
            // An area that may scroll sideways, or that does not resize its content, is left
            // alone: it does not depend on its width to show everything.
            if (!content || !area->widgetResizable() ||
                area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                continue;
            // Installing the same filter again does not add a second one, so doing it on every
            // pass still gives one call per event.
            content->installEventFilter(this);
            // The width the area uses up itself: its frame on both sides and room for the vertical
            // bar, counted even while the bar is hidden, so that its appearing later does not cut
            // the content.
            int chrome = 2 * area->frameWidth();
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                chrome += area->verticalScrollBar()->sizeHint().width();
            // Whatever else now stands between area and viewport, such as margins, counts as well
            // when it comes to more than that estimate.
            chrome = std::max(chrome, area->width() - area->viewport()->width());
            // For a frame of 1 px, a 14 px bar and a content minimum of 310 px, chrome is 16 and
            // the area is held at 326.
            const int need = content->minimumSizeHint().width() + chrome;
            if (area->minimumWidth() != need) area->setMinimumWidth(need);
        }
        // A tab keeps the widest it needed: a section folded away would narrow the panel and
        // move the viewport beside it, and unfolding it would move it back.
        int& widest = m_widest[tab];
        // A tab not measured before starts at 0 in the hash. One that needs 340 gets 340; when a
        // folded section brings its need to 280, the maximum of 300, 280 and 340 keeps it at 340.
        widest = std::max({kPanelWidth, tab->minimumSizeHint().width(), widest});
        const int width = widest;
        if (m_stack->width() != width || m_stack->minimumWidth() != width) m_stack->setFixedWidth(width);
        if (m_bar && m_bar->minimumWidth() != width) m_bar->setFixedWidth(width);
    }

    QStackedWidget* m_stack;
    // Null until setBar(); fit() then sizes the stack alone.
    QWidget* m_bar = nullptr;
    bool m_pending = false;
    // The width kept for each tab page, emptied on a font or style change. The pointers serve as
    // keys and are not followed.
    QHash<const QWidget*, int> m_widest;
};

}  // namespace

// The build methods rely on the stacks and tabs made here. The accessors for the rollout, lister,
// render switch, material container and bars return null until the matching build method has run.
SideTabs::SideTabs(QWidget* central) {
    auto makeStack = [central] {
        auto* stack = new QStackedWidget(central);
        stack->setFixedWidth(kPanelWidth);
        stack->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // A child hidden explicitly stays hidden when central is shown, where an untouched one
        // would appear along with it.
        stack->hide();
        return stack;
    };
    m_leftStack = makeStack();
    m_rightStack = makeStack();
    m_cameraTab = new TamiroTab(true);
    m_colorTab = new TamiroTab(true);
    m_renderTab = new TamiroTab(true);
    m_environmentTab = new TamiroTab(true);
    m_lightsTab = new TamiroTab(false);
    m_objectsTab = new TamiroTab(false);
    m_materialsTab = new TamiroTab(false);
    m_statesTab = new TamiroTab(false);
    // Adding a tab makes the stack its parent, so the stack deletes it.
    for (TamiroTab* tab : {m_cameraTab, m_colorTab, m_renderTab}) m_leftStack->addWidget(tab);
    for (TamiroTab* tab : {m_environmentTab, m_lightsTab, m_objectsTab, m_materialsTab, m_statesTab})
        m_rightStack->addWidget(tab);
}

// options must not be null, since it is laid out, rebuilt and asked for the groups list; app and
// recordCamera may be. The page's row 0 takes the rollout and row 2 the lister, which leaves row 1
// free.
void SideTabs::buildCameraTab(CameraOptionsPanel* options, AppWindowHost* app, QAction* recordCamera) {
    // The rollout with the current camera's options, then the lister.
    m_cameraTab->headerLayout()->addWidget(headerLabel(trw("Camera")), 0, 0, 1, 2);
    m_cameraTab->setMinimumWidth(kPanelWidth);
    auto* rolloutBox = new QWidget();
    auto* rolloutLayout = new QVBoxLayout(rolloutBox);
    rolloutLayout->setSpacing(0);
    rolloutLayout->setContentsMargins(0, 0, 0, 0);
    m_cameraRollout = new TamiroRolloutButton(QIcon());
    m_cameraRollout->setText(trw("Current camera options"));
    m_cameraRollout->setCheckable(true);
    m_cameraRollout->setChecked(true);
    rolloutLayout->addWidget(m_cameraRollout);
    rolloutLayout->addWidget(options);
    // isHidden() reads the panel's own state, where isVisible() would also be false whenever the
    // tab around it is not showing. With options as context, the connection ends when the panel is
    // deleted.
    connect(m_cameraRollout, &QToolButton::clicked, options,
            [options] { options->setVisible(options->isHidden()); });
    m_cameraTab->firstPageLayout()->addWidget(rolloutBox, 0, 0, 1, 2);
    options->rebuild(false);
    buildCameraLister(options, app, recordCamera);
}

void SideTabs::buildHeaders() {
    // The scene-states editors of row 1 arrive with the States tab.
    const struct {
        // Labels stay untranslated in the table and go through trw() as each header is made.
        TamiroTab* tab;
        const char* label;
    } headers[] = {{m_colorTab, "Color corrections"}, {m_renderTab, "Render settings"},
                   {m_environmentTab, "Environment"}, {m_lightsTab, "Lights"},
                   {m_materialsTab, "Materials"},     {m_objectsTab, "Objects"}};
    for (const auto& h : headers) h.tab->headerLayout()->addWidget(headerLabel(trw(h.label)), 0, 0);
    auto* renderSwitch = new QWidget();
    QHBoxLayout* switchRow = radioSwitchRow(renderSwitch);
    m_renderModeBasic = new QRadioButton(trw("Basic"), renderSwitch);
    m_renderModeBasic->setIcon(resourceIcon("basic_settings_icon.svg"));
    m_renderModeAdvanced = new QRadioButton(trw("Advanced"), renderSwitch);
    m_renderModeAdvanced->setIcon(resourceIcon("post_processing_settings.svg"));
    // Radio buttons under one parent exclude each other, so checking one of the two unchecks the
    // other.
    for (QRadioButton* b : {m_renderModeBasic, m_renderModeAdvanced}) {
        b->setIconSize(QSize(16, 16));
        switchRow->addWidget(b);
    }
    m_renderModeBasic->setChecked(true);
    m_renderTab->headerLayout()->addWidget(renderSwitch, 1, 0);
}

// The container spans both columns of row 2 and leaves rows 0 and 1 of the page free. Its layout
// has no margins, so what is put inside lines up with the page's other rows.
void SideTabs::buildMaterialContainer() {
    QGridLayout* materials = m_materialsTab->firstPageLayout();
    m_materialContainer = new QWidget();
    m_materialLayout = new QGridLayout(m_materialContainer);
    m_materialLayout->setContentsMargins(0, 0, 0, 0);
    materials->addWidget(m_materialContainer, 2, 0, 1, 2);
}

void SideTabs::buildSideBars(QWidget* central, QGridLayout* dock, QGridLayout* centralGrid) {
    m_leftSideBar = new TamiroSideBar(m_leftStack, false, central);
    m_rightSideBar = new TamiroSideBar(m_rightStack, true, central);
    m_leftSideBar->setDockLayout(dock);
    m_rightSideBar->setDockLayout(dock);
    const struct {
        TamiroSideBar* bar;
        TamiroTab* tab;
        // name goes to the bar untranslated, so it is the same in every interface language; only
        // the tool tip may be translated.
        const char *name, *iconName, *toolTip;
        bool translated;
    } tabs[] = {
        {m_leftSideBar, m_cameraTab, "Camera", "camera_settings.svg", "Camera tab", true},
        {m_leftSideBar, m_colorTab, "Color", "color_corrections_icon.svg", "Color correction tab", true},
        {m_leftSideBar, m_renderTab, "Render", "render_settings.svg", "Render settings tab", true},
        {m_rightSideBar, m_environmentTab, "Environment", "environment_icon.svg", "Environment tab", true},
        {m_rightSideBar, m_lightsTab, "Lights", "lights.svg", "Lights tab", true},
        {m_rightSideBar, m_objectsTab, "Objects", "objects.svg", "Objects tab", true},
        {m_rightSideBar, m_materialsTab, "Materials", "materials_settings.svg", "Materials tab", true},
        {m_rightSideBar, m_statesTab, "States", "scene_states.svg", "Scene states tab", false},
    };
    for (const auto& t : tabs) {
        // The page index is looked up in the stack, not counted here: Materials, added fourth on
        // the right, gives 3. The order of the rows sets the order in which the bar gets its tabs.
        QStackedWidget* stack = t.bar == m_leftSideBar ? m_leftStack : m_rightStack;
        t.bar->addKeyedTab(resourceIcon(t.iconName), QString(), stack->indexOf(t.tab),
                           t.translated ? trw(t.toolTip) : QString::fromLatin1(t.toolTip),
                           QString::fromLatin1(t.name));
    }
    // The bars head the columns their panels dock into, either side of the tool bars.
    centralGrid->addWidget(m_leftSideBar, 1, 0);
    centralGrid->addWidget(m_rightSideBar, 1, 2);
    // Each tab gets a native window of its own. Qt then makes its parents native too, unless they
    // are told otherwise.
    for (TamiroTab* tab : {m_cameraTab, m_colorTab, m_renderTab, m_environmentTab, m_lightsTab, m_objectsTab,
                           m_materialsTab, m_statesTab})
        tab->setAttribute(Qt::WA_NativeWindow);
    (new PanelWidthFit(m_leftStack))->setBar(m_leftSideBar);
    (new PanelWidthFit(m_rightStack))->setBar(m_rightSideBar);
}

// The next row only moves forward. From 2, reserving 5 makes it 5; takeLightsRow() then returns 5
// and leaves 6, and reserving 3 afterwards changes nothing.
void SideTabs::reserveLightsRows(int row) { m_lightsNextRow = std::max(m_lightsNextRow, row); }

void SideTabs::buildCameraLister(CameraOptionsPanel* options, AppWindowHost* app, QAction* recordCamera) {
    QGridLayout* layout = nullptr;
    m_cameraLister = listerGroup(trw("Camera lister"), layout);
    QToolBar* bar = new QToolBar();
    bar->setIconSize(QSize(18, 18));
    bar->setStyleSheet(QStringLiteral("QToolBar { padding: 0; margin: 0 };"));
    auto smallButton = [](const char* iconName, const QString& toolTip) {
        auto* b = new QPushButton();
        b->setFixedSize(20, 20);
        b->setIconSize(QSize(18, 18));
        b->setIcon(resourceIcon(iconName));
        nameIconButton(b, toolTip);
        return b;
    };
    m_createCamera =
        smallButton("create_camera.svg", trw("Create a camera from current view and camera settings"));
    m_createCamera->setStyleSheet(QStringLiteral("QPushButton { padding: 0; margin: 0 };"));
    // A disabled button sends no click, which keeps the lambda below from calling through a null
    // app. Code that enables it later needs an app, and app must outlive the button.
    m_createCamera->setEnabled(app != nullptr);
    connect(m_createCamera, &QPushButton::clicked, this, [app] { app->newCameraFromView(); });
    bar->addWidget(m_createCamera);
    // The bar shows the action without owning it, so the action's owner keeps deleting it.
    if (recordCamera) bar->addAction(recordCamera);
    layout->addWidget(bar, 0, 0);
    m_createCameraGroup = smallButton("group_create_icon.svg", trw("Create a camera group"));
    layout->addWidget(m_createCameraGroup, 0, 1);
    // Row 0 of the grid is taken by now: the bar in column 0, the group button in column 1.
    options->buildGroupsList(layout, m_createCameraGroup);
    // Spare height goes to row 2, and the bar's row keeps its own.
    layout->setRowStretch(2, 1);
    m_cameraTab->firstPageLayout()->addWidget(m_cameraLister, 2, 0, 1, 2);
}

}  // namespace kestrix
