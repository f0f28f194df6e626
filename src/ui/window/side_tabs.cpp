// The window's two side panels: the left one with the Camera, Color and Render tabs, the right
// one with Environment, Lights, Objects, Materials and States, each a page stack beside a
// vertical tab bar. The other tabs' contents come from their own panels; this lays them out.
#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/app/app_window_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

QIcon tabIcon(const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)); }

QLabel* headerLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("tabLabel"));
    return label;
}

QGroupBox* listerGroup(const QString& title, QGridLayout*& layout) {
    auto* box = new QGroupBox(title);
    layout = new TamiroGroupBoxLayout(box);
    layout->setContentsMargins(10, 35, 10, 10);
    return box;
}

}  // namespace

void TamiroQMainWindow::buildSideTabs() {
    m_sidePanels = std::make_unique<SidePanelWidgets>();
    SidePanelWidgets& w = *m_sidePanels;
    QWidget* central = centralWidget();
    auto makeStack = [central] {
        auto* stack = new QStackedWidget(central);
        stack->setFixedWidth(300);
        stack->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        stack->hide();
        return stack;
    };
    w.leftStack = makeStack();
    w.rightStack = makeStack();
    w.cameraTab = new TamiroTab(true);
    w.colorTab = new TamiroTab(true);
    w.renderTab = new TamiroTab(true);
    w.environmentTab = new TamiroTab(true);
    w.lightsTab = new TamiroTab(false);
    w.objectsTab = new TamiroTab(false);
    w.materialsTab = new TamiroTab(false);
    w.statesTab = new TamiroTab(false);
    for (TamiroTab* tab : {w.cameraTab, w.colorTab, w.renderTab}) w.leftStack->addWidget(tab);
    connect(w.leftStack, &QStackedWidget::currentChanged, this, &TamiroQMainWindow::onOptionTabChanged);
    for (TamiroTab* tab : {w.environmentTab, w.lightsTab, w.objectsTab, w.materialsTab, w.statesTab})
        w.rightStack->addWidget(tab);

    // Camera tab: the rollout with the current camera's options, then the lister.
    w.cameraTab->headerLayout()->addWidget(headerLabel(trw("Camera")), 0, 0, 1, 2);
    w.cameraTab->setMinimumWidth(300);
    auto* rolloutBox = new QWidget();
    auto* rolloutLayout = new QVBoxLayout(rolloutBox);
    rolloutLayout->setSpacing(0);
    rolloutLayout->setContentsMargins(0, 0, 0, 0);
    w.cameraRollout = new TamiroRolloutButton(QIcon());
    w.cameraRollout->setText(trw("Current camera options"));
    w.cameraRollout->setCheckable(true);
    w.cameraRollout->setChecked(true);
    m_cameraOptions = new CameraOptionsPanel(*this, m_app, m_appProps, m_sceneProps);
    rolloutLayout->addWidget(w.cameraRollout);
    rolloutLayout->addWidget(m_cameraOptions);
    connect(w.cameraRollout, &QToolButton::clicked, this,
            [this] { m_cameraOptions->setVisible(m_cameraOptions->isHidden()); });
    w.cameraTab->firstPageLayout()->addWidget(rolloutBox, 0, 0, 1, 2);
    m_cameraOptions->rebuild(false);
    buildCameraLister();

    // The other tabs' headers; the scene-states editors of row 1 arrive with the States tab.
    const struct {
        TamiroTab* tab;
        const char* label;
    } headers[] = {{w.colorTab, "Color corrections"}, {w.renderTab, "Render settings"},
                   {w.environmentTab, "Environment"},  {w.lightsTab, "Lights"},
                   {w.materialsTab, "Materials"},      {w.objectsTab, "Objects"}};
    for (const auto& h : headers) h.tab->headerLayout()->addWidget(headerLabel(trw(h.label)), 0, 0);
    auto* renderSwitch = new QWidget();
    renderSwitch->setObjectName(QStringLiteral("radioSwitch"));
    auto* switchRow = new QHBoxLayout(renderSwitch);
    switchRow->setSpacing(0);
    switchRow->setContentsMargins(0, 0, 0, 0);
    w.renderModeBasic = new QRadioButton(trw("Basic"), renderSwitch);
    w.renderModeBasic->setIcon(tabIcon("basic_settings_icon.svg"));
    w.renderModeAdvanced = new QRadioButton(trw("Advanced"), renderSwitch);
    w.renderModeAdvanced->setIcon(tabIcon("post_processing_settings.svg"));
    for (QRadioButton* b : {w.renderModeBasic, w.renderModeAdvanced}) {
        b->setIconSize(QSize(16, 16));
        switchRow->addWidget(b);
    }
    w.renderModeBasic->setChecked(true);
    w.renderTab->headerLayout()->addWidget(renderSwitch, 1, 0);

    // Materials: the container the material editor fills, then the lister.
    QGridLayout* materials = w.materialsTab->firstPageLayout();
    w.materialContainer = new QWidget();
    w.materialLayout = new QGridLayout(w.materialContainer);
    w.materialLayout->setContentsMargins(0, 0, 0, 0);
    materials->addWidget(w.materialContainer, 2, 0, 1, 2);
    m_materials = new MaterialBrowserPanel(m_app, this);
    materials->addWidget(m_materials, 3, 0, 1, 2);
    materials->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);

    // Objects: the outliner with its creation buttons and the object tree, then the details.
    m_objectTree = new ObjectTreePanel(*m_objectTreeHost, m_app);
    QGridLayout* objects = w.objectsTab->firstPageLayout();
    objects->addWidget(m_objectTree, 5, 0, 1, 2);
    objects->addWidget(m_objectTree->details(), 6, 0, 1, 2);

    // The tab bars, docking their panels beside the viewport when pinned.
    w.leftSideBar = new TamiroSideBar(w.leftStack, false, central);
    w.rightSideBar = new TamiroSideBar(w.rightStack, true, central);
    auto* dock = qobject_cast<QGridLayout*>(m_mainArea->layout());
    w.leftSideBar->setDockLayout(dock);
    w.rightSideBar->setDockLayout(dock);
    const struct {
        TamiroSideBar* bar;
        TamiroTab* tab;
        const char *name, *iconName, *toolTip;
        bool translated;
    } tabs[] = {
        {w.leftSideBar, w.cameraTab, "Camera", "camera_settings.svg", "Camera tab", true},
        {w.leftSideBar, w.colorTab, "Color", "color_corrections_icon.svg", "Color correction tab", true},
        {w.leftSideBar, w.renderTab, "Render", "render_settings.svg", "Render settings tab", true},
        {w.rightSideBar, w.environmentTab, "Environment", "environment_icon.svg", "Environment tab", true},
        {w.rightSideBar, w.lightsTab, "Lights", "lights.svg", "Lights tab", true},
        {w.rightSideBar, w.objectsTab, "Objects", "objects.svg", "Objects tab", true},
        {w.rightSideBar, w.materialsTab, "Materials", "materials_settings.svg", "Materials tab", true},
        {w.rightSideBar, w.statesTab, "States", "scene_states.svg", "Scene states tab", false},
    };
    for (const auto& t : tabs) {
        QStackedWidget* stack = t.bar == w.leftSideBar ? w.leftStack : w.rightStack;
        t.bar->addKeyedTab(tabIcon(t.iconName), QString(), stack->indexOf(t.tab),
                           t.translated ? trw(t.toolTip) : QString::fromLatin1(t.toolTip), QString::fromLatin1(t.name));
    }
    // The bars head the columns their panels dock into, either side of the tool bars.
    m_centralGrid->addWidget(w.leftSideBar, 1, 0);
    m_centralGrid->addWidget(w.rightSideBar, 1, 2);
    for (TamiroTab* tab : {w.cameraTab, w.colorTab, w.renderTab, w.environmentTab, w.lightsTab, w.objectsTab,
                           w.materialsTab, w.statesTab})
        tab->setAttribute(Qt::WA_NativeWindow);
}

