// The rows of the light editor's basic details and settings pages, by light type, and the sun's
// key buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <utility>

#include "Data/records/lights.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/properties/property_observer.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

namespace {

// kNamed: a name beside its editor, as for a value shown as text, which has no slider to carry it.
enum Placement : int { kRow = 0, kNamed = 1, kLeft = 2, kRight = 3, kWide = 4 };

// The position mode of a sun that follows its date and time through the animation.
constexpr int kAnimatedGeolocation = 3;

// Relies on the type codes from kLightMaxOmni to kLightMaxDirect being consecutive, with no other
// type between them.
bool isMaxLight(int type) { return type >= int(nebx::kLightMaxOmni) && type <= int(nebx::kLightMaxDirect); }

// Tells the panel of every change of the light's position mode, from wherever it comes.
class SunModeFollower final : public nebx::PropertyObserver {
public:
    // Registers itself for the whole life of the object, so the light must be alive here; m_light
    // stays non-null only as long as the registration holds.
    SunModeFollower(nebx::LightEx& light, nebx::Property& mode, std::function<void(bool)> shown)
        : m_light(&light), m_mode(&mode), m_shown(std::move(shown)) {
        m_light->addObserver(this);
    }
    ~SunModeFollower() override {
        if (m_light) m_light->removeObserver(this);
    }
    void onPropertyChanged(nebx::Property& property) override {
        // Called for changes of the light's other properties too, hence the test by address. The
        // callback receives whether the mode is now the animated one, not whether that differs
        // from before; showSunPositionMode sorts that out.
        if (&property == m_mode) m_shown(m_mode->value().asInt() == kAnimatedGeolocation);
    }
    void onPropertiesReleased(nebx::PropertyList& list) override {
        // Once the light's own list is released, both pointers are dropped, so the destructor does
        // not call a light that may already be gone.
        if (!m_light || &list != &m_light->properties()) return;
        m_light->removeObserver(this);
        m_light = nullptr;
        m_mode = nullptr;
    }

private:
    nebx::LightEx* m_light;
    nebx::Property* m_mode;
    std::function<void(bool)> m_shown;
};

// The grid of a section: rows below a row of expanding spacers.
PropertyLayoutContext sectionContext(QWidget* section, int flags, PropertyUILinkGroup* group) {
    // Giving the section to the constructor installs the grid on it, so this may run once per
    // section; detailsBuilt and pagesBuilt see to that.
    auto* grid = new QGridLayout(section);
    grid->setContentsMargins(1, 5, 0, 1);
    PropertyLayoutContext context(grid);
    context.flags = flags;
    context.group = group;
    return context;
}

// The row is counted even without a layout, so the numbering stays the same in both cases.
void separator(PropertyLayoutContext& context) {
    if (context.layout) addHSeparatorRow(context.layout, context.row);
    ++context.row;
}

}  // namespace

// Makes one row and records its link in rowLinks. The context is taken by reference because it
// carries the row number on to the next call; with advance false the next control shares the row,
// and the caller steps context.row itself. Null is returned when no link was made, so callers that
// read the label or editor must test for it.
PropertyUILink* TamiroLightWidget::addRow(PropertyLayoutContext& context, const char* name, int placement,
                                          bool advance, RecentFileList* recentFiles) {
    PropertyUILink* link = m_links.addLink(context, property(name), placement, advance, recentFiles);
    if (!link) return nullptr;
    rowLinks.push_back(link);
    // The tabbed editor shows in a side panel's width, where an even share of the two columns
    // would cut a label ("Sun position mode") or a check box beside a choice ("Override shape").
    if (m_creationMode == kLightUITabbed) {
        if (!m_textWidths) m_textWidths = new TextWidthHolder(this);
        m_textWidths->add(link->kind == kLinkFilePath ? nullptr : link->label);
        // The cast gives null for an editor that is not a check box, just as the line above passes
        // null for a file path.
        m_textWidths->add(qobject_cast<QCheckBox*>(link->editor));
    }
    return link;
}

