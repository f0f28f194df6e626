#include "src/lights/environment_import.h"

#include <cmath>
#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/log/log.h"
#include "src/lights/light_import_context.h"
#include "src/lights/light_param_conversion.h"
#include "src/lights/light_util.h"
#include "src/lights/sun_geometry.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/image_sequence.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

using light_util::isType;
using light_util::nameOf;
using light_util::typeOf;
bool has(ZelkPlugin* plugin, const char* name) { return findPluginParamIndex(plugin, name) >= 0; }
using light_util::paramColor;
using light_util::paramFloat;
using light_util::paramInt;
ZelkPlugin* connected(ZelkPlugin* plugin, const char* name, const char** output = nullptr) {
    return getPluginParamPluginByName(plugin, name, output);
}

using light_util::set;

bool isIdentity(const TsUtils::Matrix& m) { return m == TsUtils::Matrix::identity(); }

// The transform parameter, read relative to the mirror in x when the load mirrors.
Transform readTransform(ZelkPlugin* plugin, bool mirrorX) {
    Transform t = getPluginParamTransform(plugin, findPluginParamIndex(plugin, "transform"));
    if (mirrorX) {
        for (TsUtils::Vector& c : t.m.col) c.x = -c.x;
        t.offs.x = -t.offs.x;
    }
    return t;
}

// The environment's source as the chain of its textures leaves it.
struct EnvironmentSource {
    TsUtils::Color colour;
    float multiplier = 1.0f;
    ZelkPlugin* texture = nullptr;
    const char* output = nullptr;  // of the texture, null for its default
};

void warnUnsupported(ZelkPlugin* texture) {
    logWarning(
        "Unsupported texture with type '%s' used as an environment texture! Only bitmaps (TexBitmap) and "
        "Zelk Sky (TexSky) are supported !",
        typeOf(texture));
}

// A colour operation's first colour times its constant multiplier is what the environment
// shows of it, as its node gives that output; any other output, or a mapped multiplier, is
// named in a warning rather than dropped unseen.
void takeFirstColour(EnvironmentSource& s, ZelkPlugin* operation) {
    const char* out = s.output && *s.output ? s.output : nullptr;
    const bool first = !out || std::strcmp(out, "result_a") == 0;
    if (!first)
        logWarning(
            "Environment texture '%s' (TexAColorOp) gives its output '%s', which the environment does not "
            "compute: it shows the operation's first colour instead.",
            nameOf(operation), out);
    else if (connected(operation, "mult_a"))
        logWarning(
            "Environment texture '%s' (TexAColorOp) scales its first colour by a map, which the environment "
            "does not apply: it shows the first colour unscaled.",
            nameOf(operation));
    else
        s.multiplier *= paramFloat(operation, "mult_a");
}

