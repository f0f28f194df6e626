/*
 * Builds the tab pages that edit one scatter object and keeps them in step with it. The
 * constructor looks keys up in the object's property list and has the links manager make a row for
 * those it finds. The widget also observes the object: a change of the scattering mode or of the
 * uniform scale key arrives in onPropertyChanged and switches tabs or separators. Once the
 * property list is released, the object pointer is dropped and the update methods return early.
 */
#include "src/ui/editors/scatter_editor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

namespace {

constexpr int kRow = 0;   // automatic: check box, slider-spinner across the row, or label and editor
constexpr int kWide = 4;  // the editor across both columns, without a label of its own

// Used for the lookup and for the comparison in onPropertyChanged; the first page spells the same
// key out for its row, so the two texts must stay equal.
constexpr char kModeKey[] = "common.scatteringSelection";
constexpr char kUniformKey[] = "transforms.scale.uniform";
// The trailing dot is part of the match: "splineScattering.jitter" passes, a key that merely
// starts with "splineScattering" does not.
constexpr char kSplinePrefix[] = "splineScattering.";

}  // namespace

// A null scatter is accepted: property() then finds nothing, the pages come out without bound rows
// and no observer is registered, while the lists are still built from scatterUid.
TamiroMorvekScatterWidget::TamiroMorvekScatterWidget(QWidget* parent, ScatterEditorHost& application,
                                                     nebx::PropertyOwner* scatter, int32_t scatterUid,
                                                     nebx::Scene& scene)
    : QWidget(parent),
      m_application(application),
      m_scatter(scatter),
      m_scatterUid(scatterUid),
      m_scene(scene) {
    // Numbers always with a decimal point, whatever the user's locale.
    setLocale(QLocale(QLocale::C));
    m_tabs = new QTabWidget;
    static const char* const titles[7] = {"Common settings",
                                          "Surface scattering",
                                          "Volume scattering",
                                          "Translate",
                                          "Rotation",
                                          "Scale",
                                          "Areas"};
    // The spline page has no title label, so these indexes are not tab indexes: labels[1] belongs
    // to the surface page, which is added after the spline page.
    QLabel* labels[7];
    for (int i = 0; i < 7; ++i) {
        labels[i] = new QLabel(tr(titles[i]));
        labels[i]->setObjectName(QStringLiteral("tabLabel"));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab widget was created without a parent; adding it to this widget's layout makes it a
    // child, which Qt deletes with the widget.
    layout->addWidget(m_tabs);

    if (m_scatter) {
        // m_observing records the registration. The update methods test it before they read the
        // object, and the destructor uses it to decide whether there is anything to remove.
        m_scatter->addObserver(this);
        m_observing = true;
    }

    // These tabs carry an icon and no text, so the page title, already translated in the label, is
    // passed on as the tool tip.
    auto finish = [this](PropertyLayoutContext& context, const char* iconName, QLabel* title) {
        return finishTabPage(m_tabs, resourceIcon(iconName), QString(), title->text(), context);
    };

    {  // Common settings
        PropertyLayoutContext c = beginTabPage(false);
        addTitle(c, labels[0]);
        for (const char* key : {"common.scatteringSelection", "common.instanceCountLimit", "common.seed"})
            addRow(c, key);
        addSeparator(c);
        addRow(c, "common.collisionDetection.avoidCollisions");
        addRow(c, "common.collisionDetection.strictness");
        addSeparator(c);
        m_lists[0] = addObjectList(c, tr("Distribute-on target objects"), "targets", true);
        m_lists[1] = addObjectList(c, tr("Instanced model objects"), "models", false);
        finish(c, "basic_settings_icon.svg", labels[0]);
    }
    {  // Spline scattering: every key of the group, in the list's order.
        // The keys come from the object and not from a fixed list, so another property with the
        // prefix gets a row without a change here. The page is added even when no key matches,
        // which keeps m_splineTab a usable index.
        PropertyLayoutContext c = beginTabPage(false);
        if (m_scatter)
            for (nebx::Property* p : m_scatter->properties())
                if (std::strncmp(p->description().name.c_str(), kSplinePrefix, sizeof kSplinePrefix - 1) == 0)
                    addRow(c, p->description().name.c_str());
        m_splineTab =
            finishTabPage(m_tabs, QIcon(), QStringLiteral("Spline scattering"), QStringLiteral("Spline"), c);
    }
    {  // Surface scattering
        PropertyLayoutContext c = beginTabPage(false);
        addTitle(c, labels[1]);
        addRow(c, "surfaceScattering.mode");
        addSeparator(c);
        for (const char* key :
             {"surfaceScattering.randomScattering.instanceCount",
              "surfaceScattering.randomScattering.useDensity", "surfaceScattering.randomScattering.edgeSize",
              "surfaceScattering.uvScattering.pattern"})
            addRow(c, key);
        addRow(c, "surfaceScattering.uvScattering.planarMapping", kWide);
        // A wide row has no label beside it, so the check box has to carry the caption as its own
        // text.
        addRow(c, "surfaceScattering.uvScattering.uvLock", kWide);
        for (const char* key :
             {"surfaceScattering.uvScattering.spacing.u", "surfaceScattering.uvScattering.spacing.v",
              "surfaceScattering.uvScattering.jitter.u", "surfaceScattering.uvScattering.jitter.v",
              "surfaceScattering.uvScattering.offset.u", "surfaceScattering.uvScattering.offset.v"})
            addRow(c, key);
        addSeparator(c);
        for (const char* key : {"surfaceScattering.slopeLimitation.upMode",
                                "surfaceScattering.slopeLimitation.upToNormalAngleFrom",
                                "surfaceScattering.slopeLimitation.upToNormalAngleTo"})
            addRow(c, key);
        m_surfaceTab = finish(c, "surface_icon.svg", labels[1]);
    }
    {  // Volume scattering
        PropertyLayoutContext c = beginTabPage(false);
        addTitle(c, labels[2]);
        addRow(c, "volumeRandomScattering.instanceCount");
        addRow(c, "volumeRandomScattering.useDensity", kWide);
        addRow(c, "volumeRandomScattering.edgeSize");
        m_volumeTab = finish(c, "volume_icon.svg", labels[2]);
    }
    // Translate, Rotation and Scale share their shape: pairs per axis, a step and its axes.
    struct TransformPage {
        // First part of the keys; the lambda below joins it with a field and an axis.
        const char* group;
        const char* caption;
        const char* iconName;
        QLabel* title;
    };
    const TransformPage pages[3] = {
        {"transforms.translation", "Apply stepping distance for:", "move.svg", labels[3]},
        {"transforms.rotation", "Apply stepping angle for:", "rotate.svg", labels[4]},
        {"transforms.scale", "Apply stepping percentage for:", "scale.svg", labels[5]},
    };
    for (const TransformPage& page : pages) {
        const QByteArray group(page.group);
        const bool scale = group == "transforms.scale";
        PropertyLayoutContext c = beginTabPage(false);
        addTitle(c, page.title);
        if (group == "transforms.rotation") {
            addRow(c, "transforms.rotation.normalAlignment");
            addSeparator(c);
        } else if (scale) {
            addRow(c, kUniformKey);
            addSeparator(c);
        }
        // With an axis the parts give "transforms.scale.from.x"; with a null axis both conditional
        // parts append an empty text, so "stepSize" gives "transforms.scale.stepSize".
        auto key = [&group](const char* field, const char* axis) {
            return QByteArray(group)
                .append('.')
                .append(field)
                .append(axis ? "." : "")
                .append(axis ? axis : "");
        };
        for (const char* axis : {"x", "y", "z"}) {
            addRow(c, key("from", axis));
            addRow(c, key("to", axis));
            // Uniform scale hides the y and z pairs, so the lines under those pairs are remembered
            // to be hidden with them. The line under x stays and divides the pair from the step
            // rows.
            TamiroHSeparator* separator = addSeparator(c);
            if (scale && *axis == 'y') m_scaleSeparatorY = separator;
            if (scale && *axis == 'z') m_scaleSeparatorZ = separator;
        }
        addRow(c, key("stepSize", nullptr));
        addCaption(c, tr(page.caption));
        for (const char* axis : {"x", "y", "z"}) addRow(c, key("stepAxes", axis), kWide);
        finish(c, page.iconName, page.title);
    }
    {  // Areas
        PropertyLayoutContext c = beginTabPage(false);
        addTitle(c, labels[6]);
        m_lists[2] = addObjectList(c, tr("Include"), "area_inc", true);
        m_lists[3] = addObjectList(c, tr("Exclude"), "area_exc", true);
        for (const char* key : {"areaIncExc.near", "areaIncExc.far", "areaIncExc.scale", "areaIncExc.density",
                                "areaIncExc.projection"})
            addRow(c, key);
        finish(c, "area_icon.svg", labels[6]);
    }

    // The observer reports only later changes, so the object's present state is applied here by
    // hand. This has to follow the pages, since the tab indexes and separators are set while they
    // are built.
    updateScatterTabs();
    updateScaleSeparators();
}

TamiroMorvekScatterWidget::~TamiroMorvekScatterWidget() {
    // After onPropertiesReleased both conditions are false, so a released object is not touched
    // again.
    if (m_observing && m_scatter) m_scatter->removeObserver(this);
    m_observing = false;
}

// Null stands for a missing key as well as for a null or released object, so callers need just one
// test.
nebx::Property* TamiroMorvekScatterWidget::property(const char* key) const {
    return m_scatter ? m_scatter->properties().findProperty(key) : nullptr;
}

PropertyUILink* TamiroMorvekScatterWidget::addRow(PropertyLayoutContext& context, const char* key, int mode) {
    // A key the object lacks leaves its row out.
    nebx::Property* p = property(key);
    if (!p) return nullptr;
    PropertyUILink* link = m_application.linksManager().addLink(context, p, mode);
    if (!link) return nullptr;
    // linkOf searches this list, so a key whose row was left out has no link there either.
    m_rowLinks.push_back(link);
    // A row label (as "Distr. normal alignment") or a check box beside a choice holds its width.
    if (!m_textWidths) m_textWidths = new TextWidthHolder(this);
    m_textWidths->add(link->label);
    // The cast yields null when the editor is not a check box, and add is then handed that null.
    m_textWidths->add(qobject_cast<QCheckBox*>(link->editor));
    return link;
}

// The text only has to outlive this call, because the found property is passed on and not the key.
// The temporaries made by the key lambda are therefore enough.
PropertyUILink* TamiroMorvekScatterWidget::addRow(PropertyLayoutContext& context, const QByteArray& key,
                                                  int mode) {
    return addRow(context, key.constData(), mode);
}

PropertyUILink* TamiroMorvekScatterWidget::linkOf(const char* key) const {
    // The names are compared as text. A link whose bindings are null is passed over, so its key is
    // no longer found.
    for (PropertyUILink* link : m_rowLinks)
        if (link->bindings && link->bindings->property->description().name.view() == key) return link;
    return nullptr;
}

TamiroHSeparator* TamiroMorvekScatterWidget::addSeparator(PropertyLayoutContext& context) {
    // The cast is unchecked and relies on the manager handing back a TamiroHSeparator.
    return static_cast<TamiroHSeparator*>(m_application.linksManager().addSeparator(context, false));
}

TamiroObjectListWidget* TamiroMorvekScatterWidget::addObjectList(PropertyLayoutContext& context,
                                                                 const QString& title, const char* slot,
                                                                 bool separatorAfter) {
    // The list gets the object's index and slot name, not the property owner, so it does not
    // depend on m_scatter staying set.
    auto* list = new TamiroObjectListWidget(title, m_application, m_scene, m_scatterUid, QByteArray(slot));
    context.layout->addWidget(list, context.row++, 0, 1, 2);
    if (separatorAfter) addSeparator(context);
    return list;
}

void TamiroMorvekScatterWidget::addTitle(PropertyLayoutContext& context, QWidget* title) {
    // Takes the current grid row across both columns and moves the counter on, so the next
    // addition through this context lands below.
    context.layout->addWidget(title, context.row++, 0, 1, 2);
}

void TamiroMorvekScatterWidget::addCaption(PropertyLayoutContext& context, const QString& text) {
    context.layout->addWidget(new QLabel(text), context.row++, 0, 1, 2);
}

// Without a mode to read, the tabs stay as they are. Otherwise at most one of the three is shown:
// 67 shows the volume page and hides the other two, and a value outside the enum hides all three.
void TamiroMorvekScatterWidget::updateScatterTabs() {
    const nebx::Property* mode = m_observing ? property(kModeKey) : nullptr;
    if (!mode) return;
    const int32_t value = mode->getInt();
    m_tabs->setTabVisible(m_splineTab, value == kScatterSpline);
    m_tabs->setTabVisible(m_surfaceTab, value == kScatterSurface);
    m_tabs->setTabVisible(m_volumeTab, value == kScatterVolume);
}

// Returns early when the uniform key or a separator is missing, which leaves the separators as
// built.
void TamiroMorvekScatterWidget::updateScaleSeparators() {
    const nebx::Property* uniform = m_observing ? property(kUniformKey) : nullptr;
    if (!uniform || !m_scaleSeparatorY || !m_scaleSeparatorZ) return;
    m_scaleSeparatorY->setVisible(!uniform->getBool());
    m_scaleSeparatorZ->setVisible(!uniform->getBool());
}

void TamiroMorvekScatterWidget::onPropertyChanged(nebx::Property& p) {
    // Compared by name, so it does not matter whether an editor row, an undo or other code made
    // the change. Other keys need nothing from this widget itself.
    const std::string_view key = p.description().name.view();
    if (key == kModeKey)
        updateScatterTabs();
    else if (key == kUniformKey)
        updateScaleSeparators();
}

void TamiroMorvekScatterWidget::onPropertiesReleased(nebx::PropertyList& list) {
    // A release of some other list is ignored; the lists are told apart by address.
    if (!m_scatter || &list != &m_scatter->properties()) return;
    // The pointer is still needed for this call, so it is cleared last.
    m_scatter->removeObserver(this);
    m_observing = false;
    // The object goes: nothing of it is read again.
    m_scatter = nullptr;
}

}  // namespace kestrix