// The rows are chosen by the light's type at the first call and then kept; the order of the add
// calls is the order on screen.
void TamiroLightWidget::buildBasicDetails() {
    if (detailsBuilt) return;
    PropertyLayoutContext context = sectionContext(detailsSection, rowFlags(), m_linkGroup);
    detailsGrid = context.layout;
    auto add = [&](const char* name, int placement = kRow, bool advance = true,
                   RecentFileList* list = nullptr) {
        return addRow(context, name, placement, advance, list);
    };
    auto rows = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) add(name);
    };
    switch (lightType()) {
        case nebx::kLightSpot:
            rows({"coneAngle", "penumbraAngle", "falloffType", "decay", "dropOff", "shadowRadius"});
            break;
        case nebx::kLightMaxOmni:
            rows({"decay_type", "decay_start"});
            break;
        case nebx::kLightMaxSpot:
        case nebx::kLightMaxDirect: {
            // The two types share a layout but not their property names: a spot uses hotspot_spot
            // and fallsize_spot, a direct light hotspot_direct and fallsize_direct.
            const bool spot = lightType() == nebx::kLightMaxSpot;
            rows({"shape_type", spot ? "hotspot_spot" : "hotspot_direct",
                  spot ? "fallsize_spot" : "fallsize_direct", "rect_aspect"});
            add("overshoot", kRight, true);
            separator(context);
            rows({"decay_type", "decay_start"});
            break;
        }
        case nebx::kLightIes:
            add("ies_file", kRow, true, m_recentPhotometricFiles);
            add("ies_intensity_mode");
            add("ies_override_file_shape", kLeft, false);
            add("ies_light_shape", kRight, true);
            rows({"ies_light_width", "ies_light_length", "ies_light_height", "ies_light_diameter"});
            // The values read from the file, shown by name below the editable ones above.
            for (const char* name : {"ies_light_shape_file", "ies_light_width_file", "ies_light_length_file",
                                     "ies_light_height_file", "ies_light_diameter_file"})
                add(name, kNamed);
            break;
        case nebx::kLightRectangle:
            // Half rows are added without advancing and the row is stepped by hand, so it moves on
            // exactly once whether or not the texture check box is there.
            add("is_disc", kLeft, false);
            if (boolValue("rect_has_texture")) add("use_texture", kRight, false);
            ++context.row;
            add("invisible", kLeft, false);
            add("doubleSided", kRight, false);
            ++context.row;
            rows({"u_size", "v_size", "directional"});
            break;
        case nebx::kLightSphere:
            add("invisible", kLeft, false);
            ++context.row;
            add("radius");
            break;
        case nebx::kLightSun:
            addSunRows(context);
            break;
        case nebx::kLightMesh:
            add("invisible", kLeft, false);
            add("doubleSided", kRight, false);
            ++context.row;
            break;
        default:  // point, direct, dome and unknown types: the top section says it all
            break;
    }
    detailsBuilt = true;
}

// Besides its rows, this sets up the sun's animation state: the key buttons, the labels to be
// coloured, and two sources of mode changes, the combo box and the property observer, which both
// end in showSunPositionMode.
void TamiroLightWidget::addSunRows(PropertyLayoutContext& context) {
    auto add = [&](const char* name, int placement = kRow) { return addRow(context, name, placement, true); };
    add("size_multiplier");
    add("color_mode");
    separator(context);
    PropertyUILink* positionMode = add("sun_position_mode");

    auto keyButton = [&](const char* icon, const QString& text) {
        auto* button = new QPushButton(QIcon(QString::fromLatin1(icon)), text);
        // Hidden until showSunAnimationState finds the sun animated.
        button->hide();
        button->setObjectName(QStringLiteral("interfaceButton"));
        button->setProperty("tight", true);
        return button;
    };
    startKeyButton = keyButton(":/res/icons/play_start_icon.svg", tr("Set start key"));
    endKeyButton = keyButton(":/res/icons/play_end_icon.svg", tr("Set end key"));

    add("north_offset");
    add("geo_coordinates");
    // The labels are kept because showSunAnimationState colours them; they stay null if the light
    // lacks the property.
    if (PropertyUILink* date = add("date")) dateLabel = date->label;
    if (PropertyUILink* time = add("time")) timeLabel = time->label;
    // Both buttons share one row below the date and time, so the row is stepped by hand.
    context.layout->addWidget(startKeyButton, context.row, 0);
    context.layout->addWidget(endKeyButton, context.row, 1);
    ++context.row;
    add("time_zone");
    add("daylight_saving_time", kWide);
    add("altitude");
    add("azimuth");
    separator(context);

    m_positionMode = positionMode ? qobject_cast<QComboBox*>(positionMode->editor) : nullptr;
    if (m_positionMode)
        connect(m_positionMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &TamiroLightWidget::onSunPositionModeChanged);
    if (nebx::Property* mode = property("sun_position_mode"); mode && light) {
        // The present mode is recorded before any change is reported, so opening the editor on an
        // already animated sun does not tell the host that the animation was switched on.
        m_shownAnimated = mode->value().asInt() == kAnimatedGeolocation;
        // The callback captures this; the editor owns the follower, so it cannot outlive the panel
        // it calls.
        m_sunModeFollower = std::make_unique<SunModeFollower>(
            *light, *mode, [this](bool animated) { showSunPositionMode(animated); });
    }
    connect(startKeyButton, &QPushButton::clicked, this,
            [this] { m_application.onSunGeoAnimationUpdated(lightUid(), true); });
    connect(endKeyButton, &QPushButton::clicked, this,
            [this] { m_application.onSunGeoAnimationUpdated(lightUid(), false); });

    add("invisible");
}

