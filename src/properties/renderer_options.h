// RendererOptions: the path tracer's user settings, one row each in
// renderer_options_table.inc, registered once under the group "RendererOptions" and applied
// to the frame-parameter blocks once per frame.
#pragma once

#include <cstdint>

#include "src/properties/options_object.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;
struct AmbientOcclusionBlock;
struct DebugBlock;
struct ExposureBlock;
struct FrameConstants;
struct OptionTable;
struct ResamplingParams;

// One per row of the table.
constexpr int32_t kRendererOptionCount = 0
#define NEBX_OPTION(...) +1
#include "src/properties/renderer_options_table.inc"
#undef NEBX_OPTION
    ;
constexpr char kRendererOptionsGroup[] = "RendererOptions";

// Registers the descriptions in their fixed order; does nothing when the manager
// already holds the group.
void registerRendererOptions(PropertyDescriptionsManager& manager);

// The rows, in registration order.
OptionTable rendererOptionTable();

// What this build lacks to act on the named option (its row's withoutPass), or null.
const char* rendererOptionWithoutPass(const char* name);

// The option fields of the blocks as the rows' defaults give them (at the default meters
// scale): block B, and the exposure and ambient-occlusion fields the rows write (a null
// block is left out).
void applyRendererOptionDefaults(FrameConstants& frame);
void applyRendererOptionDefaults(ExposureBlock* exposure, AmbientOcclusionBlock* ao);

class RendererOptions : public OptionsObject<kRendererOptionCount> {
public:
    // Registers the group when needed and creates one property per option at its default.
    explicit RendererOptions(PropertyDescriptionsManager& manager);

    // The options object a property of this group belongs to, or null.
    static RendererOptions* fromProperty(const Property& property);

    // Writes the options' current values into the blocks' option fields.
    void apply(FrameConstants& frame, ExposureBlock& exposure, AmbientOcclusionBlock& ao, DebugBlock& debug,
               ResamplingParams& resampling) const;

    // One name per row for the code that reads an option (o->num_gi_bounces), aliasing its
    // slot: the properties are created into the slot array, in slot order, whatever order
    // the rows are listed in.
#define NEBX_OPTION(id, slot, ...) Property*& id = m_bySlot[slot - 1];
#include "src/properties/renderer_options_table.inc"
#undef NEBX_OPTION
    // Meters per scene unit of the loaded scene; fog distances in meters are divided by it.
    float metersScale = 0.01f;
};

}  // namespace nebx
