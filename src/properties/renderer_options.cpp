/*
 * Builds the renderer's table of option rows at compile time and connects it to the generic
 * option-table code. Registration, the defaults and the per-frame apply all work from that one
 * table. To apply it, a function collects pointers to the destination blocks in an OptionRecords
 * and passes that to applyOptionTable, with either the object's property array for current values
 * or null for the rows' defaults. The group name leads from a property back to the RendererOptions
 * object that owns it.
 */
#include "src/properties/renderer_options.h"

#include <cstddef>
#include <cstring>

#include "Data/records/frame_params.h"
#include "src/properties/option_rules.h"
#include "src/properties/option_table.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"

namespace nebx {

namespace {

// The item lists and file dialogs the rows refer to.
// clang-format off
constexpr OptionItem kEnableReflCausticsItems[] = {{0, "Off"}, {1, "Quick"}, {2, "Full"}};
// 2, the sky, is no item: a loaded sky sets it, and files keep it (the row takes any integer).
constexpr OptionItem kEnvUseTextureItems[] = {{0, "Solid color"}, {1, "Texture"}};
constexpr OptionItem kScatterFogTexModeItems[] = {{0, "Off"}, {1, "Built-in smoke density"}, {2, "From Zelk scene"}};
// An older file's 1 reads too (the row takes any integer): the frame fix-ups make it 2.
constexpr OptionItem kLightRectSamplingStrategyItems[] = {{0, "Area"}, {2, "Reprojection"}};
constexpr OptionItem kRtxdiResamplingModeItems[] = {{0, "Off"}, {1, "First pass"}, {2, "Always"}};
constexpr OptionItem kRtxdiBiasCorrectionModeItems[] = {{0, "None"}, {1, "Basic"}, {2, "Ray Traced"}};
constexpr OptionItem kMisModeItems[] = {{0, "On"}, {1, "Direct only"}, {2, "Indirect only"}};
constexpr OptionItem kBgModeItems[] = {{0, "Same as environment"}, {1, "Solid color"}, {2, "Image"}};
constexpr OptionItem kBgMappingItems[] = {{0, "Spherical"}, {1, "Screen"}};
constexpr OptionItem kBgFitItems[] = {{0, "Inside"}, {1, "Outside"}, {2, "Stretch"}};
constexpr OptionItem kDebugModeItems[] = {{0, "Off"}, {1, "Draw MC Samples"}, {2, "Draw env imp map"}};
// Items 2 and 11 are placeholders that keep the values running from 0 to 16 without a gap, so an
// item's position equals its value here. In kLightRectSamplingStrategyItems it does not: the
// second item has the value 2.
constexpr OptionItem kRtxdiDebugOptionsItems[] = {
    {0, "None"},          {1, "Light Index"},         {2, "[empty]"},              {3, "Coefficient M"},
    {4, "Visibility"},    {5, "Prev Visibility"},     {6, "Old M"},                {7, "Current M"},
    {8, "Weight sum"},    {9, "Target PDF"},          {10, "Reservoir Age"},       {11, "[empty]"},
    {12, "Pixel Coords"}, {13, "Curr Reservoir data"}, {14, "Prev Reservoir data"}, {15, "Local Light PDF"},
    {16, "Local Light PDF Mip 1"}};

constexpr const char* kEnvImageFilters[] = {"*.exr", "*.hdr"};
constexpr const char* kBgImageFilters[] = {"*.exr", "*.hdr", "*.png", "*.jpg", "*.jpeg"};
constexpr char kImageDialogFilter[] = "Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)";
// The number after the filter array is its length, 2 here and 5 for the background below. It is
// written by hand, so change it together with the array.
constexpr OptionFileDialog kEnvImagePathFile = {kEnvImageFilters, 2, "Load environment", "Open environment image",
                                                kImageDialogFilter, "<no file>", false};
constexpr OptionFileDialog kBgImagePathFile = {kBgImageFilters, 5, "Load background", "Open background image",
                                               kImageDialogFilter, "<no file>", false};
// clang-format on

#define NEBX_OPTION_ROWS kRendererRows
#define NEBX_OPTION_ROWS_FILE "src/properties/renderer_options_table.inc"
#include "src/properties/option_rows.inc"

// The header counts the rows by expanding the same .inc file. That count sizes the table and the
// property array, so a mismatch with the real array must stop the build.
static_assert(sizeof(kRendererRows) / sizeof(kRendererRows[0]) == kRendererOptionCount);

// Words of block B no option feeds that apply clears all the same, so that the block's
// bytes do not depend on what they held before.
constexpr size_t kClearedWords[] = {offsetof(FrameConstants, reserved60),
                                    offsetof(FrameConstants, reserved548)};

// At 0.01 meters per scene unit, a fog distance of 5 m becomes 5 / 0.01 = 500 units.
constexpr float kDefaultMetersScale = 0.01f;

}  // namespace

OptionTable rendererOptionTable() { return {kRendererRows, kRendererOptionCount}; }

// Null has two meanings: no row has this name, or the row exists and lacks nothing.
const char* rendererOptionWithoutPass(const char* name) {
    const int32_t row = optionRow(rendererOptionTable(), name);
    return row < 0 ? nullptr : kRendererRows[row].withoutPass;
}

void registerRendererOptions(PropertyDescriptionsManager& manager) {
    registerOptionTable(manager, kRendererOptionsGroup, rendererOptionTable());
}

// Sets only the Frame record, with null in place of the property array. Unlike apply, it leaves
// the kClearedWords as they are.
void applyRendererOptionDefaults(FrameConstants& frame) {
    OptionRecords records;
    records.set(OptionRecord::Frame, &frame);
    applyOptionTable(rendererOptionTable(), nullptr, records, kDefaultMetersScale);
}

void applyRendererOptionDefaults(ExposureBlock* exposure, AmbientOcclusionBlock* ao) {
    OptionRecords records;
    records.set(OptionRecord::Exposure, exposure);
    records.set(OptionRecord::AmbientOcclusion, ao);
    applyOptionTable(rendererOptionTable(), nullptr, records, kDefaultMetersScale);
}

RendererOptions::RendererOptions(PropertyDescriptionsManager& manager)
    : OptionsObject(manager, kRendererOptionsGroup, rendererOptionTable(), this) {
    metersScale = kDefaultMetersScale;
}

// The cast relies on the constructor having passed its own this under the same group name. A null
// result stays null through the cast.
RendererOptions* RendererOptions::fromProperty(const Property& property) {
    return static_cast<RendererOptions*>(optionsObjectOf(property, kRendererOptionsGroup));
}

void RendererOptions::apply(FrameConstants& frame, ExposureBlock& exposure, AmbientOcclusionBlock& ao,
                            DebugBlock& debug, ResamplingParams& resampling) const {
    OptionRecords records;
    records.set(OptionRecord::Frame, &frame);
    records.set(OptionRecord::Exposure, &exposure);
    records.set(OptionRecord::AmbientOcclusion, &ao);
    records.set(OptionRecord::Debug, &debug);
    records.set(OptionRecord::Resampling, &resampling);
    applyOptionTable(rendererOptionTable(), m_bySlot, records, metersScale);
    for (size_t offset : kClearedWords) {
        const int32_t zero = 0;
        // The offsets count bytes, hence the char pointer; each pass zeroes the four bytes of one
        // reserved word.
        std::memcpy(reinterpret_cast<char*>(&frame) + offset, &zero, sizeof zero);
    }
}

}  // namespace nebx