void TamiroLightWidget::onSunPositionModeChanged(int index) {
    if (!m_positionMode) return;
    // The mode is the data stored with the item, not its position in the list. An index of -1, as
    // for a cleared box, has no data, which reads as 0 and so as not animated.
    showSunPositionMode(m_positionMode->itemData(index, Qt::UserRole).toInt() == kAnimatedGeolocation);
}

void TamiroLightWidget::showSunPositionMode(bool animated) {
    // Before the early return, so the buttons and label colours are right even when the mode
    // itself has not changed, as on the first update after building.
    if (startKeyButton) showSunAnimationState(animated);
    // A choice in the combo box can arrive twice, from the box and from the property it writes.
    // Choosing the animated mode turns m_shownAnimated from false to true and tells the host; the
    // second call finds true equal to true and stops here.
    if (animated == m_shownAnimated) return;
    m_shownAnimated = animated;
    m_application.onSunGeoAnimationToggled(lightUid(), animated);
}

// Refreshes only the look, from the property's present value; the host is not told and
// m_shownAnimated is left alone. Does nothing until addSunRows has made the buttons.
void TamiroLightWidget::updateSunAnimationControls() {
    if (lightType() != nebx::kLightSun || !startKeyButton) return;
    nebx::Property* mode = property("sun_position_mode");
    showSunAnimationState(mode && mode->value().asInt() == kAnimatedGeolocation);
}

// Needs both key buttons to exist; the two callers test startKeyButton, and the buttons are made
// together.
void TamiroLightWidget::showSunAnimationState(bool animated) {
    startKeyButton->setVisible(animated);
    endKeyButton->setVisible(animated);
    QColor colour = appPalette().color(QPalette::Text);
    // Magenta is used only if the accent colours have no entry 3.
    if (animated) colour = accentColors().value(3, QColor(Qt::magenta));
    const QString sheet = QStringLiteral("color: %1").arg(colour.name());
    if (dateLabel) dateLabel->setStyleSheet(sheet);
    if (timeLabel) timeLabel->setStyleSheet(sheet);
}

