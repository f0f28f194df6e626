// The option tabs: "Render settings" (Advanced and Basic pages), "Color corrections",
// "Environment" and the Materials tab's clay group, every row a two-way link to one option of
// the core's renderer or post-processing options, plus the links of the settings pop-ups'
// widgets. Nothing here keeps an option's value.
#include "src/ui/window/render_settings_panel.h"

#include <cstring>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QVariant>

#include "sdkutils/log/log.h"
#include "src/app/app_window_host.h"
#include "src/app/app_services.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/render_quality_presets.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {

namespace {

// How a row is laid out.
enum RowShape {
    // A Bool option takes the full width like kWide, and other types use the label and editor
    // columns. A name that is not registered counts as non-Bool.
    kAuto,       // by the option's type
    kWide,       // the editor across both columns
    // The two options share one grid row, option on the left and second on the right.
    kPair,       // two yes/no options side by side
    // If only one of the two options is registered, that one gets an ordinary row of its own.
    kChecked,    // a yes/no option as the label of a number's slider
    kSeparator,  // a line
    // Goes through the same addSeparator call as kSeparator, with its tied argument true.
    kTied,       // a line shown and hidden with the next row
};

// One table row. The strings are held as bare pointers, so they have to be literals or otherwise
// outlive the static tables. The option is null for the two line shapes, and second is read only
// for kPair and kChecked.
struct RowSpec {
    const char* option;
    RowShape shape = kAuto;
    bool indent = false;
    const char* second = nullptr;  // the pair's right option or the checked slider's number
};

// One collapsible section. The title is stored untranslated and goes through trw() when a tab is
// built, because the tables are filled once and then kept. An empty rows list is valid and still
// creates the section.
struct SectionSpec {
    const char* title;
    bool expanded;
    std::vector<RowSpec> rows;
};

// The options of one panel's list, looked up by name; a name the renderer does not register is
// logged once and its row left out.
struct OptionSource {
    // Null is allowed: each lookup then fails and its name is recorded as missing.
    nebx::PropertyList* list;
    // Returns null for an unknown name, so callers must test the result or pass it to something
    // that accepts null. The missing list is shared by the renderer and post-processing lookups,
    // so a name asked for by several pages is logged the first time only.
    nebx::Property* operator()(const char* name) const {
        nebx::Property* p = list ? list->findProperty(name) : nullptr;
        if (!p && !RenderSettingsPanel::missingOptions().contains(QLatin1String(name))) {
            RenderSettingsPanel::missingOptions().append(QLatin1String(name));
            logWarning("The option panels found no option \"%s\".", name);
        }
        return p;
    }
};

// The expanding spacer takes the page's spare height; without it the grid would spread that height
// between the sections. It must go into a row below the last section, so call this once the page
// is filled.
void endPage(QGridLayout* grid, int row) {
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0);
}

// Table order is screen order. The "use_rtxdi" row is also an anchor: buildRenderSettingsTab()
// recognises it by name and inserts further rows or a note directly below it, so moving the row
// moves those too.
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

// A shorter selection of the options on the advanced page. An option listed in both tables gets
// one link per page, both to the same property, so a change made to the property concerns both
// rows.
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

// The order carries meaning beyond the screen: buildEnvironmentTab() takes section 0 as the sky
// and section 1 as the sun, and stores the section buttons by position. A section inserted before
// those two would shift the stored layouts, and an added one needs room in the button array.
const std::vector<SectionSpec>& environmentSections() {
    // Shorthand for an indented row laid out by type. Indented rows of another shape, such as the
    // wide ones, are spelled out in the table.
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
         {{"env_cloud_enable"},
          {"env_cloud_shadow_enable", kWide, true},
          ind("env_cloud_density"),
          ind("env_cloud_variety"),
          ind("env_cloud_cirrus_amount"),
          ind("env_cloud_num_contrails"),
          ind("env_cloud_offset_x"),
          ind("env_cloud_offset_y"),
          ind("env_cloud_phase_x"),
          ind("env_cloud_phase_y"),
          ind("env_cloud_start"),
          ind("env_cloud_range"),
          ind("wind_angle"),
          ind("wind_magnitude")}},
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