// Follows the texture through the wrappers the environment understands to a bitmap or the
// sky; anything else, and a chain that comes back to a texture it passed, ends without one.
void followTextureChain(EnvironmentSource& s, PhysicalSkyColorCorrection& correction) {
    TsUtils::PtrHashSet passed{16, 0.8f, 0.25f};
    while (ZelkPlugin* t = s.texture) {
        const char* type = typeOf(t);
        if (std::strcmp(type, "TexBitmap") == 0 || std::strcmp(type, "TexSky") == 0) return;
        if (passed.find(t) != passed.capacity() || passed.count() >= uint32_t(kLightTextureChainLimit)) {
            warnUnsupported(t);
            s.texture = nullptr;
            return;
        }
        passed.insert(t);
        const char* next = nullptr;
        if (std::strcmp(type, "TexAColor") == 0 || std::strcmp(type, "TexAColorOp") == 0) {
            const char* input = std::strcmp(type, "TexAColor") == 0 ? "texture" : "color_a";
            if (std::strcmp(type, "TexAColorOp") == 0) takeFirstColour(s, t);
            if (!connected(t, input)) {
                s.colour = paramColor(t, input);
                s.texture = nullptr;
                return;
            }
            next = input;
        } else if (std::strcmp(type, "ColorCorrection") == 0) {
            const TsUtils::Color tint = paramColor(t, "hue_tint");
            correction.hueTint[0] = tint.r, correction.hueTint[1] = tint.g, correction.hueTint[2] = tint.b;
            correction.tintStrength = paramFloat(t, "tint_strength");
            correction.hueShift = paramFloat(t, "hue_shift");
            correction.saturation = paramFloat(t, "saturation");
            correction.brightness = paramFloat(t, "brightness");
            correction.contrast = paramFloat(t, "contrast");
            next = "texture_map";
        } else if (std::strcmp(type, "TexMaxGamma") == 0) {
            s.multiplier *= paramFloat(t, "multiplier");
            const int32_t space = paramInt(t, "color_space");
            if (space == 2 || (space == 1 && std::fabs(paramFloat(t, "gamma") - 1.0f) > 1e-6f))
                logWarning("Unsupported non-linear gamma for environment/dome texture !");
            next = "input";
        } else if (std::strcmp(type, "TexModoBlendLayersColor") == 0) {
            next = "foreground";
        } else if (std::strcmp(type, "TexModoEnvironmentColor") == 0) {
            const int32_t kind = paramInt(t, "type");
            if (kind == 4) {
                next = "sky_tex";
            } else {
                if (kind == 0 || kind == 3) s.colour = paramColor(t, "zenith_color");
                if (kind == 2) s.colour = paramColor(t, "sky_color");
                if (kind == 1) {
                    const TsUtils::Color a = paramColor(t, "nadir_color"), b = paramColor(t, "zenith_color");
                    s.colour = TsUtils::Color{(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f};
                }
                s.texture = nullptr;
                return;
            }
        } else if (std::strcmp(type, "TexRGBTintMax") == 0) {
            next = "texture";
        } else if (std::strcmp(type, "TexCompMax") == 0) {
            next = "sourceA";
        } else {
            warnUnsupported(t);
            s.texture = nullptr;
            return;
        }
        s.texture = connected(t, next, &s.output);
    }
}

// The bitmap's transfer function as a material's texture slot reads it: its gamma's inverse is
// the power of "Gamma corrected"; a power of 1 is linear.
void readImageTransfer(ZelkPlugin* buffer, int32_t& transfer, float& power) {
    transfer = paramInt(buffer, "color_space");
    const float gamma = paramFloat(buffer, "gamma");
    power = gamma != 0.0f && std::isfinite(gamma) ? 1.0f / gamma : 1.0f;
    if (transfer < 0 || transfer > 3 || (transfer == 1 && std::fabs(power - 1.0f) <= 1e-6f)) transfer = 0;
}

// The source of the chosen dome, else of the settings; false when the settings switch the
// environment's light off (black, and no texture to follow).
bool readSource(ZelkPlugin* dome, ZelkPlugin* settings, EnvironmentSource& s) {
    if (dome) {
        ZelkPlugin* texture =
            paramInt(dome, "use_dome_tex") != 0 ? connected(dome, "dome_tex", &s.output) : nullptr;
        s.texture = texture;
        s.colour = paramColor(dome, texture ? "dome_tex" : "color");
        s.multiplier = paramFloat(dome, "intensity");
        return true;
    }
    if (!settings) return true;
    if (paramInt(settings, "use_gi") == 0) return false;
    if (ZelkPlugin* gi = connected(settings, "gi_tex", &s.output)) {
        s.texture = gi;
        s.colour = paramColor(settings, "gi_tex");
    } else if (ZelkPlugin* bg =
                   paramInt(settings, "use_bg") != 0 ? connected(settings, "bg_tex", &s.output) : nullptr) {
        s.texture = bg;
        s.colour = paramColor(settings, "bg_tex");
    } else {
        s.colour = paramColor(settings, has(settings, "gi_color") ? "gi_color" : "bg_color");
    }
    s.multiplier = paramFloat(settings, has(settings, "gi_tex_mult") ? "gi_tex_mult" : "bg_tex_mult");
    return true;
}

// The largest component above 1 goes into the multiplier.
void normaliseColour(TsUtils::Color& colour, float& multiplier) {
    const float c = std::fmax(colour.r, std::fmax(colour.g, colour.b));
    if (c > 1.0f && std::isfinite(c)) {
        colour = TsUtils::Color{colour.r / c, colour.g / c, colour.b / c};
        multiplier *= c;
    }
}

// What the camera sees of the settings' environment apart from what lights the scene: with
// "use_bg" set and no "bg_tex", the colour "bg_color" (times "bg_tex_mult") when it is not the
// lighting colour. A background texture other than the lighting's is not shown apart: the
// camera sees the lighting's environment, and the user is told.
void readBackground(ZelkPlugin* settings, const EnvironmentSource& lighting, ZelkPlugin* lightingTexture,
                    SceneEnvironment& env) {
    env.backgroundMode = 0;
    if (!settings || paramInt(settings, "use_bg") == 0) return;
    if (ZelkPlugin* bg = connected(settings, "bg_tex")) {
        if (bg != lightingTexture)
            logWarning(
                "The environment's background texture '%s' is not the texture that lights the scene: the "
                "background shows the lighting environment.",
                nameOf(bg));
        return;
    }
    TsUtils::Color colour = paramColor(settings, "bg_color");
    float multiplier = paramFloat(settings, "bg_tex_mult");
    normaliseColour(colour, multiplier);
    const bool sameAsLighting = !lighting.texture && colour.r == lighting.colour.r &&
                                colour.g == lighting.colour.g && colour.b == lighting.colour.b &&
                                multiplier == lighting.multiplier;
    if (sameAsLighting) return;
    env.backgroundMode = 1;
    env.backgroundColor[0] = colour.r, env.backgroundColor[1] = colour.g, env.backgroundColor[2] = colour.b;
    env.backgroundIntensity = multiplier;
}

LightEx* liveLight(Scene& scene, bool (*match)(const LightEx&, const void*), const void* key) {
    for (LightEx* l : scene.lightObjects())
        if (!l->removed && match(*l, key)) return l;
    return nullptr;
}

// The sun of a sky texture: a light of the scene named as the sky's sun (unless the sky
// takes only its direction), else the sky's own sun light, made or reused.
LightEx* skySun(Scene& scene, ZelkPlugin* sky, LightImportContext& context) {
    ZelkPlugin* sun = connected(sky, "sun");
    if (!isType(sun, "SunLight")) sun = nullptr;
    const bool directionOnly = paramInt(sky, "sun_dir_only") != 0;
    if (sun && !directionOnly) {
        const char* name = nameOf(sun);
        if (LightEx* l = liveLight(
                scene, [](const LightEx& l, const void* n) { return l.name == static_cast<const char*>(n); },
                name))
            return l;
    }
    LightEx* light = liveLight(
        scene, [](const LightEx& l, const void*) { return l.skySun != 0; }, nullptr);
    if (light) {
        const int32_t object = light->objectIndex;
        light->reset();
        light->objectIndex = object;
    } else {
        light = scene.lightObjects()[scene.allocLight(true)];
    }
    light->skySun = 1;
    set(*light, kLightType, int32_t(10));
    light->name = nameOf(sky);
    ZelkPlugin* placed = sun && directionOnly ? sun : sky;
    const Transform t = readTransform(placed, context.mirrorX);
    toWorld(t, light->transform);
    const LightAnimBinding& binding = context.animation;
    set(*light, kLightEnabled, false);
    copyLightParam(binding, *light, "color", sky, "filter_color");
    copyLightParam(binding, *light, "intensity", sky, "intensity_multiplier");
    set(*light, kLightUseGlobalLightLevel, false);
    set(*light, kLightShadowBias, 0.001f);
    convertSunParams(scene, *light, sky, binding);
    // The sky's haze and gases are held as a sun light's are, and told the same way.
    holdWithinRange(*light);
    if (sun && directionOnly) {
        const TsUtils::Vector up = getPluginParamVector(sun, findPluginParamIndex(sun, "up_vector"));
        light->upVector[0] = up.x, light->upVector[1] = up.y, light->upVector[2] = up.z;
    }
    SunMatrix m;
    for (int r = 0; r < 3; ++r)
        m.row[r] =
            kxmath::float3{light->transform[3 * r], light->transform[3 * r + 1], light->transform[3 * r + 2]};
    float altitude = 0, azimuth = 0;
    directionToAltitudeAzimuth(m, kxmath::float3(light->upVector), altitude, azimuth);
    set(*light, kLightAltitude, altitude);
    set(*light, kLightAzimuth, azimuth);
    Transform mirror;
    mirror.m.col[0].x = -1;
    binding.link(*light, placed, "transform", kAnimTransform, context.mirrorX ? &mirror : nullptr,
                 new AnimDstLightTransform(*light));
    if (scene.hierarchyMode()) {
        SceneObjectTree& tree = scene.objectTree();
        if (light->objectIndex >= 0 && light->objectIndex < tree.count())
            tree.setWorldTransform(light->objectIndex, light->transform);
        else
            light->objectIndex =
                tree.addObject(light->transform, light->name.c_str(), -1, -1, context.upAxisY ? 0x2 : 0);
        scene.linkLightToObjectTree(*light);
    }
    return light;
}

// The environment rotation of a bitmap's environment mapping, as a fraction of a turn.
float bitmapRotation(ZelkPlugin* bitmapTexture, const float up[3], bool mirrorX, int32_t hostKind,
                     bool& flip) {
    flip = false;
    ZelkPlugin* uvw = connected(bitmapTexture, "uvwgen");
    if (!isType(uvw, "UVWGenEnvironment")) return 0.0f;
    Transform t = getPluginParamTransform(uvw, findPluginParamIndex(uvw, "uvw_transform"));
    if (mirrorX) {
        for (TsUtils::Vector& c : t.m.col) c.x = -c.x;
        t.offs.x = -t.offs.x;
    }
    flip = hostKind == 1 && isIdentity(t.m);
    double s = 0;
    if (isIdentity(t.m) && t.offs.x != 0.0f) {
        s = -double(t.offs.x) * 360.0;
        s = std::fmod(s, 360.0);
        if (s > 180.0) s -= 360.0;
        if (s < -180.0) s += 360.0;
    } else {
        const TsUtils::Matrix m = getPluginParamMatrix(uvw, findPluginParamIndex(uvw, "uvw_matrix"));
        // Element (i, j) of the product of the stored vectors: sum over k of T[i][k] M[k][j].
        const auto e = [](const TsUtils::Matrix& a, int i, int k) { return (&a.col[i].x)[k]; };
        const auto c = [&](int i, int j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += double(e(t.m, i, k)) * e(m, k, j);
            return sum;
        };
        s = std::atan2(up[1] > 0.5f ? c(2, 0) : c(0, 1), c(0, 0)) * 57.29578;
    }
    if (flip)
        s = 180.0 - s;
    else if (s < 0)
        s += 360.0;
    return float(s / 360.0);
}

}  // namespace