// One sequence serves both forms: inline, all rows run on in a single grid with separators between
// the groups; tabbed, each group becomes a tab page. The mode is a parameter because onMode
// updates currentMode only after this returns.
void TamiroLightWidget::buildSettingsPages(int mode) {
    if (pagesBuilt) return;
    const int type = lightType();
    PropertyLayoutContext inlineContext = sectionContext(pagesSection, rowFlags(), m_linkGroup);
    pagesGrid = inlineContext.layout;
    const bool tabbed = mode == kLightUITabbed && tabs;

    // A page: inline, the rows follow in the inline context; tabbed, a tab page of its own.
    PropertyLayoutContext tabContext;
    QLabel* pageTitle = nullptr;
    // In tabbed form all pages share the one tabContext and pageTitle, so each page must be
    // finished before the next begins; beginning another overwrites both. The title takes row 0
    // across both columns, and the rows start at 1.
    auto beginPage = [&](int title) -> PropertyLayoutContext& {
        if (!tabbed) return inlineContext;
        tabContext = beginTabPage(true);
        pageTitle = m_titles[title];
        pageTitle->show();
        tabContext.layout->addWidget(pageTitle, tabContext.row++, 0, 1, 2);
        return tabContext;
    };
    auto finishPage = [&](const char* icon) {
        if (tabbed)
            finishTabPage(tabs, QIcon(QString::fromLatin1(icon)), tr(""), pageTitle->text(), tabContext);
    };
    auto add = [&](PropertyLayoutContext& context, const char* name, int placement = kRow,
                   bool advance = true, RecentFileList* list = nullptr) {
        return addRow(context, name, placement, advance, list);
    };
    auto rows = [&](PropertyLayoutContext& context, std::initializer_list<const char*> names) {
        for (const char* name : names) add(context, name);
    };

    const bool twoPages = type == nebx::kLightSpot || isMaxLight(type);
    // These rows, and the IES ones below, go into the inline grid in either form, so in the tabbed
    // editor they appear under the basic settings rather than on a page of their own.
    if (isMaxLight(type)) {
        separator(inlineContext);
        add(inlineContext, "projector_tex_filepath", kRow, true, m_recentLightTextures);
        add(inlineContext, "projector_tex_gamma");
    }
    if (type == nebx::kLightIes)
        for (const char* name : {"ies_prescribed_power", "ies_integrated_power", "ies_max_intensity"})
            add(inlineContext, name, kNamed);
    if (twoPages) {
        // A line between groups is needed only inline, where they share a grid; tabs already part
        // them.
        if (!tabbed) separator(inlineContext);
        if (type == nebx::kLightSpot) {
            PropertyLayoutContext& barnDoor = beginPage(0);
            rows(barnDoor, {"barnDoor", "barnDoorLeft", "barnDoorRight", "barnDoorTop", "barnDoorBottom"});
            finishPage(":/res/icons/barn_door_icon.svg");
        } else {
            PropertyLayoutContext& attenuation = beginPage(2);
            add(attenuation, "near_attenuation", kLeft, true);
            m_links.indentLink(add(attenuation, "near_attenuation_start"));
            m_links.indentLink(add(attenuation, "near_attenuation_end"));
            add(attenuation, "far_attenuation", kLeft, true);
            m_links.indentLink(add(attenuation, "far_attenuation_start"));
            m_links.indentLink(add(attenuation, "far_attenuation_end"));
            finishPage(":/res/icons/attenuation_icon.svg");
        }
        if (!tabbed) separator(inlineContext);
        if (type == nebx::kLightSpot) {
            PropertyLayoutContext& decay = beginPage(1);
            rows(decay, {"useDecayRegions", "startDistance1", "endDistance1", "startDistance2",
                         "endDistance2", "startDistance3", "endDistance3"});
            finishPage(":/res/icons/decay_regions_icon.svg");
        } else {
            PropertyLayoutContext& shadow = beginPage(3);
            rows(shadow, {"shadowShape", "shadowRadius0", "shadowRadius1", "shadowRadius2"});
            finishPage(":/res/icons/shadows_icon.svg");
        }
        if (!tabbed) separator(inlineContext);
    }

    // Added for every type and always last, which the sun's enabled check box in onMode relies on
    // when it hides the last tab.
    PropertyLayoutContext& advanced = beginPage(4);
    addAdvancedRows(advanced);
    // The page rows have joined the link group since the followers were first attached, so their
    // lists are attached again with these rows present.
    attachFollowers();
    finishPage(":/res/icons/post_processing_settings.svg");
    pagesBuilt = true;
}

void TamiroLightWidget::addAdvancedRows(PropertyLayoutContext& context) {
    const int type = lightType();
    auto add = [&](const char* name, int placement = kRow, bool advance = true) {
        return addRow(context, name, placement, advance);
    };
    static const char* const pairs[3][2] = {
        {"shadows", "shadowBias"},
        {"affectDiffuse", "diffuse_contribution"},
        {"affectSpecular", "specular_contribution"},
    };
    // The manager's pair, made in its two steps so that the editor keeps both links: the enable
    // check box unplaced, then the value's row with the box embedded.
    for (const auto& pair : pairs) {
        // 5 lies beyond the Placement values, which end at 4. The row is not advanced, as the
        // value below is to take it.
        PropertyUILink* enable = addRow(context, pair[0], 5, false);
        // Without an enable link the value still gets its row, with no box in it.
        QWidget* embedded = enable ? qobject_cast<QWidget*>(enable->editor) : nullptr;
        // Calls the manager directly, as addRow cannot pass an embedded widget, and so must add to
        // rowLinks itself. The order there is box, then value: shadows, shadowBias, affectDiffuse
        // and so on.
        PropertyUILink* value = m_links.addLink(context, property(pair[1]), 0, true, nullptr, embedded);
        if (value) rowLinks.push_back(value);
        m_links.indentLink(value);
    }
    if (type == nebx::kLightRectangle || type == nebx::kLightSphere || type == nebx::kLightMesh)
        add("affectReflections", kLeft, false);
    if (type != nebx::kLightSun) add("use_global_light_level", kRight, false);
    // Stepped once for the pair above, whichever of the two this type has.
    ++context.row;
    if (type == nebx::kLightRectangle || type == nebx::kLightMesh) {
        add("simpleLightPortal");
        // Also asked of mesh lights; boolValue gives false when a light has no such property, so
        // the row is simply left out.
        if (boolValue("rect_has_texture")) add("tex_resolution");
    }
    // Like isMaxLight, a range over the type codes: a type numbered between kLightOmni and
    // kLightIes gets these rows.
    if (type >= int(nebx::kLightOmni) && type <= int(nebx::kLightIes)) {
        add("soft_shadows", kLeft, false);
        if (type == nebx::kLightIes) add("soft_illumination", kRight, false);
        ++context.row;
        add("area_speculars");
    }
}

}  // namespace kestrix