// Turns a range button's number into indices of the twelve colour-balance rows. The buttons run
// All, Highlights, Midtones, Shadows while the rows run the other way round, hence the descending
// table. Range 2 (midtones) reads firstRow[2] = 3 and gives rows 3, 4 and 5; range 0 gives 9, 10
// and 11.
std::vector<int> colorBalanceRowsOfRange(int range) {
    // Kept rows: 0-2 shadows, 3-5 midtones, 6-8 highlights, 9-11 all.
    static const int firstRow[4] = {9, 6, 3, 0};
    // Out-of-range numbers select no rows. That includes -1, so a caller using -1 for the last
    // range has to resolve it first.
    if (range < 0 || range > 3) return {};
    const int first = firstRow[range];
    return {first, first + 1, first + 2};
}

// One list for the whole process, created on first use and never cleared here. It is returned by
// reference because OptionSource both searches it and appends to it.
QStringList& RenderSettingsPanel::missingOptions() {
    static QStringList missing;
    return missing;
}

// The option "use_rtxdi" gives "withoutPassNote_use_rtxdi". The name is not unique in the window:
// an option with a row on both render pages can have two notes of this name, so a search has to
// cope with several matches.
QString RenderSettingsPanel::withoutPassNoteName(const char* option) {
    return QStringLiteral("withoutPassNote_") + QLatin1String(option);
}

// The window is the QObject parent and so deletes the panel. The core stays null until setCore(),
// and the widgets record exists from the start, so widgets() can be called before a tab is built.
RenderSettingsPanel::RenderSettingsPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QObject(&window),
      m_window(window),
      m_app(app),
      m_appProps(appProps),
      m_widgets(std::make_unique<OptionPanelWidgets>()) {}

// Defined here because the unique_ptr members point to types that the header only declares;
// destroying them needs the complete types included in this file.
RenderSettingsPanel::~RenderSettingsPanel() = default;

// Null while there is no core, no inner core or no scene, so callers must test the result.
nebx::Scene* RenderSettingsPanel::scene() const {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    return core ? core->scene() : nullptr;
}

namespace {

// A note in orange across both columns, shown while the check box is not unchecked.
QLabel* followingNote(QGridLayout* grid, int row, const QString& text, PropertyUILink* checkLink) {
    auto* note = new QLabel(text);
    note->setStyleSheet(QStringLiteral("color: orange"));
    note->setWordWrap(true);
    grid->addWidget(note, row, 0, 1, 2);
    // Hidden explicitly, so that showing the page does not show the note as well. With no link, or
    // an editor that is not a check box, it stays hidden until the caller changes that.
    note->hide();
    if (auto* box = checkLink ? qobject_cast<QCheckBox*>(checkLink->editor) : nullptr) {
        // The note is the connection's context object, so the connection ends when the note is
        // deleted and the captured pointer is not used afterwards.
        QObject::connect(box, &QCheckBox::stateChanged, note,
                         [note](int state) { note->setVisible(state != Qt::Unchecked); });
        // The signal reports later changes only, so a box that is already on has to be handled
        // here. A partially checked box counts as on.
        note->setVisible(box->checkState() != Qt::Unchecked);
    }
    return note;
}

// Adds the rows of one table into a section's grid through the links.
class RowBuilder {
public:
    // Keeps references to the links manager and to the list of made links, so both must outlive
    // the builder. The build functions create it as a local and pass the panel's own list.
    RowBuilder(PropertyUILinksManager& links, OptionSource options, QList<PropertyUILink*>& made,
               const TamiroQMainWindow* window = nullptr)
        : m_links(links), m_options(options), m_made(made), m_window(window) {}

    // An option without a pass whose rows say so in their own words (null: none).
    void setNotedElsewhere(const char* option) { m_notedElsewhere = option; }

