// The option tabs: "Render settings" (Advanced and Basic pages), "Color corrections",
// "Environment" and the Materials tab's clay group, every row a two-way link to one option of
// the core's renderer or post-processing options, plus the links of the settings pop-ups'
// widgets and the connections of the object panels. Nothing here keeps an option's value.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVariant>

#include "sdkutils/log/log.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

// The renderer's headers name members "slots", which Qt's keyword macro would replace.
#pragma push_macro("slots")
#undef slots
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#pragma pop_macro("slots")

namespace kestrix {

namespace {

// How a row is laid out.
enum RowShape {
    kAuto,        // by the option's type
    kWide,        // the editor across both columns
    kPair,        // two yes/no options side by side
    kChecked,     // a yes/no option as the label of a number's slider
    kSeparator,   // a line
    kTied,        // a line shown and hidden with the next row
};

struct RowSpec {
    const char* option;
    RowShape shape = kAuto;
    bool indent = false;
    const char* second = nullptr;  // the pair's right option or the checked slider's number
};

struct SectionSpec {
    const char* title;
    bool expanded;
    std::vector<RowSpec> rows;
};

QStringList& missingOptions() {
    static QStringList missing;
    return missing;
}

// The options of one panel's list, looked up by name; a name the renderer does not register is
// logged once and its row left out.
struct OptionSource {
    nebx::PropertyList* list;
    nebx::Property* operator()(const char* name) const {
        nebx::Property* p = list ? list->findProperty(name) : nullptr;
        if (!p && !missingOptions().contains(QLatin1String(name))) {
            missingOptions().append(QLatin1String(name));
            logWarning("The option panels found no option \"%s\".", name);
        }
        return p;
    }
};

void endPage(QGridLayout* grid, int row) {
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0);
}

const std::vector<SectionSpec>& advancedSections() {
    static const std::vector<SectionSpec> sections = {
        {"Rendering",
         true,
         {{"noise_threshold"},
          {"num_total_bounces"},
          {"animated_noise_pattern", kWide},
          {"enable_rr_termination", kWide},
          {"rr_min_term_prob", kAuto, true},
          {"rr_max_term_prob", kAuto, true}}},
        {"Lighting",
         true,
         {{"enable_gi", kChecked, true, "num_gi_bounces"},
          {"enable_refl_caustics", kAuto, true},
          {"enable_lights", kChecked, true, "global_light_mult"},
          {"env_use_importance_sampling", kWide},
          {"lc_enabled"},
          {"lc_cell_size", kAuto, true},
          {"lc_sample_limit", kAuto, true},
          {"lc_retrace_threshold", kAuto, true},
          {"enable_light_tree", kChecked, true, "light_tree_num_samples"},
          {"use_rtxdi", kWide},
          // The reservoir rows follow here (by the support level).
          {"clamp_sec_intensity", kChecked, true, "max_sec_intensity"}}},
        {"Materials",
         true,
         {{"enable_clip_opacity_maps", kWide},
          {"enable_refl", kPair, false, "enable_coat"},
          {"num_refl_bounces", kAuto, true},
          {"enable_refr", kChecked, true, "num_refr_bounces"},
          {"enable_emission", kChecked, true, "emission_mult"},
          {"enable_bump", kChecked, true, "global_bump_mult"},
          {"enable_normal_maps", kChecked, true, "global_normal_map_mult"}}},
        {"Textures",
         true,
         {{"use_shading_graphs"},
          {"use_shading_graphs_glossy_and_gi", kWide},
          {"use_shading_graphs_bump_and_normal_maps", kWide},
          {"min_refl_glossiness"},
          {"enable_dynamic_textures", kWide}}},
        {"Overlays", false, {{"active_pixels_overlay", kWide}, {"hilight_transp_pixels", kWide}}},
    };
    return sections;
}

const std::vector<SectionSpec>& basicSections() {
    static const std::vector<SectionSpec> sections = {
        {"Rendering", true, {{"noise_threshold"}}},
        {"Lighting",
         true,
         {{"enable_gi", kChecked, true, "num_gi_bounces"},
          {"enable_refl_caustics", kAuto, true},
          {"lc_enabled"},
          {"use_rtxdi", kWide}}},
        {"Materials",
         true,
         {{"enable_refl", kPair, false, "enable_coat"},
          {"num_refl_bounces", kAuto, true},
          {"enable_refr", kChecked, true, "num_refr_bounces"}}},
        {"Textures", true, {{"use_shading_graphs"}}},
        {"Overlays", false, {{"active_pixels_overlay", kWide}}},
    };
    return sections;
}

const std::vector<SectionSpec>& environmentSections() {
    auto ind = [](const char* option) { return RowSpec{option, kAuto, true}; };
    static const std::vector<SectionSpec> sections = {
        {"Sky",
         true,
         {{"env_use_texture"},
          {"env_color"},
          {"env_image_path"},
          {"env_image_path_error", kWide},
          {"env_tex_flip_hor", kPair, false, "env_clamp_tex_to_one"},
          {"env_tex_rotation"},
          {"env_intensity"}}},
        {"Sun", true, {}},
        {"Clouds",
         false,
         {{"env_cloud_enable"}, {"env_cloud_shadow_enable", kWide, true}, ind("env_cloud_density"),
          ind("env_cloud_variety"), ind("env_cloud_cirrus_amount"), ind("env_cloud_num_contrails"),
          ind("env_cloud_offset_x"), ind("env_cloud_offset_y"), ind("env_cloud_phase_x"), ind("env_cloud_phase_y"),
          ind("env_cloud_start"), ind("env_cloud_range"), ind("wind_angle"), ind("wind_magnitude")}},
        {"Fog",
         true,
         {{"fog_enable", kWide},
          ind("fog_range_km"),
          ind("fog_height_meters"),
          ind("fog_start_meters"),
          ind("fog_max_opacity"),
          ind("fog_color"),
          {nullptr, kSeparator},
          {"fog_enable_2", kWide},
          ind("fog_range_km_2"),
          ind("fog_height_meters_2"),
          ind("fog_start_meters_2"),
          ind("fog_max_opacity_2"),
          ind("fog_color_2"),
          {nullptr, kSeparator},
          {"scatter_fog_enable", kWide},
          ind("scatter_fog_color"),
          ind("scatter_fog_distance_meters"),
          ind("scatter_fog_transparency"),
          ind("scatter_fog_emission"),
          ind("scatter_fog_height_meters"),
          {nullptr, kTied},
          ind("scatter_fog_start_meters"),
          ind("scatter_fog_end_meters"),
          ind("scatter_fog_light_boost"),
          ind("scatter_fog_max_opacity"),
          {nullptr, kTied},
          {"scatter_fog_affect_sec_rays", kWide, true},
          {"scatter_fog_scatter_gi", kWide, true},
          {"scatter_fog_only_inf_direct_lights", kWide, true},
          {nullptr, kTied},
          ind("scatter_fog_tex_mode"),
          ind("scatter_fog_color_tex_mult"),
          ind("scatter_fog_emission_tex_mult"),
          ind("scatter_fog_tex_size_meters"),
          ind("scatter_fog_tex_num_iterations"),
          ind("scatter_fog_tex_exponent"),
          {nullptr, kTied},
          ind("scatter_fog_tex_enable_ground_fog"),
          ind("scatter_fog_tex_ground_fog_distance"),
          ind("scatter_fog_tex_ground_fog_height"),
          ind("scatter_fog_tex_ground_fog_transition"),
          {nullptr, kTied},
          ind("scatter_fog_raymarch_step_size_meters"),
          ind("scatter_fog_raymarch_cutoff"),
          ind("scatter_fog_raymarch_max_steps")}},
        {"Ambient settings",
         false,
         {{"ambient_color"},
          {"ambient_intensity"},
          {"enable_ao"},
          ind("ao_occluded_color"),
          ind("ao_unoccluded_color"),
          ind("ao_radius"),
          ind("ao_distribution"),
          {"ao_invert", kPair, true, "ao_double_sided"}}},
        {"Background",
         false,
         {{"bg_mode"},
          {"bg_color"},
          {"bg_image_path"},
          {"bg_image_path_error", kWide},
          {"bg_mapping"},
          {"bg_rotation"},
          {"bg_fit"},
          {"bg_intensity"},
          {"bg_use_for_refr_and_mirror", kWide}}},
    };
    return sections;
}

}  // namespace

