/*
 * Builds and runs the panel for one scene light: a stack with a compact one-line page and a full
 * page, between which the enabled, intensity and colour controls move as the mode changes. The
 * constructor makes only the frame; ensureBasicControls makes those controls and links them to the
 * light's properties, and onMode builds the deeper sections on first need. Panels can be grouped:
 * a leader keeps its followers hidden and attaches their property lists to its own link group. A
 * change to the followers map therefore goes with attaching or detaching those lists and
 * refreshing the group check box.
 */
#include "src/ui/editors/light_editor.h"

#include "src/properties/property_observer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Data/records/lights.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

QString lightTypeLabel(int type) {
    const nebx::LightTypeName* row = nebx::lightTypeName(type);
    return QLatin1Char('[') + QLatin1String(row ? row->label : "? Light") + QLatin1Char(']');
}

HiddenWhileRebuilt::HiddenWhileRebuilt(QWidget* widget)
    : m_widget(widget && widget->isVisible() ? widget : nullptr) {
    if (!m_widget) return;
    // Read before hide(), because hiding a widget takes the focus away from its children.
    // isAncestorOf does not count the widget itself, so only a focus inside it is remembered.
    QWidget* focus = QApplication::focusWidget();
    if (focus && m_widget->isAncestorOf(focus)) m_focus = focus;
    m_widget->hide();
}

HiddenWhileRebuilt::~HiddenWhileRebuilt() {
    // Null when nothing was shown at construction, or when the widget was deleted meanwhile, since
    // a QPointer clears itself.
    if (!m_widget) return;
    m_widget->show();
    // Comes after show(), because the saved widget cannot be visible while an ancestor is hidden.
    // If the rebuild deleted it or left it hidden, the focus stays where Qt put it.
    if (m_focus && m_focus->isVisible()) m_focus->setFocus();
}