    // Adds one row at c.row and returns its link: null for a line, the right option's link for a
    // pair. The result can also be null when an option is missing, so callers test it. Besides the
    // row itself it may add a note below, so c.row can move by more than one.
    PropertyUILink* add(PropertyLayoutContext& c, const RowSpec& row) {
        PropertyUILink* link = nullptr;
        switch (row.shape) {
            case kSeparator:
            case kTied:
                m_links.addSeparator(c, row.shape == kTied);
                return nullptr;
            case kAuto: {
                // A yes/no option alone on its row takes both columns, so that its text is not
                // held to the label column's half.
                nebx::Property* p = m_options(row.option);
                // 4 is the same placement value that kWide passes; 0 is the default placement for
                // the other types.
                const bool lone = p && p->description().type == nebx::VariantType::Bool;
                link = keep(m_links.addLink(c, p, lone ? 4 : 0, true, recentFor(row.option)));
                break;
            }
            case kWide:
                link = keep(m_links.addLink(c, m_options(row.option), 4));
                break;
            case kPair: {
                nebx::Property* left = m_options(row.option);
                nebx::Property* right = m_options(row.second);
                // Both halves are added with the last argument false and the row is advanced once
                // by hand afterwards. This keeps them side by side; advancing after the left half
                // would push the right one to the next line.
                PropertyUILink* first = keep(m_links.addLink(c, left, 2, false));
                link = keep(m_links.addLink(c, right, 3, false));
                ++c.row;
                // Only the left half is indented here. The right half is the link variable, which
                // the common code after the switch indents.
                if (row.indent) m_links.indentLink(first);
                break;
            }
            case kChecked: {
                nebx::Property* enable = m_options(row.option);
                nebx::Property* value = m_options(row.second);
                if (enable && value) {
                    // The pair needs both properties. If one is missing, the other still gets a
                    // row, so a renderer without the number keeps its switch and the reverse.
                    link = keep(m_links.addLinkPair(c, enable, value));
                } else {
                    link = keep(m_links.addLink(c, enable ? enable : value));
                }
                break;
            }
        }
        if (row.indent && link) m_links.indentLink(link);
        // An option the renderer keeps but cannot act on in this build says so while it is on
        // (the window's property slot keeps the note in step with the option).
        const char* missing = row.option ? nebx::rendererOptionWithoutPass(row.option) : nullptr;
        // Compared by content, because equal literals in different tables need not share an
        // address.
        if (missing && m_notedElsewhere && std::strcmp(row.option, m_notedElsewhere) == 0) missing = nullptr;
        // Without a link there is no row for the note to explain, and without a layout there is
        // nowhere to put it.
        if (missing && link && c.layout) {
            QLabel* note = followingNote(
                c.layout, c.row++,
                trw("[This build has no %1: the option changes nothing]").arg(QLatin1String(missing)),
                nullptr);
            // This note was made without a check-box link, so nothing here updates it later. The
            // object name is how it can be found again when the option changes.
            note->setObjectName(RenderSettingsPanel::withoutPassNoteName(row.option));
            const nebx::Property* p = m_options(row.option);
            // Sets the starting state: an option already on shows its note at once, before any
            // change is reported.
            note->setVisible(p && p->getBool());
        }
        return link;
    }

    // The individual links are not returned; they are still recorded through keep().
    void addRows(PropertyLayoutContext& c, const std::vector<RowSpec>& rows) {
        for (const RowSpec& row : rows) add(c, row);
    }

    // Records a link in the panel's list and passes it through. Nulls are dropped, so the rows
    // made by this builder add no null entries to the list.
    PropertyUILink* keep(PropertyUILink* link) {
        if (link) m_made.append(link);
        return link;
    }

private:
    // The window's recent-file list behind a file-path option, null for other options.
    RecentFileList* recentFor(const char* option) const {
        // Without a window or an option name there is no recent list, and the row is made without
        // one.
        return m_window && option ? m_window->windowSettings().recentList(recentListForOption(option))
                                  : nullptr;
    }