void TamiroQMainWindow::buildCameraLister() {
    SidePanelWidgets& w = *m_sidePanels;
    QGridLayout* layout = nullptr;
    w.cameraLister = listerGroup(trw("Camera lister"), layout);
    w.cameraListerBar = new QToolBar();
    w.cameraListerBar->setIconSize(QSize(18, 18));
    w.cameraListerBar->setStyleSheet(QStringLiteral("QToolBar { padding: 0; margin: 0 };"));
    auto smallButton = [](const char* iconName, const QString& toolTip) {
        auto* b = new QPushButton();
        b->setFixedSize(20, 20);
        b->setIconSize(QSize(18, 18));
        b->setIcon(tabIcon(iconName));
        b->setToolTip(toolTip);
        return b;
    };
    w.createCamera = smallButton("create_camera.svg", trw("Create a camera from current view and camera settings"));
    w.createCamera->setStyleSheet(QStringLiteral("QPushButton { padding: 0; margin: 0 };"));
    w.createCamera->setEnabled(m_app != nullptr);
    connect(w.createCamera, &QPushButton::clicked, this, [this] { m_app->createCameraConfig(QString(), -1, false); });
    w.cameraListerBar->addWidget(w.createCamera);
    if (m_recordCamera) w.cameraListerBar->addAction(m_recordCamera);
    layout->addWidget(w.cameraListerBar, 0, 0);
    w.createCameraGroup = smallButton("group_create_icon.svg", trw("Create a camera group"));
    layout->addWidget(w.createCameraGroup, 0, 1);
    m_cameraOptions->buildGroupsList(layout, w.createCameraGroup);
    layout->setRowStretch(2, 1);
    w.cameraTab->firstPageLayout()->addWidget(w.cameraLister, 2, 0, 1, 2);
}

}  // namespace kestrix