TamiroLightWidget::TamiroLightWidget(QWidget* parent, LightEditorHost& application,
                                     nebx::LightEx* lightObject, const QByteArray& name,
                                     LightUIMode creationMode, RecentFileList* recentPhotometricFiles,
                                     RecentFileList* recentLightTextures, bool withoutUndo, bool buildNow)
    : QWidget(parent),
      light(lightObject),
      m_application(application),
      m_links(application.linksManager()),
      m_name(name),
      m_creationMode(creationMode),
      m_recentPhotometricFiles(recentPhotometricFiles),
      m_recentLightTextures(recentLightTextures),
      m_withoutUndo(withoutUndo) {
    m_linkGroup = m_links.createLinkGroup();

    static const char* const titles[5] = {"Barn door settings", "Decay regions settings",
                                          "Attenuation settings", "Shadow settings", "Advanced settings"};
    // The index is the number buildSettingsPages passes to beginPage, from 0 for barn doors to 4
    // for advanced. The titles stay hidden until a tab page takes one; as children of the editor,
    // those never taken are freed with it.
    for (int i = 0; i < 5; ++i) {
        m_titles[i] = new QLabel(tr(titles[i]), this);
        m_titles[i]->setObjectName(QStringLiteral("tabLabel"));
        m_titles[i]->hide();
    }
    // Numbers always with a decimal point, whatever the user's locale.
    setLocale(QLocale(QLocale::C));
    // A hook of the application's style sheet; a parentless editor (a test, a preview) has none.
    if (parent) parent->setObjectName(QStringLiteral("lister"));

    stack = new QStackedWidget;
    setSelected(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (creationMode == kLightUITabbed) {
        tabs = new QTabWidget;
        // The type label at the right of the first row widens the panel rather than scrolling.
        QScrollArea* scroll = newVerticalScrollArea();
        scroll->setObjectName(QStringLiteral("scrollAreaForBasicDetailsTab"));
        scroll->setWidget(stack);
        const int index =
            tabs->addTab(scroll, QIcon(QStringLiteral(":/res/icons/basic_settings_icon.svg")), QString());
        tabs->setTabToolTip(index, tr("Basic settings"));
        layout->addWidget(tabs);
    } else {
        layout->addWidget(stack);
    }

    rolloutButton = createRollout(rolloutGroup, QString(), false, QIcon());
    // Connected before the setVisible below, as Qt calls slots in the order of connection: the
    // first opening builds the controls, then shows the group that holds them.
    connect(rolloutButton, &QToolButton::toggled, this, [this](bool) { ensureBasicControls(); });
    connect(rolloutButton, &QToolButton::toggled, rolloutGroup, &QWidget::setVisible);
    updateRolloutText();

    const int margin = isSun() ? 0 : 1;
    compactGrid = new QGridLayout;
    compactGrid->setContentsMargins(margin, margin, margin, margin);
    m_fullLayout = new QVBoxLayout;
    m_fullLayout->setContentsMargins(margin, margin, margin, margin);
    m_fullLayout->setSpacing(0);
    if (creationMode != kLightUITabbed) m_fullLayout->addWidget(rolloutButton);
    m_fullLayout->addWidget(rolloutGroup);
    if (creationMode == kLightUITabbed) {
        // The tabbed editor has no header: the rollout button stays parentless below the form.
        rolloutButton->setParent(this);
        // Hidden, the button is still read: its checked state decides in onMode whether
        // rolloutGroup shows, and its tool tip is copied to the compact page.
        rolloutButton->hide();
        m_fullLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    auto* compactPage = new QWidget;
    compactPage->setLayout(compactGrid);
    auto* fullPage = new QWidget;
    fullPage->setLayout(m_fullLayout);
    stack->addWidget(compactPage);
    stack->addWidget(fullPage);
    stack->setCurrentIndex(1);

    // Made here rather than with the other controls, because addToGroup may give this panel
    // followers before those exist, and updateGroupCheckBox uses this box without a null test.
    groupCheckBox = new QCheckBox(this);
    groupCheckBox->hide();
    groupCheckBox->setStyleSheet(
        QStringLiteral("QCheckBox {color: %1}").arg(appPalette().color(QPalette::Highlight).name()));

    // Otherwise the controls wait for the first toggle of the rollout button or the first onMode
    // call, which keeps a long list of closed panels cheap.
    if (creationMode == kLightUITabbed || buildNow) ensureBasicControls();
}

// Leaves both sides of any grouping first: the leader drops this panel from its map, and the
// followers lose their leader pointer, so neither keeps a pointer to a deleted widget. Both steps
// detach lists from a link group, so this editor's own group may be destroyed only after them.
TamiroLightWidget::~TamiroLightWidget() {
    if (leader) leader->removeFromGroup(this);
    onUngroup(false);
    // The links let go of the group now; their editors go with the widget tree below.
    m_links.destroyLinkGroup(m_linkGroup);
    m_linkGroup = nullptr;
}

int32_t TamiroLightWidget::lightUid() const { return light ? light->objectIndex : -1; }

// Read from the property at each call, so it follows a change of type. Without a light or a type
// property it is -1, for which the row builders take their default branches.
int TamiroLightWidget::lightType() const {
    nebx::Property* type = light ? light->prop(nebx::kLightType) : nullptr;
    return type ? type->value().asInt() : -1;
}

bool TamiroLightWidget::isSun() const { return light && light->skySun; }

nebx::Property* TamiroLightWidget::property(const char* name) const {
    return light ? light->properties().findProperty(name) : nullptr;
}

bool TamiroLightWidget::boolValue(const char* name) const {
    nebx::Property* p = property(name);
    return p && p->value().asBool();
}

// For the three controls of the top section; the rows of the details and pages use rowFlags, which
// differs only in leaving out kLinkDisableOnly.
int TamiroLightWidget::linkFlags() const {
    return kLinkSliders | kLinkDisableOnly | (m_withoutUndo ? kLinkNoUndo : 0);
}

int TamiroLightWidget::rowFlags() const { return kLinkSliders | (m_withoutUndo ? kLinkNoUndo : 0); }

// enabledCheckBox doubles as the built flag and is set first, because onMode and the rollout
// button's toggled signal below both call back into this method and must return at once.
void TamiroLightWidget::ensureBasicControls() {
    if (enabledCheckBox) return;
    enabledCheckBox = new TamiroTristateCheckBox;
    intensitySpinner = new TamiroDoubleSliderSpinner(tr("Intensity"), nullptr, true);
    colorButton = new TamiroColorButton(nullptr);
    typeLabel = new QLabel(lightTypeLabel(lightType()));

    colorGrid = new QGridLayout;
    colorGrid->addWidget(typeLabel, 0, 1, Qt::AlignCenter);

    topSection = new QWidget;
    detailsSection = new QWidget;
    pagesSection = new QWidget;
    auto* groupGrid = static_cast<QGridLayout*>(rolloutGroup->layout());
    groupGrid->setSpacing(0);
    groupGrid->addWidget(topSection, 0, 0);
    groupGrid->addWidget(detailsSection, 1, 0);
    groupGrid->addWidget(pagesSection, 2, 0);
    // The group check box moves into a section already in this panel's window: through a
    // parentless one it would leave the window, and Qt splits the whole window's focus chain
    // for that (a lister of a thousand lights took seconds to build their controls).
    topGrid = new QGridLayout(topSection);
    topGrid->setContentsMargins(1, 6, 1, 1);
    topGrid->addWidget(groupCheckBox, 0, 0, 1, 2);

    // Puts the new controls into a page. An outside call such as onMode(kLightUIAdvanced) on an
    // unbuilt panel passes through here with the creation mode first and then goes on to its own
    // mode.
    onMode(m_creationMode);
    rolloutButton->setChecked(true);

    // The box is kept checked while there are followers, so a click unchecks it and clicked passes
    // false: onUngroup reads that as deletingAllLights being false and shows the followers again.
    connect(groupCheckBox, &QCheckBox::clicked, this, &TamiroLightWidget::onUngroup);
    if (!followers.isEmpty()) groupCheckBox->show();

    const int flags = linkFlags();
    auto link = [&](int kind, QObject* editor, int extraFlags, const char* name) {
        PropertyUILink linkTemplate;
        linkTemplate.kind = kind;
        linkTemplate.editor = editor;
        linkTemplate.flags = flags | extraFlags;
        linkTemplate.group = m_linkGroup;
        if (nebx::Property* p = property(name)) m_links.addLinkFromTemplate(linkTemplate, p);
    };
    link(kLinkCheckBox, enabledCheckBox, kLinkKeepTexts, "enabled");
    link(kLinkDoubleSliderSpinner, intensitySpinner, 0, "intensity");
    link(kLinkColorButton, colorButton, 0, "color");

    double v = 0;
    if (nebx::Property* p = property("intensity"))
        v = p->value().type() == nebx::VariantType::Double ? p->value().asDouble() : p->value().asFloat();
    // The slider runs to five times the intensity found at build time, and the step grows with it:
    // 2 gives a range to 10 in steps of 0.01, 30 a range to 150 in steps of 0.1, and 5000 a range
    // to 25000 in steps of 100.
    const double top = 5 * v;
    intensitySpinner->setSliderRange(0, top);
    intensitySpinner->spinBox->setSingleStep(top < 100 ? 0.01 : top < 1000 ? 0.1 : top < 20000 ? 1 : 100);

    // This panel may itself be a follower that is only now built; its light then belongs to the
    // leader's links as well. The next call covers the opposite case, followers added while this
    // panel had no controls.
    if (leader && leader->m_linkGroup && light) m_links.attachList(&light->properties(), leader->m_linkGroup);
    attachFollowers();
}

void TamiroLightWidget::attachFollowers() {
    for (TamiroLightWidget* follower : followers)
        if (follower->light) m_links.attachList(&follower->light->properties(), m_linkGroup);
}

// A change of decimals rounds the box's value, which reached the light as an edit of its own
// (1.2345 became 1.24 and an undo step on a change of mode): the light keeps its value, and the
// box shows it again at the new decimals.
void TamiroLightWidget::setIntensityDecimals(int decimals) {
    TamiroDoubleSpinBox* box = intensitySpinner->spinBox;
    // Holds for the setValue below too, so neither the rounding nor the restored value is sent to
    // the light.
    const QSignalBlocker block(box);
    box->setDecimals(decimals);
    const nebx::Property* p = property("intensity");
    // A box showing mixed values has no single value to put back.
    if (!p || box->isShowingMixed()) return;
    const nebx::PropertyDescription& d = p->description();
    const nebx::Variant shown = d.toDisplay ? d.toDisplay(p->value()) : p->value();
    box->setValue(shown.type() == nebx::VariantType::Double ? shown.asDouble() : double(shown.asFloat()));
}

// Only a change between the compact page and the full one moves the shared controls, since adding
// a widget to a layout in another parent takes it out of the old one. Among the full modes just
// the visibility of the sections changes. Sections are built once and afterwards hidden, not
// destroyed.
void TamiroLightWidget::onMode(LightUIMode newMode) {
    ensureBasicControls();
    if (newMode == currentMode) return;
    const bool fromCompact = currentMode == kLightUINone || currentMode == kLightUICompact;
    if (fromCompact && newMode != kLightUICompact) {
        stack->setCurrentIndex(1);
        // On the first build the button is still unchecked, so the group stays hidden here until
        // ensureBasicControls checks the button.
        rolloutGroup->setVisible(rolloutButton->isChecked());
        enabledCheckBox->setText(tr("Enabled"));
        enabledCheckBox->setToolTip(QString());
        if (intensitySpinner->label()) intensitySpinner->label()->show();
        intensitySpinner->slider->setMaximumWidth(1000);
        intensitySpinner->spinBox->setMaximumWidth(1000);
        setIntensityDecimals(3);
        if (m_creationMode == kLightUITabbed && !m_basicTitle) {
            m_basicTitle = new QLabel(tr("Basic settings"));
            m_basicTitle->setObjectName(QStringLiteral("tabLabel"));
            topGrid->addWidget(m_basicTitle, 0, 0);
        }
        topGrid->addWidget(enabledCheckBox, 1, 0);
        // The colour grid stays in topGrid while the panel is compact; only its button leaves. Qt
        // refuses to add a layout that already has a parent, so a return from compact must skip
        // this.
        if (!colorGrid->parent()) topGrid->addLayout(colorGrid, 1, 1);
        colorGrid->addWidget(colorButton, 0, 0);
        topGrid->addWidget(intensitySpinner, 2, 0, 1, 2);
    } else if (newMode == kLightUICompact) {
        stack->setCurrentIndex(0);
        rolloutGroup->hide();
        enabledCheckBox->setText(
            QString::fromUtf8((followers.isEmpty() ? QByteArray() : QByteArray("[G] ")) + m_name));
        enabledCheckBox->setToolTip(rolloutButton->toolTip());
        if (intensitySpinner->label()) intensitySpinner->label()->hide();
        intensitySpinner->slider->setMaximumWidth(70);
        intensitySpinner->spinBox->setMaximumWidth(70);
        setIntensityDecimals(2);
        compactGrid->addWidget(enabledCheckBox, 0, 0);
        compactGrid->addWidget(colorButton, 0, 1);
        compactGrid->addWidget(intensitySpinner, 0, 2);
        compactGrid->setColumnStretch(0, 1);
    }

    if (newMode >= kLightUIBasic && newMode <= kLightUITabbed) {
        buildBasicDetails();
        if (newMode >= kLightUIAdvanced) {
            // Taken before the build sets pagesBuilt, so that the connection below is made once
            // and not again at each later change of mode.
            const bool firstBuild = !pagesBuilt;
            buildSettingsPages(newMode);
            if (firstBuild && isSun() && tabs) {
                connect(enabledCheckBox, &QCheckBox::stateChanged, this, [this](int state) {
                    const bool visible = state == Qt::Checked;
                    // A sun gets a single settings page, the advanced one, so the last tab is that
                    // page. A partly checked box counts as off here.
                    tabs->setTabVisible(tabs->count() - 1, visible);
                    detailsSection->setVisible(visible);
                    colorButton->setVisible(visible);
                    intensitySpinner->setVisible(visible);
                    typeLabel->setVisible(visible);
                });
            }
        }
    }
    detailsSection->setVisible(newMode >= kLightUIBasic && newMode <= kLightUITabbed);
    pagesSection->setVisible(newMode == kLightUIAdvanced || newMode == kLightUITabbed);
    currentMode = newMode;
    // Last, because it shortens the text set above and measures the controls as arranged for this
    // mode.
    if (newMode == kLightUICompact) elideCompactName();
}

void TamiroLightWidget::elideCompactName() {
    // The lister's viewport, three parents up in the main window's layout.
    QWidget* viewport = parentWidget();
    // Two steps up from the parent reach the third ancestor. With fewer ancestors, as in a
    // parentless editor, the name is left uncut.
    for (int i = 0; i < 2 && viewport; ++i) viewport = viewport->parentWidget();
    if (!viewport) return;
    const QMargins parentMargins = parentWidget()->contentsMargins();
    const QMargins gridMargins = compactGrid->contentsMargins();
    // What the name may take once margins, the two gaps between three columns and the other
    // controls are paid for. With a viewport of 400, grid margins of 1 and 1, none on the parent,
    // spacing 6, a spinner of 150 and a button of 30: 400 - 2 - 12 - 150 - 30 - 37 = 169.
    const int width = viewport->width() - parentMargins.left() - parentMargins.right() - gridMargins.left() -
                      gridMargins.right() - 2 * compactGrid->spacing() -
                      intensitySpinner->sizeHint().width() - colorButton->width() - 37;
    enabledCheckBox->setText(enabledCheckBox->fontMetrics().elidedText(enabledCheckBox->text(),
                                                                       Qt::ElideMiddle, std::max(0, width)));
}

void TamiroLightWidget::updateRolloutText() {
    const QString text =
        QString::fromUtf8((followers.isEmpty() ? QByteArray() : QByteArray("[G] ")) + m_name);
    QFont font = window() && window() != this ? window()->font() : rolloutButton->font();
    font.setPixelSize(13);
    // The name is cut in the middle to 195 pixels; the tool tip keeps it whole, with the type
    // added.
    rolloutButton->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, 195));
    rolloutButton->setToolTip(text + QLatin1Char(' ') + lightTypeLabel(lightType()));
}