    PropertyUILinksManager& m_links;
    OptionSource m_options;
    QList<PropertyUILink*>& m_made;
    // May be null; file-path rows then get no recent-file list.
    const TamiroQMainWindow* m_window;
    const char* m_notedElsewhere = nullptr;
};

// The widest a choice's longest entry makes it: half a side panel.
constexpr int kLongestChoiceWidth = 150;

// Keeps the option rows of a side tab readable at any font: a row's label (whose width the grid
// shares out evenly) wraps rather than being cut, a choice is at least as wide as its longest
// entry (up to kLongestChoiceWidth), which the label column gives way to, and a check box as
// wide as its text. Run when the tab shows and when its font changes,
// so that rows made later (the lights' panels) and the enlarged font are covered.
class OptionRowFit : public QObject {
public:
    // The tab is both the parent and the watched object, so the filter lives exactly as long as
    // the tab needs it. Events of child widgets do not pass through here, only the tab's own.
    explicit OptionRowFit(QWidget* tab) : QObject(tab), m_tab(tab) { tab->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_tab && !m_pending &&
            (event->type() == QEvent::Show || event->type() == QEvent::FontChange ||
             event->type() == QEvent::StyleChange)) {
            // A restyle sends the tab many such events at once: one fit after them does.
            m_pending = true;
            // Queued, so the fit runs after the tab has handled the event and measures with the
            // new font and style. Because this object is the context, a call still waiting when
            // the tab is destroyed is dropped.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before fitting, so that an event arriving during the fit can request
                    // another one instead of being swallowed.
                    m_pending = false;
                    fit();
                },
                Qt::QueuedConnection);
        }
        // The filter only observes; returning true would keep the show and font events from the
        // tab.
        return false;
    }

    // Searches the tab's whole widget tree on each run, which is how rows added after the last fit
    // are picked up. An Ignored horizontal size policy is what marks a widget as part of an option
    // row here; widgets with another policy keep their own widths.
    void fit() {
        for (QLabel* label : m_tab->findChildren<QLabel*>()) {
            if (label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored || label->wordWrap()) continue;
            // Clickable labels and labels with rich text are left as they are.
            if (qobject_cast<TamiroClickableLabel*>(label) || Qt::mightBeRichText(label->text())) continue;
            label->setWordWrap(true);
        }
        for (QComboBox* box : m_tab->findChildren<QComboBox*>()) {
            if (box->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) continue;
            // Measured anew on each run, since entries such as "Physical sky" come and go and the
            // font can change.
            int widest = 0;
            const QFontMetrics fm = box->fontMetrics();
            for (int i = 0; i < box->count(); ++i)
                widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
            // The text width alone is too small: the style adds the frame and the arrow. If the
            // result is 120 pixels the box gets 120; if it is 180 it gets the limit of 150.
            QStyleOptionComboBox option;
            option.initFrom(box);
            const QSize need =
                box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, fm.height()), box);
            // Up to half the panel: a longer entry is shortened with an ellipsis (whole in the
            // tool tip) rather than widening the panel past its standard width.
            box->setMinimumWidth(std::min(need.width(), kLongestChoiceWidth));
        }
        // A check box's text cannot wrap: its column keeps room for it.
        for (QCheckBox* box : m_tab->findChildren<QCheckBox*>()) {
            // A box without text needs no reserved room, for example one whose label is a separate
            // widget.
            if (box->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored || box->text().isEmpty())
                continue;
            box->setMinimumWidth(box->sizeHint().width());
        }
    }

private:
    QWidget* m_tab;
    // True from the first relevant event until the queued fit starts; further events in between
    // are ignored.
    bool m_pending = false;
};

// Safe to call repeatedly and with a null tab. The filter object is owned by the tab, and its
// object name is what a later call finds, so the name must stay the same in the search and in the
// assignment.
void fitOptionRows(QWidget* tab) {
    // Once per tab (the class has no meta-object of its own: found by name).
    const QString name = QStringLiteral("optionRowFit");
    if (tab && !tab->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        (new OptionRowFit(tab))->setObjectName(name);
}

}  // namespace

