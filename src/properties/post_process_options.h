// PostProcessOptions: the settings of exposure, tone mapping, colour corrections,
// denoising, anti-aliasing, bloom, motion blur, HDR output and the debug texture view,
// one row each in post_process_options_table.inc, registered once under the group
// "PostProcessOptions" and applied on every change.
#pragma once

#include <cstdint>

#include "src/properties/options_object.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;
struct ExposureBlock;
struct OptionTable;
struct PostProcessParams;

// One per row.
constexpr int32_t kPostProcessOptionCount = 0
#define NEBX_OPTION(...) +1
#include "src/properties/post_process_options_table.inc"
#undef NEBX_OPTION
    ;
constexpr char kPostProcessOptionsGroup[] = "PostProcessOptions";

// Registers the descriptions in their fixed order; does nothing when the manager
// already holds the group.
void registerPostProcessOptions(PropertyDescriptionsManager& manager);

// The rows, in registration order.
OptionTable postProcessOptionTable();

// The exposure fields the rows write, as their defaults give them.
void applyPostProcessOptionDefaults(ExposureBlock& exposure);

class PostProcessOptions : public OptionsObject<kPostProcessOptionCount> {
public:
    // Registers the group when needed and creates one property per option at its default.
    explicit PostProcessOptions(PropertyDescriptionsManager& manager);

    // The options object a property of this group belongs to, or null.
    static PostProcessOptions* fromProperty(const Property& property);

    // Rewrites the whole parameter record's option fields and the exposure block's six
    // post-process fields.
    void apply(PostProcessParams& params, ExposureBlock& exposure) const;

    // One name per row for the code that reads an option (o->bloom_on), aliasing its
    // slot: the properties are created into the slot array, in slot order, whatever order
    // the rows are listed in.
#define NEBX_OPTION(id, slot, ...) Property*& id = m_bySlot[slot - 1];
#include "src/properties/post_process_options_table.inc"
#undef NEBX_OPTION
};

}  // namespace nebx