void TamiroLightWidget::onRollout(bool checked) {
    // A follower is hidden behind its leader, so it ignores requests to open or close.
    if (leader) return;
    if (rolloutButton->isChecked() != checked) rolloutButton->setChecked(checked);
}

// ---- Grouping

void TamiroLightWidget::addToGroup(TamiroLightWidget* follower, bool force) {
    if (!follower) return;
    const int32_t id = follower->lightUid();
    // With force, a light already in the group is attached again and its map entry replaced by
    // this panel.
    if (!force && followers.contains(id)) return;
    // The leader's editors write the follower's light whether or not the hidden follower ever
    // built its own controls.
    if (enabledCheckBox && follower->light) m_links.attachList(&follower->light->properties(), m_linkGroup);
    follower->leader = this;
    follower->hide();
    followers[id] = follower;
    updateGroupCheckBox();
}

void TamiroLightWidget::removeFromGroup(TamiroLightWidget* follower) {
    if (!follower) return;
    // The key is worked out again from the light, so its objectIndex must not change while it is
    // grouped: with another number the lookup fails and the follower stays hidden and attached.
    const int32_t id = follower->lightUid();
    if (!followers.contains(id)) return;
    if (follower->light) m_links.detachList(&follower->light->properties(), m_linkGroup);
    follower->leader = nullptr;
    follower->show();
    followers.remove(id);
    updateGroupCheckBox();
    updateGroupHighlight();
}