void loadEnvironment(Scene& scene, const EnvironmentImportInput& input, LightImportContext& context) {
    // The first enabled dome that gives light; more than one are warned about.
    ZelkPlugin* dome = nullptr;
    int32_t domes = 0;
    for (ZelkPlugin* d : input.domes) {
        const int32_t enabled = findPluginParamIndex(d, "enabled");
        if (enabled < 0 || getPluginParamInt(d, enabled) == 0) continue;
        if (!(paramFloat(d, "intensity") > 0.0f)) continue;
        if (!dome) dome = d;
        ++domes;
    }
    if (domes > 1)
        logWarning("%d enabled dome lights found in the scene. Using '%s' as environment.", domes,
                   nameOf(dome));
    // Without a dome or settings there is nothing to import, unless forced.
    ZelkPlugin* settings = input.settings;
    if (!input.force && !dome && !settings) return;
    // Start from a clean sky correction and no image.
    SceneEnvironment& env = scene.lights().environment();
    env.skyCorrection = PhysicalSkyColorCorrection{};
    EnvironmentSource source;
    int32_t mode = 0;
    float rotation = 0;
    bool flip = false;
    TsUtils::CharString imagePath;
    int32_t transfer = 0;
    float power = 1;
    TsUtils::CharString sequenceFile;
    ImageSequenceParams sequence;
    LightEx* sun = nullptr;
    bool skyChoseSun = false;
    // The source of light, followed through its texture chain.
    const bool lit = readSource(dome, settings, source);
    ZelkPlugin* const sourceTexture = source.texture;
    if (lit) followTextureChain(source, env.skyCorrection);
    // A colour brighter than 1 is scaled down into the multiplier.
    normaliseColour(source.colour, source.multiplier);
    // A dome is seen as it lights; the settings can show a background of their own.
    readBackground(dome ? nullptr : settings, source, sourceTexture, env);
    if (isType(source.texture, "TexSky")) {
        // A sky texture brings its own sun.
        mode = 2;
        sun = skySun(scene, source.texture, context);
        skyChoseSun = true;
    } else if (isType(source.texture, "TexBitmap")) {
        // A bitmap: its rotation, multiplier, image file and sequence frame.
        ZelkPlugin* buffer = connected(source.texture, "bitmap");
        if (isType(buffer, "BitmapBuffer")) {
            rotation = bitmapRotation(source.texture, input.up, context.mirrorX, context.hostKind, flip);
            const TsUtils::Color m = paramColor(source.texture, "color_mult");
            source.multiplier *= (m.r + m.g + m.b) / 3.0f;
            const char* file = getPluginParamString(buffer, findPluginParamIndex(buffer, "file"));
            readImageSequenceParams(sequence, buffer);
            sequence.currentFrame = context.currentFrame;
            TsUtils::CharString frameFile(file);
            // A live-link host sends its own frames.
            if (resolveImageSequenceFrame(context.resolver, frameFile, sequence) && !context.liveLink)
                sequenceFile = file;
            imagePath = context.resolver ? context.resolver->resolvePath(frameFile.c_str()) : frameFile;
            readImageTransfer(buffer, transfer, power);
            mode = 1;
        }
    }
    // Else the scene's sun, or a default one when asked for.
    if (!skyChoseSun)
        sun = liveLight(
            scene, [](const LightEx& l, const void*) { return l.kind() == 10; }, nullptr);
    if (!sun && context.createDefaultSun) {
        scene.services().createDefaultSun(scene, context.upAxisY, false);
        sun = scene.lights().envSun();
    }
    // The global light level, its largest channel kept as the level.
    if (settings) {
        logDev("Loading global light level.");
        const TsUtils::Color g = paramColor(settings, "global_light_level");
        const float level[3] = {std::fmax(g.r, 0.0f), std::fmax(g.g, 0.0f), std::fmax(g.b, 0.0f)};
        const float m = std::fmax(level[0], std::fmax(level[1], level[2]));
        const float scalar = m > 1.0f && std::isfinite(m) ? m : 1.0f;
        env.lightLevel = scalar;
        for (int k = 0; k < 3; ++k) env.lightLevelColor[k] = level[k] / scalar;
    }
    // Store it all in the environment and the light table.
    if (imagePath.length() == 0 && mode == 0) mode = 1;
    scene.lights().setEnvSun(sun);
    scene.lights().setEnvUseTexture(mode);
    env.imported = 1;
    env.mode = mode;
    env.imagePath = imagePath;
    env.imageTransfer = transfer;
    env.imagePower = power;
    env.sequenceFile = sequenceFile;
    env.sequence = sequence;
    env.sequenceSource = context.sourceNumber;
    env.imagePathChanged = 0;
    env.color[0] = source.colour.r, env.color[1] = source.colour.g, env.color[2] = source.colour.b;
    env.intensity = source.multiplier;
    env.clampToOne = 0;
    env.rotation = rotation;
    env.flipHorizontal = flip ? 1 : 0;
    if (sun) sun->updateSkyVisibility();
}

}  // namespace nebx