std::vector<int> colorBalanceRowsOfRange(int range) {
    // Kept rows: 0-2 shadows, 3-5 midtones, 6-8 highlights, 9-11 all.
    static const int firstRow[4] = {9, 6, 3, 0};
    if (range < 0 || range > 3) return {};
    const int first = firstRow[range];
    return {first, first + 1, first + 2};
}

int TamiroQMainWindow::reservoirLevelOverride = -1;

QStringList TamiroQMainWindow::missingPanelOptions() { return missingOptions(); }

nebx::TamiroCore* TamiroQMainWindow::tamiroCore() const { return m_core ? m_core->tamiroCore() : nullptr; }

nebx::Scene* TamiroQMainWindow::scene() const {
    nebx::TamiroCore* core = tamiroCore();
    return core ? core->scene() : nullptr;
}

namespace {

// Adds the rows of one table into a section's grid through the links.
class RowBuilder {
public:
    RowBuilder(PropertyUILinksManager& links, OptionSource options, QList<PropertyUILink*>& made,
               const TamiroQMainWindow* window = nullptr)
        : m_links(links), m_options(options), m_made(made), m_window(window) {}

    PropertyUILink* add(PropertyLayoutContext& c, const RowSpec& row) {
        PropertyUILink* link = nullptr;
        switch (row.shape) {
            case kSeparator:
            case kTied:
                m_links.addSeparator(c, row.shape == kTied);
                return nullptr;
            case kAuto:
                link = keep(m_links.addLink(c, m_options(row.option), 0, true, recentFor(row.option)));
                break;
            case kWide:
                link = keep(m_links.addLink(c, m_options(row.option), 4));
                break;
            case kPair: {
                nebx::Property* left = m_options(row.option);
                nebx::Property* right = m_options(row.second);
                PropertyUILink* first = keep(m_links.addLink(c, left, 2, false));
                link = keep(m_links.addLink(c, right, 3, false));
                ++c.row;
                if (row.indent) m_links.indentLink(first);
                break;
            }
            case kChecked: {
                nebx::Property* enable = m_options(row.option);
                nebx::Property* value = m_options(row.second);
                if (enable && value) {
                    link = keep(m_links.addLinkPair(c, enable, value));
                } else {
                    link = keep(m_links.addLink(c, enable ? enable : value));
                }
                break;
            }
        }
        if (row.indent && link) m_links.indentLink(link);
        return link;
    }