void TamiroLightWidget::onUngroup(bool deletingAllLights) {
    if (followers.isEmpty()) return;
    // The followers stand beside the leader: its parent is laid out once, not once per follower.
    const HiddenWhileRebuilt hidden(parentWidget());
    for (TamiroLightWidget* follower : followers) {
        if (follower->light) m_links.detachList(&follower->light->properties(), m_linkGroup);
        follower->leader = nullptr;
        // When all lights are going, showing each follower would only cost a layout.
        if (!deletingAllLights) follower->show();
    }
    // Emptied before the updates below, which read the map to drop the "[G] " prefix, hide the
    // check box and clear a border lit by a follower.
    followers.clear();
    updateGroupCheckBox();
    updateGroupHighlight();
}

void TamiroLightWidget::updateGroupCheckBox() {
    updateRolloutText();
    if (followers.isEmpty()) {
        groupCheckBox->hide();
        return;
    }
    groupCheckBox->setChecked(true);
    // Before the controls are built the box is in no layout, so it stays hidden;
    // ensureBasicControls shows it after placing it.
    if (enabledCheckBox) groupCheckBox->show();
    const int count = followers.size();
    groupCheckBox->setText(
        tr("Grouped with %1 other %2").arg(count).arg(count == 1 ? tr("light") : tr("lights")));
    QString tip = tr("Click to ungroup:");
    int listed = 0;
    for (TamiroLightWidget* follower : followers) {
        // Nine names at most, in order of light uid, as QMap iterates by key: 12 followers give
        // nine lines and "...", exactly nine give no dots.
        if (listed++ == 9) {
            tip += QStringLiteral("\n  ...");
            break;
        }
        tip += QStringLiteral("\n  ") + QString::fromUtf8(follower->m_name);
    }
    groupCheckBox->setToolTip(tip);
}

// ---- Selection

void TamiroLightWidget::setSelected(bool s) {
    selected = s;
    setHighlighted(s);
    // A hidden follower cannot show its own border, so the leader shows it instead.
    if (leader) leader->updateGroupHighlight();
}

void TamiroLightWidget::updateGroupHighlight() {
    // The leader's own selection already lights the border, whatever the followers' state.
    if (selected) return;
    bool any = false;
    for (TamiroLightWidget* follower : followers) any = any || follower->selected;
    setHighlighted(any);
}

void TamiroLightWidget::setHighlighted(bool h) {
    if (h == highlighted) return;
    highlighted = h;
    // Switching off recolours the border to the base colour instead of removing it, so the
    // contents do not shift by its width.
    const QColor colour = appPalette().color(h ? QPalette::Highlight : QPalette::Base);
    stack->setStyleSheet(QStringLiteral("QStackedWidget { border: 1px solid %1 }").arg(colour.name()));
}

}  // namespace kestrix
