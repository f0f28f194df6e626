/*
 * Puts one table of post-process option rows to three uses: registering their descriptions under
 * the group, creating one property per row, and writing option values into the parameter and
 * exposure records. The rows come from a list expanded through macros here and again in the
 * header, where it yields the count and the named slot aliases. Each function below passes the
 * same table on, so a change to the row list reaches all of them.
 */
#include "src/properties/post_process_options.h"

#include <cstddef>

#include "Data/records/frame_params.h"
#include "src/properties/option_rules.h"
#include "src/properties/option_table.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"

namespace nebx {

namespace {

// The item lists and file dialogs the rows refer to.
// clang-format off
constexpr OptionItem kFilmicTypeItems[] = {{1, "Hable"}, {2, "AMPAS"}};
constexpr OptionItem kLutColorspaceItems[] = {{0, "Linear"}, {1, "sRGB"}, {2, "Zelk Log."}};
constexpr OptionItem kDebugTextureItems[] = {
    {0, "DBG_TEX_NONE"},
    {1, "DBG_TEX_RGB_CURR_COLOR"},
    {2, "DBG_TEX_RGB_COLOR_HIST"},
    {3, "DBG_TEX_RGB_HIST_COUNT"},
    {4, "DBG_TEX_RGB_COL_FILTERED"},
    {5, "DBG_TEX_RGB_VARIANCE"},
    {6, "DBG_TEX_RGB_NORMAL"},
    {7, "DBG_TEX_RGB_DEPTH"},
    {8, "DBG_TEX_RGB_ID"},
    {9, "DBG_TEX_RGB_CHECKER"},
    {10, "DBG_TEX_RGB_VELOCITY"},
    {11, "DBG_TEX_CHECKER_CURR_COLOR"},
    {12, "DBG_TEX_CHECKER_COLOR_HIST"},
    {13, "DBG_TEX_CHECKER_HIST_COUNT"},
    {14, "DBG_TEX_CHECKER_COL_FILTD"},
    {15, "DBG_TEX_CHECKER_VARIANCE"},
    {16, "DBG_TEX_CHECKER_NORMAL"},
    {17, "DBG_TEX_CHECKER_DEPTH"},
    {18, "DBG_TEX_CHECKER_ID"},
    {19, "DBG_TEX_CHECKER_CHECKER"},
    {20, "DBG_TEX_CHECKER_VELOCITY"},
    {21, "DBG_TEX_ALBEDO"},
    {22, "DBG_TEX_ADDITIONAL"},
    {23, "DBG_TEX_ALPHA"},
    {24, "DBG_TEX_NOISE_LEVEL"},
    {25, "DBG_TEX_RGB_WORLD_POS"},
    {26, "DBG_TEX_MTL_VARS"},
};

constexpr const char* kLutFilters[] = {"*.cube", "*.3DL", "*.look"};
// The 3 is the length of kLutFilters, written by hand: adding a pattern means raising it and
// extending the description text too.
constexpr OptionFileDialog kLutPathFile = {kLutFilters, 3, "Load LUT file", "Open LUT file",
                                           "Look up tables (*.cube *.3dl *.look)", "<no LUT file>", true};
// clang-format on

#define NEBX_OPTION_ROWS kPostProcessRows
// The rows refer to the item lists and file dialog by name, so this inclusion has to follow them.
#define NEBX_OPTION_ROWS_FILE "src/properties/post_process_options_table.inc"
#include "src/properties/option_rows.inc"

// The header's count adds 1 per row, so two rows give 0 +1 +1 = 2. It also sizes the slot array,
// hence the check against the array built here.
static_assert(sizeof(kPostProcessRows) / sizeof(kPostProcessRows[0]) == kPostProcessOptionCount);

}  // namespace

OptionTable postProcessOptionTable() { return {kPostProcessRows, kPostProcessOptionCount}; }

void registerPostProcessOptions(PropertyDescriptionsManager& manager) {
    registerOptionTable(manager, kPostProcessOptionsGroup, postProcessOptionTable());
}

void applyPostProcessOptionDefaults(ExposureBlock& exposure) {
    OptionRecords records;
    records.set(OptionRecord::Exposure, &exposure);
    // With null for the slot array, values come from the rows' defaults, so no options object is
    // needed.
    applyOptionTable(postProcessOptionTable(), nullptr, records, 1.0f);
}

PostProcessOptions::PostProcessOptions(PropertyDescriptionsManager& manager)
    : OptionsObject(manager, kPostProcessOptionsGroup, postProcessOptionTable(), this) {}

PostProcessOptions* PostProcessOptions::fromProperty(const Property& property) {
    // The cast from void* relies on the constructor having passed its own this under the same
    // group; a null result stays null.
    return static_cast<PostProcessOptions*>(optionsObjectOf(property, kPostProcessOptionsGroup));
}

void PostProcessOptions::apply(PostProcessParams& params, ExposureBlock& exposure) const {
    OptionRecords records;
    records.set(OptionRecord::PostProcess, &params);
    records.set(OptionRecord::Exposure, &exposure);
    // No distances among these options: the meters scale is unused.
    applyOptionTable(postProcessOptionTable(), m_bySlot, records, 1.0f);
}

}  // namespace nebx