    void addRows(PropertyLayoutContext& c, const std::vector<RowSpec>& rows) {
        for (const RowSpec& row : rows) add(c, row);
    }

    PropertyUILink* keep(PropertyUILink* link) {
        if (link) m_made.append(link);
        return link;
    }

private:
    // The window's recent-file list behind a file-path option, null for other options.
    RecentFileList* recentFor(const char* option) const {
        return m_window && option ? m_window->recentList(recentListForOption(option)) : nullptr;
    }

    PropertyUILinksManager& m_links;
    OptionSource m_options;
    QList<PropertyUILink*>& m_made;
    const TamiroQMainWindow* m_window;
};

// A note in orange across both columns, shown while the check box is not unchecked.
QLabel* followingNote(QGridLayout* grid, int row, const QString& text, PropertyUILink* checkLink) {
    auto* note = new QLabel(text);
    note->setStyleSheet(QStringLiteral("color: orange"));
    note->setWordWrap(true);
    grid->addWidget(note, row, 0, 1, 2);
    note->hide();
    if (auto* box = checkLink ? qobject_cast<QCheckBox*>(checkLink->editor) : nullptr) {
        QObject::connect(box, &QCheckBox::stateChanged, note, [note](int state) { note->setVisible(state != Qt::Unchecked); });
        note->setVisible(box->checkState() != Qt::Unchecked);
    }
    return note;
}

}  // namespace

