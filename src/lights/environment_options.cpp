/*
 * Copies a decided environment record into the renderer's option properties, one value at a time
 * through a helper that tolerates absent options; background colour and cloud settings are written
 * only under conditions, so otherwise those options keep their earlier values.
 */
#include "src/lights/environment_options.h"

#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/scene/scene_environment.h"

namespace nebx {

namespace {

// A null option is skipped, so the remaining options are still written.
void setOption(Property* option, const Variant& value) {
    if (option) option->setValue(value);
}

}  // namespace

void applyEnvironmentOptions(const SceneEnvironment& env, bool hasSun, RendererOptions& o) {
    // Returning here leaves even the sun option as it was, whatever hasSun says.
    if (!env.imported) return;
    setOption(o.env_has_sun, Variant(hasSun));
    setOption(o.env_use_texture, Variant(env.mode));
    setOption(o.env_image_path, Variant(env.imagePath));
    setOption(o.env_color, Variant::color(env.color[0], env.color[1], env.color[2]));
    setOption(o.env_intensity, Variant(env.intensity));
    setOption(o.env_clamp_tex_to_one, Variant(env.clampToOne != 0));
    setOption(o.env_tex_rotation, Variant(env.rotation));
    setOption(o.env_tex_flip_hor, Variant(env.flipHorizontal != 0));
    // Every decided environment says what the camera sees, so that a file's own background does
    // not stay for the next file.
    setOption(o.bg_mode, Variant(int32_t(env.backgroundMode)));
    if (env.backgroundMode == 1) {
        setOption(o.bg_color,
                  Variant::color(env.backgroundColor[0], env.backgroundColor[1], env.backgroundColor[2]));
        setOption(o.bg_intensity, Variant(env.backgroundIntensity));
    }
    // The order must match the indices of env.clouds, since present, values and this array share
    // one index.
    Property* const clouds[kCloudSettingCount] = {
        o.env_cloud_enable,        o.env_cloud_shadow_enable, o.env_cloud_density,  o.env_cloud_variety,
        o.env_cloud_cirrus_amount, o.env_cloud_offset_x,      o.env_cloud_offset_y, o.env_cloud_start,
        o.env_cloud_range,         o.env_cloud_phase_x,       o.env_cloud_phase_y};
    for (int32_t i = 0; i < kCloudSettingCount; ++i) {
        if (!env.clouds.present[i]) continue;
        const float v = env.clouds.values[i];
        // Settings up to kCloudShadowEnable are switches: a stored 0.5 becomes true there, but
        // stays 0.5 for later entries.
        setOption(clouds[i], i <= kCloudShadowEnable ? Variant(v != 0.0f) : Variant(v));
    }
}

}  // namespace nebx