// Connects widgets that the pop-ups already own, so templates are filled in here instead of rows
// being laid out. A widget whose option is missing is left unbound. The core must be set
// beforehand, as its option lists are read without a test.
void RenderSettingsPanel::bindPopupOptions(const SettingsPopups& p) {
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource renderer{m_core->rendererOptionList()};
    OptionSource post{m_core->postOptionList()};
    auto bindAction = [&](QAction* action, nebx::Property* property) {
        if (!property) return;
        PropertyUILink t;
        t.kind = kLinkActionOnly;
        t.action = action;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        m_widgets->links.append(links.addLinkFromTemplate(t, property));
    };
    auto bindSlider = [&](QWidget* widget, nebx::Property* property, bool disableOnly) {
        // The cast is unchecked: the widgets passed in must really be TamiroDoubleSliderSpinner
        // objects.
        auto* spinner = static_cast<TamiroDoubleSliderSpinner*>(widget);
        if (!property) return;
        PropertyUILink t;
        t.kind = kLinkDoubleSliderSpinner;
        t.label = spinner->label();
        t.editor = spinner;
        t.flags = kLinkKeepTexts | (disableOnly ? kLinkDisableOnly : 0);
        m_widgets->links.append(links.addLinkFromTemplate(t, property));
    };
    // This option comes from the renderer's list, while the remaining four come from the
    // post-processing list. A name looked up in the wrong list would be reported as missing.
    bindAction(p.opacity, renderer("enable_clip_opacity_maps"));
    bindAction(p.autoExposure, post("auto_exposure"));
    bindSlider(p.exposureBias, post("exposure"), true);
    // Unlike the exposure and denoiser sliders, this one is bound without kLinkDisableOnly.
    bindSlider(p.exposureClamp, post("auto_exposure_clamp"), false);
    bindSlider(p.denoiserAmount, post("denoiser_duration"), true);
}

// The two widgets are handled independently, and either may be null. An option is looked up only
// when its widget exists, so an absent widget does not put a name on the missing list.
void RenderSettingsPanel::bindCameraMotionBlur(const CameraOptionWidgets& camera) {
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource post{m_core->postOptionList()};
    if (camera.motionBlur) {
        PropertyUILink t;
        t.kind = kLinkCheckBox;
        t.editor = camera.motionBlur;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        if (nebx::Property* p = post("motion_blur_on"))
            m_widgets->links.append(links.addLinkFromTemplate(t, p));
    }
    if (camera.exposureTime) {
        PropertyUILink t;
        t.kind = kLinkDoubleSpinBox;
        t.label = camera.exposureTimeLabel;
        t.editor = camera.exposureTime;
        t.flags = kLinkKeepTexts | kLinkDisableOnly;
        if (nebx::Property* p = post("motion_blur_exposure_time"))
            m_widgets->links.append(links.addLinkFromTemplate(t, p));
    }
}