void TamiroQMainWindow::buildOptionPanels() {
    if (!m_options) m_options = std::make_unique<OptionPanelWidgets>();
    if (m_options->built || !m_core || !m_app || !m_core->rendererOptionList() || !m_core->postOptionList()) return;
    m_options->built = true;
    SidePanelWidgets& w = *m_sidePanels;

    // 2. The post-processing options are watched for the denoiser button and colour balance.
    if (nebx::PropertyOwner* owner = m_core->postOptionList()->owner()) owner->addObserver(this);
    if (nebx::PropertyOwner* owner = m_core->rendererOptionList()->owner()) owner->addObserver(this);
    // 3. The denoiser button shows whether the denoiser blends in at all.
    if (nebx::Property* duration = m_core->postOptionList()->findProperty("denoiser_duration"))
        m_popups->denoiser->setChecked(duration->getFloat() > 0.0f);
    bindPopupOptions();

    nebx::TamiroCore* core = tamiroCore();
    buildRenderSettingsTab(reservoirLevelOverride >= 0 ? reservoirLevelOverride
                                                       : core ? core->reservoirSupportLevel() : 2);
    buildColorCorrectionsTab();
    buildEnvironmentTab();
    // 12. The light lister continues from the Lights page's next free row.
    QGridLayout* lights = w.lightsTab->firstPageLayout();
    w.lightsNextRow = std::max(w.lightsNextRow, lights->rowCount());
    buildLightLister();
    connectObjectPanels();
    buildMaterialOptions();

    // 15. The camera panel's motion blur follows its post-processing options.
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource post{m_core->postOptionList()};
    if (w.motionBlur) {
        PropertyUILink t;
        t.kind = kLinkCheckBox;
        t.editor = w.motionBlur;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        if (nebx::Property* p = post("motion_blur_on")) m_options->links.append(links.addLinkFromTemplate(t, p));
    }
    if (w.exposureTime) {
        PropertyUILink t;
        t.kind = kLinkDoubleSpinBox;
        t.label = w.exposureTimeLabel;
        t.editor = w.exposureTime;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        if (nebx::Property* p = post("motion_blur_exposure_time"))
            m_options->links.append(links.addLinkFromTemplate(t, p));
    }
    updateEnvironmentChoices();
    onToggleColorCorrections(m_popups->colorCorrections->isChecked());
    // The HDR display toggle only where the display can show HDR.
    if (nebx::Property* hdr = m_core->postOptionList()->findProperty("hdr_on"))
        if (m_popups->hdrEntry) m_popups->hdrEntry->setVisible(hdr->getBool());
}

void TamiroQMainWindow::bindPopupOptions() {
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource renderer{m_core->rendererOptionList()};
    OptionSource post{m_core->postOptionList()};
    SettingsPopups& p = *m_popups;
    auto bindAction = [&](QAction* action, nebx::Property* property) {
        if (!property) return;
        PropertyUILink t;
        t.kind = kLinkActionOnly;
        t.action = action;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        m_options->links.append(links.addLinkFromTemplate(t, property));
    };
    auto bindSlider = [&](QWidget* widget, nebx::Property* property, bool disableOnly) {
        auto* spinner = static_cast<TamiroDoubleSliderSpinner*>(widget);
        if (!property) return;
        PropertyUILink t;
        t.kind = kLinkDoubleSliderSpinner;
        t.label = spinner->label();
        t.editor = spinner;
        t.flags = kLinkKeepTexts | (disableOnly ? kLinkDisableOnly : 0);
        m_options->links.append(links.addLinkFromTemplate(t, property));
    };
    bindAction(p.opacity, renderer("enable_clip_opacity_maps"));
    bindAction(p.autoExposure, post("auto_exposure"));
    bindSlider(p.exposureBias, post("exposure"), true);
    bindSlider(p.exposureClamp, post("auto_exposure_clamp"), false);
    bindSlider(p.denoiserAmount, post("denoiser_duration"), true);
}

void TamiroQMainWindow::buildRenderSettingsTab(int reservoirLevel) {
    SidePanelWidgets& w = *m_sidePanels;
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_options->links, this);
    const QString unsupported = trw("[Reservoir REsampling not supported on multiple GPUs]");

    // The first page, "Advanced".
    {
        QGridLayout* grid = w.renderTab->firstPageLayout();
        PropertyLayoutContext page(grid);
        page.row = std::max(page.row, grid->rowCount()) + 1;
        for (const SectionSpec& s : advancedSections()) {
            QGridLayout* content = links.addSection(page, trw(s.title), s.expanded, QIcon());
            PropertyLayoutContext c(content);
            for (const RowSpec& row : s.rows) {
                PropertyUILink* link = rows.add(c, row);
                if (!row.option || QByteArray(row.option) != "use_rtxdi") continue;
                if (reservoirLevel >= 2) {
                    rows.add(c, {"rtxdi_resampling_mode", kAuto, true});
                    rows.add(c, {"rtxdi_regir_on", kWide, true});
                    rows.add(c, {"rtxdi_num_spatial_samples", kAuto, true});
                } else {
                    m_options->reservoirNotes[0] = followingNote(content, c.row++, unsupported, link);
                }
            }
        }
        endPage(grid, page.row);
    }

    // The second page, "Basic".
    {
        QGridLayout* grid = w.renderTab->addPage();
        PropertyLayoutContext page(grid);
        for (const SectionSpec& s : basicSections()) {
            QGridLayout* content = links.addSection(page, trw(s.title), s.expanded, QIcon());
            PropertyLayoutContext c(content);
            for (const RowSpec& row : s.rows) {
                PropertyUILink* link = rows.add(c, row);
                if (!row.option || QByteArray(row.option) != "use_rtxdi") continue;
                if (reservoirLevel >= 2) {
                    rows.add(c, {"rtxdi_resampling_mode", kAuto, true});
                } else if (reservoirLevel == 1) {
                    m_options->reservoirNotes[1] = followingNote(content, c.row++, unsupported, link);
                } else {
                    if (nebx::Property* rtxdi = options("use_rtxdi")) rtxdi->setEnabled(false);
                    m_options->reservoirNotes[1] =
                        followingNote(content, c.row++, trw("[Reservoir sampling not supported]"), link);
                }
            }
        }
        endPage(grid, page.row);
    }

    // The tab opens on "Basic"; "Advanced" shows the first page.
    w.renderTab->setCurrentPage(1);
    if (w.renderModeAdvanced) {
        connect(w.renderModeAdvanced, &QRadioButton::toggled, this,
                [this](bool advanced) { m_sidePanels->renderTab->setCurrentPage(advanced ? 0 : 1); });
        if (w.renderModeAdvanced->isChecked()) w.renderTab->setCurrentPage(0);
    }
}

void TamiroQMainWindow::buildColorCorrectionsTab() {
    SidePanelWidgets& w = *m_sidePanels;
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->postOptionList()};
    RowBuilder rows(links, options, m_options->links, this);
    QGridLayout* grid = w.colorTab->firstPageLayout();
    m_options->colorPage = grid->parentWidget();
    PropertyLayoutContext page(grid);

    const struct {
        const char* group;
        std::vector<const char*> rows;
    } groups[] = {
        {"apply_exposure", {"exposure", "hilight_burn", "contrast"}},
        {"apply_filmic",
         {"filmic_type", "filmic_gamma", "hable_shoulder_strength", "hable_linear_strength", "hable_linear_angle",
          "hable_toe_strength", "hable_white_point"}},
        {"apply_lut", {"lut_amount", "lut_path", "lut_path_error", "lut_colorspace"}},
        {"bloom_on", {"bloom_intensity", "bloom_threshold", "bloom_iterations"}},
        {"hsl_correction_on", {"hsl_correction_H", "hsl_correction_S", "hsl_correction_L"}},
        {"color_balance_on", {}},
        {"chromatic_on", {"chromatic_value"}},
    };
    for (const auto& g : groups) {
        QGridLayout* inner = links.addGroupBoxLink(page, options(g.group));
        if (!inner) continue;
        if (auto* box = qobject_cast<QGroupBox*>(inner->parentWidget())) box->setObjectName(QLatin1String(g.group));
        PropertyLayoutContext c(inner);
        if (QByteArray(g.group) != "color_balance_on") {
            for (const char* option : g.rows) rows.add(c, {option});
            continue;
        }
        // Colour balance: the range switch, then the twelve rows, disabled while hidden by the
        // renderer's rule instead of vanishing.
        auto* rangeSwitch = new QWidget();
        rangeSwitch->setObjectName(QStringLiteral("radioSwitch"));
        auto* row = new QHBoxLayout(rangeSwitch);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        const struct {
            const char* text;
            int stretch, range;
        } buttons[4] = {{"All", 8, 0}, {"Highlights", 16, 1}, {"Midtones", 15, 2}, {"Shadows", 15, 3}};
        for (int i = 0; i < 4; ++i) {
            auto* button = new QRadioButton(trw(buttons[i].text), rangeSwitch);
            row->addWidget(button, buttons[i].stretch);
            m_options->colorBalanceRanges[i] = button;
            const int range = buttons[i].range;
            connect(button, &QRadioButton::toggled, this, [this, range](bool on) {
                if (on) showColorBalanceRange(true, range);
            });
        }
        inner->addWidget(rangeSwitch, c.row++, 0, 1, 2);
        m_options->colorBalanceSwitch = rangeSwitch;
        c.flags |= kLinkDisableOnly;
        static const char* const balance[12] = {
            "color_balance_shadows_r",    "color_balance_shadows_g",    "color_balance_shadows_b",
            "color_balance_midtones_r",   "color_balance_midtones_g",   "color_balance_midtones_b",
            "color_balance_highlights_r", "color_balance_highlights_g", "color_balance_highlights_b",
            "color_balance_all_r",        "color_balance_all_g",        "color_balance_all_b"};
        for (int i = 0; i < 12; ++i) {
            PropertyUILink* link = rows.add(c, {balance[i]});
            if (!link) continue;
            m_options->colorBalanceLabels[i] = link->label;
            m_options->colorBalanceEditors[i] = qobject_cast<QWidget*>(link->editor);
        }
        m_options->colorBalanceRanges[0]->setChecked(true);
        m_options->colorBalanceSwitch->hide();
        for (const char* name : balance)
            if (nebx::Property* p = options(name)) p->setEnabled(false);
        showColorBalanceRange(options("color_balance_on") && options("color_balance_on")->getBool(), -1);
    }
    endPage(grid, page.row);
}