// Builds both pages from their tables with one row builder, so the links of both end up in the
// same list. The support level decides what follows the reservoir switch: at 2 extra option rows,
// below that a note that shows while the switch is on.
void RenderSettingsPanel::buildRenderSettingsTab(int reservoirLevel) {
    SideTabs& w = *m_window.panels().sideTabs;
    for (QWidget* tab : {w.cameraTab(), w.colorTab(), w.renderTab(), w.environmentTab(), w.lightsTab(),
                         w.objectsTab(), w.materialsTab(), w.statesTab()})
        fitOptionRows(tab);
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_widgets->links, &m_window);
    // Where the reservoir rows are not offered their own note says so, in place of the general
    // note of an option without a pass.
    if (reservoirLevel < 2) rows.setNotedElsewhere("use_rtxdi");
    const QString unsupported = trw("[Reservoir REsampling not supported on multiple GPUs]");

    // A page's sections row by row; after the reservoir switch's row, what the page adds for it.
    const auto fillPage = [&](QGridLayout* grid, PropertyLayoutContext& page,
                              const std::vector<SectionSpec>& sections, const auto& afterReservoirRow) {
        // The page context counts sections and a fresh context counts the rows inside each
        // section's own grid, so the two row numbers do not affect each other.
        for (const SectionSpec& s : sections) {
            QGridLayout* content = links.addSection(page, trw(s.title), s.expanded, QIcon());
            PropertyLayoutContext c(content);
            for (const RowSpec& row : s.rows) {
                PropertyUILink* link = rows.add(c, row);
                // Compared as text, not by pointer. The context is passed by reference because the
                // callback adds rows to the same grid, and the section's next row must start below
                // them. The link can be null if the option is not registered.
                if (row.option && QByteArray(row.option) == "use_rtxdi") afterReservoirRow(content, c, link);
            }
        }
        endPage(grid, page.row);
    };

    // The first page, "Advanced".
    {
        QGridLayout* grid = w.renderTab()->firstPageLayout();
        PropertyLayoutContext page(grid);
        // This page's grid may already hold widgets, so the sections start below them. With a row
        // count of 3 and page.row no larger than that, the first section goes to row 4.
        page.row = std::max(page.row, grid->rowCount()) + 1;
        fillPage(grid, page, advancedSections(),
                 [&](QGridLayout* content, PropertyLayoutContext& c, PropertyUILink* link) {
                     if (reservoirLevel >= 2) {
                         rows.add(c, {"rtxdi_resampling_mode", kAuto, true});
                         rows.add(c, {"rtxdi_regir_on", kWide, true});
                         rows.add(c, {"rtxdi_num_spatial_samples", kAuto, true});
                     } else {
                         // Kept by page, index 0 for "Advanced" and 1 for "Basic", because each
                         // page has its own check box and its own note.
                         m_widgets->reservoirNotes[0] = followingNote(content, c.row++, unsupported, link);
                     }
                 });
    }

    // The second page, "Basic".
    {
        QGridLayout* grid = w.renderTab()->addPage();
        PropertyLayoutContext page(grid);
        fillPage(grid, page, basicSections(),
                 [&](QGridLayout* content, PropertyLayoutContext& c, PropertyUILink* link) {
                     if (reservoirLevel >= 2) {
                         rows.add(c, {"rtxdi_resampling_mode", kAuto, true});
                     } else if (reservoirLevel == 1) {
                         m_widgets->reservoirNotes[1] = followingNote(content, c.row++, unsupported, link);
                     } else {
                         // This disables the property, not just this page's row, so it concerns
                         // the switch on the "Advanced" page as well.
                         if (nebx::Property* rtxdi = options("use_rtxdi")) rtxdi->setEnabled(false);
                         m_widgets->reservoirNotes[1] =
                             followingNote(content, c.row++, trw("[Reservoir sampling not supported]"), link);
                     }
                 });
    }

    // The tab opens on "Basic"; "Advanced" shows the first page.
    w.renderTab()->setCurrentPage(1);
    // The radio button is optional; without it the tab stays on the page chosen above.
    if (w.renderModeAdvanced()) {
        // The lambda copies the tab pointer, since the local reference ends with this function.
        // One button is enough, because its toggled signal fires on both changes: true selects
        // page 0, false page 1.
        connect(w.renderModeAdvanced(), &QRadioButton::toggled, this,
                [tab = w.renderTab()](bool advanced) { tab->setCurrentPage(advanced ? 0 : 1); });
        // A button that was checked before the connection was made sends no signal, so its state
        // is applied once by hand.
        if (w.renderModeAdvanced()->isChecked()) w.renderTab()->setCurrentPage(0);
    }
}