void TamiroQMainWindow::buildEnvironmentTab() {
    SidePanelWidgets& w = *m_sidePanels;
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_options->links, this);
    QGridLayout* grid = w.environmentTab->firstPageLayout();
    PropertyLayoutContext page(grid);
    int section = 0;
    for (const SectionSpec& s : environmentSections()) {
        QToolButton* button = nullptr;
        QGridLayout* content = links.addSection(page, trw(s.title), s.expanded, QIcon(), &button);
        m_options->environmentSections[section] = button;
        PropertyLayoutContext c(content);
        for (const RowSpec& row : s.rows) {
            PropertyUILink* link = rows.add(c, row);
            if (link && row.option && QByteArray(row.option) == "env_use_texture")
                m_options->environmentMode = dynamic_cast<TamiroComboBox*>(link->editor);
        }
        if (section == 0) m_options->skyLayout = content;
        if (section == 1) m_options->sunLayout = content;
        ++section;
    }
    endPage(grid, page.row);
}

void TamiroQMainWindow::buildMaterialOptions() {
    SidePanelWidgets& w = *m_sidePanels;
    if (!w.materialLayout) return;
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_options->links, this);
    PropertyLayoutContext outer(w.materialLayout);
    QGridLayout* inner = links.addGroupBoxLink(outer, options("enable_material_override"));
    if (!inner) return;
    if (QWidget* box = inner->parentWidget()) box->setObjectName(QStringLiteral("enable_material_override"));
    PropertyLayoutContext c(inner);
    rows.addRows(c, {{"mtl_override_color"},
                     {"mtl_override_use_refl", kPair, false, "mtl_override_use_refr"},
                     {"mtl_override_use_bump", kPair, false, "mtl_override_use_opacity"},
                     {"mtl_override_use_self_illum"}});
}