// Each group is a box linked to its own on/off option, with that group's options as rows inside.
// All names are looked up in the post-processing list. Colour balance is built separately, because
// its twelve rows share the space of three.
void RenderSettingsPanel::buildColorCorrectionsTab() {
    SideTabs& w = *m_window.panels().sideTabs.get();
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->postOptionList()};
    RowBuilder rows(links, options, m_widgets->links, &m_window);
    QGridLayout* grid = w.colorTab()->firstPageLayout();
    m_widgets->colorPage = grid->parentWidget();
    PropertyLayoutContext page(grid);

    // Group order is screen order. The empty list for "color_balance_on" is deliberate: its rows
    // come from the balance array further down.
    const struct {
        const char* group;
        std::vector<const char*> rows;
    } groups[] = {
        {"apply_exposure", {"exposure", "hilight_burn", "contrast"}},
        {"apply_filmic",
         {"filmic_type", "filmic_gamma", "hable_shoulder_strength", "hable_linear_strength",
          "hable_linear_angle", "hable_toe_strength", "hable_white_point"}},
        {"apply_lut", {"lut_amount", "lut_path", "lut_path_error", "lut_colorspace"}},
        {"bloom_on", {"bloom_intensity", "bloom_threshold", "bloom_iterations"}},
        {"hsl_correction_on", {"hsl_correction_H", "hsl_correction_S", "hsl_correction_L"}},
        {"color_balance_on", {}},
        {"chromatic_on", {"chromatic_value"}},
    };
    for (const auto& g : groups) {
        QGridLayout* inner = links.addGroupBoxLink(page, options(g.group));
        // Without the group's option there is no box, so its rows are left out too and are not
        // looked up.
        if (!inner) continue;
        if (auto* box = qobject_cast<QGroupBox*>(inner->parentWidget()))
            box->setObjectName(QLatin1String(g.group));
        PropertyLayoutContext c(inner);
        if (QByteArray(g.group) != "color_balance_on") {
            for (const char* option : g.rows) rows.add(c, {option});
            continue;
        }
        // Colour balance: the range switch, then the twelve rows, disabled while hidden by the
        // renderer's rule instead of vanishing.
        auto* rangeSwitch = new QWidget();
        QHBoxLayout* row = radioSwitchRow(rangeSwitch);
        const struct {
            const char* text;
            int stretch, range;
        } buttons[4] = {{"All", 8, 0}, {"Highlights", 16, 1}, {"Midtones", 15, 2}, {"Shadows", 15, 3}};
        // The position in the array equals the range number, 0 for All to 3 for Shadows, so
        // colorBalanceRanges can be indexed by range. The stretch values only share out the width.
        for (int i = 0; i < 4; ++i) {
            auto* button = new QRadioButton(trw(buttons[i].text), rangeSwitch);
            row->addWidget(button, buttons[i].stretch);
            m_widgets->colorBalanceRanges[i] = button;
            const int range = buttons[i].range;
            // Changing the range toggles two buttons, the old one off and the new one on; only the
            // one turned on acts, so the rows are switched once. The range is captured by value
            // because the loop variable is gone by then.
            connect(button, &QRadioButton::toggled, this, [this, range](bool on) {
                if (on) showColorBalanceRange(true, range);
            });
        }
        inner->addWidget(rangeSwitch, c.row++, 0, 1, 2);
        m_widgets->colorBalanceSwitch = rangeSwitch;
        // Set on the context before the rows are made, so that it applies to the twelve that
        // follow.
        c.flags |= kLinkDisableOnly;
        // The order must match colorBalanceRowsOfRange(), which picks rows by index: 3 to 5 have
        // to be the midtones, 9 to 11 the "all" values.
        static const char* const balance[12] = {
            "color_balance_shadows_r",    "color_balance_shadows_g",    "color_balance_shadows_b",
            "color_balance_midtones_r",   "color_balance_midtones_g",   "color_balance_midtones_b",
            "color_balance_highlights_r", "color_balance_highlights_g", "color_balance_highlights_b",
            "color_balance_all_r",        "color_balance_all_g",        "color_balance_all_b"};
        for (int i = 0; i < 12; ++i) {
            PropertyUILink* link = rows.add(c, {balance[i]});
            // A missing option leaves its slot unfilled instead of moving the later ones up, so
            // the row indices stay right.
            if (!link) continue;
            m_widgets->colorBalanceLabels[i] = link->label;
            m_widgets->colorBalanceEditors[i] = qobject_cast<QWidget*>(link->editor);
        }
        // Checking the button fires the handler above, which shows the rows for range 0. This
        // therefore has to come after the labels and editors are stored, and before the hiding and
        // disabling below, which would otherwise be undone. The last call then sets the real state
        // from the option.
        m_widgets->colorBalanceRanges[0]->setChecked(true);
        m_widgets->colorBalanceSwitch->hide();
        for (const char* name : balance)
            if (nebx::Property* p = options(name)) p->setEnabled(false);
        showColorBalanceRange(options("color_balance_on") && options("color_balance_on")->getBool(), -1);
    }
    endPage(grid, page.row);
}