void TamiroQMainWindow::connectObjectPanels() {
    // The scatter and light creation buttons of the Objects tab.
    QToolButton* createScatter = m_objectTree->createScatterButton();
    QToolButton* createLight = m_objectTree->createLightButton();
    if (createScatter) {
        createScatter->setEnabled(true);
        connect(createScatter, &QToolButton::clicked, this, [this] { m_app->onObjectsNew(2, 0, false); });
    }
    if (createLight) {
        auto* menu = new QMenu(createLight);
        const struct {
            const char *text, *iconName;
            int type;
            bool disc;
        } entries[7] = {{"Point", "light_point_icon.svg", 3, false},
                        {"Spot", "light_spot_icon.svg", 4, false},
                        {"Directional", "light_directional_icon.svg", 5, false},
                        {"Rectangle", "light_rectangle_icon.svg", 7, false},
                        {"Disc", "light_disc_icon.svg", 7, true},
                        {"Sphere", "light_sphere_icon.svg", 8, false},
                        {"IES", "light_IES_icon.svg", 6, false}};
        for (const auto& e : entries) {
            QAction* entry =
                menu->addAction(QIcon(QStringLiteral(":/res/icons/") + QLatin1String(e.iconName)), trw(e.text));
            entry->setToolTip(QString());
            const int type = e.type;
            const bool disc = e.disc;
            connect(entry, &QAction::triggered, this, [this, type, disc] { m_app->onObjectsNew(1, type, disc); });
        }
        createLight->setMenu(menu);
        createLight->setPopupMode(QToolButton::InstantPopup);
        createLight->setEnabled(true);
        m_options->lightCreationMenu = menu;
    }
    if (m_appProps)
        connect(m_appProps, &AppProps::showAllLightsChanged, this, &TamiroQMainWindow::onShowAllLightsChanged);
}

void TamiroQMainWindow::updateEnvironmentChoices() {
    TamiroComboBox* box = m_options ? m_options->environmentMode : nullptr;
    if (!box) return;
    bool sun = false;
    if (nebx::Scene* s = scene()) {
        TsUtils::Table<nebx::LightEx*> lights{100};
        s->collectLights(lights);
        for (nebx::LightEx* light : lights) sun = sun || isSunLight(light);
    }
    const int at = box->findData(2);
    if (sun && at < 0) {
        box->addItem(trw("Physical sky"), 2);
        nebx::Property* mode = m_core->rendererOptionList()->findProperty("env_use_texture");
        const int added = box->findData(2);
        if (mode && mode->getInt() == 2 && box->currentIndex() != added) {
            const QSignalBlocker block(box);
            box->setCurrentIndex(added);
        }
    } else if (!sun && at >= 0) {
        const QSignalBlocker block(box);
        box->removeItem(at);
    }
}

TamiroQMainWindow::MemoryFigures TamiroQMainWindow::requestMemoryRequirements(int width, int height, bool useDenoiser,
                                                                              bool useLightCache, bool temporal,
                                                                              int elementFlags, int numMattes) {
    MemoryFigures figures;
    nebx::TamiroCore* core = tamiroCore();
    if (!core || !m_core) return figures;
    const QSize current = m_app ? m_app->renderResolution() : QSize();
    nebx::MemoryRequest request;
    request.width = width != 0 ? width : current.width();
    request.height = height != 0 ? height : current.height();
    // The offline denoiser the preferences name, or what the core has instead of it.
    int denoiser = m_appProps ? m_appProps->snapshotDenoiserType() : 1;
    const bool nvidia = m_core->nvidiaDenoiserAvailable(), intel = m_core->intelDenoiserAvailable();
    if (denoiser == 0 && !nvidia) denoiser = intel ? 3 : 1;
    if (denoiser == 3 && !intel) denoiser = nvidia ? 0 : 1;
    request.denoiserType = denoiser;
    request.upscale = 0;
    request.offline = 1;
    request.noDenoiser = useDenoiser ? 0 : 1;
    request.temporalWithoutDenoiser = temporal && request.denoiserType == 0 ? 1 : 0;
    request.noLightCache = useLightCache ? 0 : 1;
    request.elementFlags = elementFlags;
    request.numMattes = numMattes;
    nebx::MemoryRequirements out;
    core->estimateMemoryRequirements(request, out);
    figures.total = out.bytes[0] + out.bytes[1];
    figures.second = out.bytes[2];
    figures.third = out.bytes[3];
    return figures;
}

void TamiroQMainWindow::resumeAfterRenderSetup() {
    // The set-up dialog's own pause goes; any other pause stays.
    const int flags = m_app ? int(m_app->pauseFlags()) & ~8 : 0;
    if ((flags == 0) != m_pauseAction->isChecked()) m_pauseAction->setChecked(flags == 0);
    onPause_internal(flags);
}

}  // namespace kestrix