// Besides the rows, this records what later steps need: the section buttons, the environment
// mode's combo box and the grids of the first two sections. The sun's table is empty, so its
// section starts without rows.
void RenderSettingsPanel::buildEnvironmentTab() {
    SideTabs& w = *m_window.panels().sideTabs.get();
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_widgets->links, &m_window);
    QGridLayout* grid = w.environmentTab()->firstPageLayout();
    PropertyLayoutContext page(grid);
    int section = 0;
    for (const SectionSpec& s : environmentSections()) {
        QToolButton* button = nullptr;
        QGridLayout* content = links.addSection(page, trw(s.title), s.expanded, QIcon(), &button);
        m_widgets->environmentSections[section] = button;
        PropertyLayoutContext c(content);
        for (const RowSpec& row : s.rows) {
            // The mode's editor is remembered for updateEnvironmentChoices(). If it is not a
            // TamiroComboBox the cast gives null, and that method then does nothing.
            PropertyUILink* link = rows.add(c, row);
            if (link && row.option && QByteArray(row.option) == "env_use_texture")
                m_widgets->environmentMode = dynamic_cast<TamiroComboBox*>(link->editor);
        }
        // Chosen by position in environmentSections(), not by title.
        if (section == 0) m_widgets->skyLayout = content;
        if (section == 1) m_widgets->sunLayout = content;
        ++section;
    }
    endPage(grid, page.row);
}

// Does nothing when the Materials tab has no layout or the override option is not registered. The
// box is linked to the override switch, and the object name repeats the option's name so that it
// can be found.
void RenderSettingsPanel::buildMaterialOptions() {
    SideTabs& w = *m_window.panels().sideTabs.get();
    if (!w.materialLayout()) return;
    PropertyUILinksManager& links = m_app->propertyLinks();
    OptionSource options{m_core->rendererOptionList()};
    RowBuilder rows(links, options, m_widgets->links, &m_window);
    PropertyLayoutContext outer(w.materialLayout());
    QGridLayout* inner = links.addGroupBoxLink(outer, options("enable_material_override"));
    if (!inner) return;
    if (QWidget* box = inner->parentWidget()) box->setObjectName(QStringLiteral("enable_material_override"));
    PropertyLayoutContext c(inner);
    rows.addRows(c, {{"mtl_override_color"},
                     {"mtl_override_use_refl", kPair, false, "mtl_override_use_refr"},
                     {"mtl_override_use_bump", kPair, false, "mtl_override_use_opacity"},
                     {"mtl_override_use_self_illum"}});
}

// Can be called after any scene change: it adds or removes the entry only when its presence
// differs from what the scene needs. Without a scene there is no sun, so the entry goes.
void RenderSettingsPanel::updateEnvironmentChoices() {
    TamiroComboBox* box = m_widgets->environmentMode;
    if (!box) return;
    bool sun = false;
    if (nebx::Scene* s = scene()) {
        TsUtils::Table<nebx::LightEx*> lights{100};
        s->collectLights(lights);
        // Once a sun is found the remaining lights are no longer tested, and further suns change
        // nothing.
        for (nebx::LightEx* light : lights) sun = sun || isSunLight(light);
    }
    // Searched by the entry's data, which is the option's value 2, so neither its position nor the
    // translated text matters. The result is -1 when the entry is absent.
    const int at = box->findData(2);
    if (sun && at < 0) {
        box->addItem(trw("Physical sky"), 2);
        nebx::Property* mode = m_core->rendererOptionList()->findProperty("env_use_texture");
        const int added = box->findData(2);
        // The option may already be 2 while the box had no entry for it, for example when a sun
        // was removed and another added. The box is then moved to the new entry to match.
        if (mode && mode->getInt() == 2 && box->currentIndex() != added) {
            // Signals are blocked because the option already has this value; the selection only
            // catches up with it and must not count as a user's choice.
            const QSignalBlocker block(box);
            box->setCurrentIndex(added);
        }
    } else if (!sun && at >= 0) {
        // Removing the selected entry makes the box select another one. Blocking its signals keeps
        // that change from being written to the option, which therefore stays at 2 and is picked
        // up again when the entry returns.
        const QSignalBlocker block(box);
        box->removeItem(at);
    }
}

// Clearing the list pointer afterwards makes a second call do nothing. The group pointer itself is
// left as it is, so the list pointer is the one that tells whether the rows are still attached.
void RenderSettingsPanel::detachSkyRows() {
    if (m_widgets->skyGroup && m_widgets->skyGroupList && m_app) {
        m_app->propertyLinks().detachList(m_widgets->skyGroupList, m_widgets->skyGroup);
        m_widgets->skyGroupList = nullptr;
    }
}

}  // namespace kestrix
