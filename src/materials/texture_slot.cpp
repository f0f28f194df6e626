// Filling a texture slot from plugin parameters. Constant inputs are folded into the slot's
// value; a connected parameter is walked through its wrapper textures (combine, colour
// correction, gamma, invert, channel selection, curves, layer blends), which fold their
// settings into the slot, down to one bitmap, which is requested from the texture manager
// and placed by its UVW generator.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/animated_param.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_anim.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_util.h"
#include "src/materials/plugin_params.h"
#include "src/materials/texture_input_fallback.h"
#include "src/materials/uv_channel.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkParameterType;
using TsUtils::ZelkPlugin;

namespace {

// Texture networks can be cyclic; a walk longer than this ends where it is.
constexpr int kMaxWalkSteps = 256;

float decodeSRGB(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

bool isScalarType(ZelkParameterType t) {
    return t == ZelkParameterType::Float || t == ZelkParameterType::Double || t == ZelkParameterType::Int ||
           t == ZelkParameterType::Bool || t == ZelkParameterType::TextureFloat ||
           t == ZelkParameterType::TextureInt;
}

// A parameter as a colour: a scalar parameter is grey.
TsUtils::Color colourOf(ZelkPlugin* plugin, const char* name) {
    if (isScalarType(params::declaredType(plugin, name))) {
        const float f = params::getFloat(plugin, name);
        return {f, f, f};
    }
    return params::getColor(plugin, name);
}

void writeValue(MaterialTextureSlot& slot, ZelkPlugin* plugin, const char* name) {
    if (slot.flags & kSlotFloat) {
        slot.value[0] = params::getFloat(plugin, name);
        return;
    }
    const TsUtils::Color c = params::getColor(plugin, name);
    slot.value[0] = c.r;
    slot.value[1] = c.g;
    slot.value[2] = c.b;
}

// A colour parameter that is the constant (v, v, v); a connected one never is.
bool neutralColour(ZelkPlugin* plugin, const char* name, float v) {
    if (params::isConnected(plugin, name)) return false;
    const TsUtils::Color c = params::getColor(plugin, name);
    return c.r == v && c.g == v && c.b == v;
}

void setTransfer(MaterialTextureSlot& slot, uint32_t mode) {
    slot.flags = (slot.flags & ~kSlotTransferMask) | (mode & kSlotTransferMask);
}

// A power within 1e-6 of 1 is no transfer at all.
void settlePower(MaterialTextureSlot& slot) {
    if ((slot.flags & kSlotTransferMask) == 1 && std::fabs(slot.power - 1.0f) <= 1e-6f) setTransfer(slot, 0);
}

using material_util::is;
using material_util::isEmpty;

// The working state of one fill: the plugin being walked and what the walk gathered.
class TextureSlotBuilder {
public:
    TextureSlotBuilder(MaterialManager* manager, MaterialEx* material, const MaterialLoadContext& context,
                       const AnimationContext* animation, MaterialTextureSlot& slot,
                       TextureSampling* sampling)
        : m_manager(manager),
          m_material(material),
          m_context(context),
          m_animation(animation),
          m_slot(slot),
          m_sampling(sampling) {}

    // What the walk folded into the slot's value, so that an animated value can be folded
    // again: the first fold's inputs and the value and multiplier before it.
    struct FoldRecord {
        bool folded = false, blend = false, mean = false, multiplierZero = false;
        float a[3] = {}, b[3] = {}, c[3] = {};
        float multiplier = 1.0f;
    };
    const FoldRecord& foldRecord() const { return m_fold; }
    // The named parameter itself became the value at the end of the walk.
    bool namedValue() const { return m_namedValue; }
    // The bitmap whose file follows the frame (its slot not yet set), null for none.
    const FrameTextureSource* frameSource() const { return m_hasFrameSource ? &m_frameSource : nullptr; }

    void fill(ZelkPlugin* plugin, const char* first, const char* second, const char* third) {
        m_owner = plugin;
        m_input = first;
        if (second && third) {
            writeValue(m_slot, plugin, second);
            m_slot.textureMultiplier = params::getFloat(plugin, third);
            m_slot.resultMultiplier = 1.0f;
            m_valueSet = m_valueFinal = true;
            m_current = plugin;
            followInput(first, nullptr);
        } else {
            m_current = params::getPlugin(plugin, first, &m_output);
        }
        // A network that leads back to a plugin already walked ends with a warning.
        TsUtils::Table<ZelkPlugin*> walked;
        for (int step = 0; m_current && step < kMaxWalkSteps; ++step) {
            if (std::find(walked.begin(), walked.end(), m_current) != walked.end()) {
                logWarning("Cyclic reference to plug-in %s, while loading textures.",
                           m_current->getPluginName());
                m_current = nullptr;
                break;
            }
            walked.add(m_current);
            visit();
        }
        if (m_current) {
            logWarning("Texture network of plug-in %s is too deep, while loading textures.",
                       m_current->getPluginName());
            m_current = nullptr;
        }
        if (!m_valueFinal) {
            writeValue(m_slot, plugin, first);
            m_namedValue = true;
        }
    }

private:
    // One step of the walk on the current plugin, by its type.
    void visit() {
        ZelkPlugin* p = m_current;
        const char* type = params::typeName(p);
        if (is(type, "TexAColorOp")) {
            if (m_sampling) {
                m_sampling->linearNormalMap = false;
                // The slot goes on to color_a alone: an operation or a multiplier on it is the
                // input graph's, which evaluates the node as a shading graph does.
                if (!passesColorA(p)) m_sampling->colorModified = true;
            }
            fallback(p, type);
        } else if (is(type, "Float3ToAColor")) {
            continueWith(p, "float1");
        } else if (is(type, "ColorCorrection")) {
            if (m_sampling) m_sampling->addWalkedMap(p);
            if (params::getInt(p, "lightness_mode") != 0) {
                composePower(1.0f / params::getFloat(p, "adv_contrast"));
            } else {
                m_slot.flags |= kSlotBrightnessContrast;
                if (!m_keyed.correction) m_keyed.correction = p;
                m_slot.brightness = params::getFloat(p, "brightness");
                m_slot.contrast = params::getFloat(p, "contrast");
            }
            followInput("texture_map", nullptr);
        } else if (is(type, "TexAColorChannel")) {
            if (params::getInt(p, "mode") == 3) m_slot.flags |= kSlotUseAlpha;
            continueWith(p, "color_a");
        } else if (is(type, "TexBezierCurve")) {
            continueWith(p, "input_float");  // the curve itself is not applied
        } else if (is(type, "TexBezierCurveColor")) {
            continueWith(p, "input_color");
        } else if (is(type, "TexBitmap")) {
            bitmap(p);
            m_current = nullptr;
        } else if (is(type, "TexCombineColor") || is(type, "TexCombineFloat")) {
            if (!m_valueSet) {
                if (is(type, "TexCombineColor"))
                    setColour(params::getColor(p, "color"));
                else
                    m_slot.value[0] = params::getFloat(p, "value");
                m_slot.textureMultiplier = params::getFloat(p, "texture_multiplier");
                m_slot.resultMultiplier = params::getFloat(p, "result_multiplier");
                m_keyed.combine = p;
                m_valueSet = m_valueFinal = true;
            }
            followInput("texture", nullptr);
        } else if (is(type, "TexCombineColorLightMtl")) {
            if (!m_valueSet) {
                setColour(params::getColor(p, "color"));
                m_slot.resultMultiplier = params::getFloat(p, "result_multiplier");
                if (params::isConnected(p, "texture")) m_slot.textureMultiplier = 1.0f;
                m_valueSet = m_valueFinal = true;
            }
            followInput("texture", nullptr);
        } else if (is(type, "TexFloatToColor")) {
            const char* output = nullptr;
            ZelkPlugin* next = params::getPlugin(p, "input", &output);
            const bool alpha = output && (is(output, "out_alpha") || is(output, "alpha"));
            m_slot.flags |= alpha ? kSlotUseAlpha : kSlotUseIntensity;
            m_current = next;
            m_output = output;
        } else if (is(type, "TexInvert")) {
            m_slot.flags ^= kSlotInvert;
            followInput("texture", nullptr);
        } else if (is(type, "TexMaxGamma")) {
            applyColorSpace(m_slot, params::getInt(p, "color_space"), params::getFloat(p, "gamma"));
            followInput("input", nullptr);
        } else if (is(type, "TexMix")) {
            followInput("color1", nullptr);
        } else if (is(type, "TexModoBlendLayersColor")) {
            if (!m_valueSet) {
                setColour(params::getColor(p, "background"));
                m_slot.textureMultiplier = params::getFloat(p, "opacity");
                m_valueSet = m_valueFinal = true;
            }
            followInput("foreground", nullptr);
        } else if (is(type, "TexModoBlendLayersScalar")) {
            if (!m_valueSet) {
                const float b = params::getFloat(p, "background");
                setColour({b, b, b});
                m_slot.textureMultiplier = params::getFloat(p, "opacity");
                m_valueSet = m_valueFinal = true;
            }
            followInput(params::isConnected(p, "foreground_color") ? "foreground_color" : "foreground",
                        nullptr);
        } else if (is(type, "TexOutput")) {
            followInput("texmap", nullptr);
        } else {
            fallback(p, type);
        }
    }

    // A colour operation whose output is its first colour unscaled at every frame: what the slot
    // samples. A keyed multiplier that is 1 where the material is converted is not: the graph
    // follows its keys, the slot would keep it at 1.
    bool passesColorA(ZelkPlugin* p) const {
        const bool firstColour = !m_output || !*m_output || is(m_output, "result_a");
        return firstColour && !params::isConnected(p, "mult_a") && !params::isAnimated(p, "mult_a") &&
               params::getFloat(p, "mult_a") == 1.0f;
    }

    // Types without a rule of their own: the input the fallback table names for them.
    void fallback(ZelkPlugin* p, const char* type) {
        initTextureInputFallbacks();  // the hub fills it at start-up; without a hub, here
        const TextureInputFallback f = findTextureInputFallback(type);
        if (!f.firstInput) {
            m_current = nullptr;
            // A map the input graph evaluates has its node there; the slot only stands in.
            ShadingGraphManager* graphs = m_manager->shadingGraphManager;
            if (graphs && graphs->findNodeType(type)) return;
            // Told here for the input; the graph of the same load does not name the map again.
            if (graphs) graphs->firstMapWarning(m_context.sceneId, p);
            // Nothing evaluates it, and its colour would read as black: the slot keeps the
            // value it had before (the material's own colour of a value and texture pair).
            logWarning(
                "%s of %s is connected to %s, a %s, which gives no texture here; the material's own "
                "value is used instead.",
                m_input, m_owner->getPluginName(), p->getPluginName(), type);
            keepOwnValue();
            return;
        }
        if (m_sampling) m_sampling->addWalkedMap(p);
        if (f.secondInput) return followInput(f.firstInput, f.secondInput);
        if (f.elementIndex < 0) return followInput(f.firstInput, nullptr);
        TsUtils::Table<ZelkPlugin*> list{-1};
        params::collectPluginList(p, f.firstInput, list);
        if (f.elementIndex < list.count() && list[f.elementIndex]) {
            m_current = list[f.elementIndex];
            m_output = nullptr;
        } else if (f.defaultInput) {
            // Without a plugin at the element the default stands, as it does in the input graph.
            followInput(f.defaultInput, nullptr);
        } else if (f.elementIndex < list.count()) {
            // A constant colour in the list is no plugin: it folds as a value, as a constant
            // where a single texture is declared does.
            const TsUtils::AColor c =
                getPluginParamAColor(p, findPluginParamIndex(p, f.firstInput), f.elementIndex);
            const float t[3] = {c.r, c.g, c.b};
            foldOrFollow(p, t, true, nullptr, nullptr);
        } else {
            // An empty list (a ramp without keys) has no colour to give, and would read as black.
            m_current = nullptr;
            logWarning(
                "%s of %s is connected to %s, a %s whose %s is empty; the material's own value is used "
                "instead.",
                m_input, m_owner->getPluginName(), p->getPluginName(), type, f.firstInput);
            keepOwnValue();
        }
    }

    // The plugin connected to the parameter becomes the current one (none ends the walk).
    void continueWith(ZelkPlugin* p, const char* name) { m_current = params::getPlugin(p, name, &m_output); }

    void followInput(const char* name, const char* second) {
        ZelkPlugin* from = m_current;
        float t[3] = {0, 0, 0};
        bool fold = false;
        ZelkPlugin* next = nullptr;
        const char* nextOutput = nullptr;
        if (second) {
            const TsUtils::Color a = colourOf(from, name), b = colourOf(from, second);
            t[0] = (a.r + b.r) * 0.5f, t[1] = (a.g + b.g) * 0.5f, t[2] = (a.b + b.b) * 0.5f;
            fold = true;
            if (!m_fold.folded) {
                m_fold.mean = true;
                m_fold.a[0] = a.r, m_fold.a[1] = a.g, m_fold.a[2] = a.b;
                m_fold.b[0] = b.r, m_fold.b[1] = b.g, m_fold.b[2] = b.b;
            }
        } else {
            // A constant where a texture is declared is no plugin: it folds as a value.
            next = params::getPlugin(from, name, &nextOutput);
            if (!next) {
                const TsUtils::Color a = colourOf(from, name);
                t[0] = a.r, t[1] = a.g, t[2] = a.b;
                fold = params::isValid(from, name) || !m_valueFinal;
            }
        }
        foldOrFollow(from, t, fold, next, nextOutput);
    }

    // Folds t (when fold is set) into the slot and ends the walk there, or goes on to next.
    void foldOrFollow(ZelkPlugin* from, const float t[3], bool fold, ZelkPlugin* next,
                      const char* nextOutput) {
        if (params::getBool(from, "invert")) m_slot.flags ^= kSlotInvert;
        if (fold && !m_fold.folded) {
            m_fold.folded = true;
            m_fold.blend = m_valueSet;
            if (!m_fold.mean) std::memcpy(m_fold.a, t, sizeof m_fold.a);
            std::memcpy(m_fold.c, m_slot.value, sizeof m_fold.c);
            m_fold.multiplier = m_slot.textureMultiplier;
        }
        if (fold) foldColor(m_slot, t, m_valueSet);
        if (next) {
            m_current = next;
            m_output = nextOutput;
            return;
        }
        endAtTheValue();
        m_current = nullptr;
    }

    // ColorCorrection's contrast as a power on top of the transfer so far.
    void composePower(float p) {
        switch (m_slot.flags & kSlotTransferMask) {
            case 0:
                m_slot.power = p;
                break;
            case 2:
                m_slot.power = 2.4f * p;
                break;
            default:
                m_slot.power *= p;
                break;
        }
        setTransfer(m_slot, 1);
        settlePower(m_slot);
    }

    void bitmap(ZelkPlugin* texture) {
        // The buffer's colour transfer, and the options it is loaded with.
        ZelkPlugin* buffer = params::getPlugin(texture, "bitmap");
        m_keyed.buffer = buffer;
        TextureColorSettings settings;
        TextureVariant variant;
        if (buffer) {
            applyColorSpace(m_slot, params::getInt(buffer, "color_space"), params::getFloat(buffer, "gamma"));
            const uint32_t mode = m_slot.flags & kSlotTransferMask;
            if (m_sampling && (mode == 1 || mode == 2)) m_sampling->linearNormalMap = false;
            settings.fullResolutionOnly = m_sampling && m_sampling->shadow ? 1 : 0;
            settings.colorSpace = int32_t(mode);
            settings.gamma = 1.0f / m_slot.power;
        }
        // The texture, a reference of which the material keeps.
        TextureRef ref;
        if (buffer && m_manager->textureManager) {
            TextureRequests* textures = m_manager->textureManager;
            if (is(params::typeName(buffer), "RawBitmapBuffer")) {
                if (m_sampling) m_sampling->linearNormalMap = false;
                TextureConversionContext conversion;
                conversion.liveLinkOwner = m_context.liveLink;
                ref = textures->requestTextureFromPlugin(buffer, conversion, settings);
            } else {
                // The file of the load time's frame; one that follows the frame is recorded,
                // and the per-frame update requests the file of each later frame.
                const double frame = m_animation ? std::floor(m_animation->time + 0.5) : 0.0;
                const char* file = params::getString(buffer, "file", frame);
                static const char* const kFrameParams[5] = {"file", "frame_number", "frame_offset",
                                                            "frame_sequence", "ifl_start_frame"};
                bool animated = false;
                for (const char* name : kFrameParams) animated = animated || isKeyedParam(buffer, name);
                if (isEmpty(file) && !animated) {
                    // A bitmap without a file is no texture, as a file that cannot be read is
                    // none: the material shows its own value, not the bitmap's black.
                    logWarning(
                        "%s of %s is connected to %s, a bitmap without a file; the material's own "
                        "value is used instead.",
                        m_input, m_owner->getPluginName(), texture->getPluginName());
                    keepOwnValue();
                } else {
                    ImageSequenceRecord& sequence = m_frameSource.sequence;
                    sequence.currentFrame = int32_t(frame);
                    sequence.frameSequence = params::getInt(buffer, "frame_sequence") != 0 ? 1 : 0;
                    sequence.frameNumber = params::getInt(buffer, "frame_number");
                    sequence.frameOffset = params::getInt(buffer, "frame_offset");
                    sequence.listStartFrame = params::getInt(buffer, "ifl_start_frame");
                    sequence.listPlaybackRate = params::getFloat(buffer, "ifl_playback_rate");
                    sequence.listEndCondition = params::getInt(buffer, "ifl_end_condition");
                    TsUtils::CharString resolved(file ? file : "");
                    const bool followsFrame = textures->resolveSequenceFrame(m_context.pathResolver, resolved,
                                                                             sequenceParamsOf(sequence));
                    if (m_sampling) {
                        variant.forLinearNormalMapInTangentSpace = m_sampling->linearNormalMap ? 1 : 0;
                        variant.blue2Z = uint32_t(m_sampling->blueToZ);
                    }
                    if (!resolved.empty())
                        ref = textures->requestTexture(resolved.c_str(), m_context.pathResolver, settings,
                                                       m_sampling ? &variant : nullptr);
                    if (followsFrame || animated) {
                        m_hasFrameSource = true;
                        m_frameSource.file = TsUtils::CharString(file ? file : "");
                        m_frameSource.settings = settings;
                        m_frameSource.variant = variant;
                        m_frameSource.hasVariant = m_sampling != nullptr;
                    }
                }
            }
        }
        m_slot.textureIndex = ref.index >= 0 ? ref.index : -1;
        if (ref.index >= 0 && m_material) {
            m_material->textures.add(ref);
            // The reference comes pinned: the next usage update unpins it unless used.
            m_manager->usageDirty = true;
        } else {
            releaseTextureRef(ref);
        }
        // The buffer's filtering.
        if (m_sampling && buffer) {
            m_sampling->filterType = params::getInt(buffer, "filter_type");
            m_sampling->filterBlur = params::getFloat(buffer, "filter_blur");
        }
        // Filter type -1 asks for the nearest texel.
        if (buffer && params::getInt(buffer, "filter_type") == -1) m_slot.flags |= kSlotNearest;
        // The slot has no room for the bitmap's own colour multiplier and offset.
        if (m_sampling &&
            (!neutralColour(texture, "color_mult", 1.0f) || !neutralColour(texture, "color_offset", 0.0f)))
            m_sampling->colorModified = true;
        // The placement of the UVW generator.
        ZelkPlugin* uvw = params::getPlugin(texture, "uvwgen");
        if (uvw && is(params::typeName(uvw), "UVWGenRandomizer")) uvw = params::getPlugin(uvw, "input");
        if (uvw) {
            const char* type = params::typeName(uvw);
            if (is(type, "UVWGenSelect")) {
                // The generator is the one a UVW-select material above names for the id, known
                // only at the hit: the input graph samples the bitmap through it. The slot, for
                // where the graph gives no result, reads the default channel as a plain bitmap
                // does.
                if (m_sampling) m_sampling->uvwSelected = true;
            } else if (is(type, "UVWGenChannel")) {
                const Transform t = getPluginParamTransform(uvw, findPluginParamIndex(uvw, "uvw_transform"));
                m_slot.uvScaleU = t.m.col[0].x;
                m_slot.uvScaleV = t.m.col[1].y;
                m_slot.uvOffsetU = t.offs.x;
                m_slot.uvOffsetV = t.offs.y;
                m_keyed.uvw = uvw;
                // The slot scales and moves U and V only: a generator that turns or shears
                // them, or adds its texture transform, is placed by the input graph.
                const Transform x = getPluginParamTransform(uvw, findPluginParamIndex(uvw, "tex_transform"));
                const bool turns = t.m.col[0].y != 0.0f || t.m.col[1].x != 0.0f || t.m.col[2].x != 0.0f ||
                                   t.m.col[2].y != 0.0f;
                // The sampler only repeats, so a mirror tile (wrap 2) is the graph's too.
                const bool mirrors = params::getInt(uvw, "wrap_u") == 2 || params::getInt(uvw, "wrap_v") == 2;
                if (m_sampling && (turns || mirrors || !x.isIdentity())) m_sampling->placementModified = true;
                if (params::getInt(uvw, "crop_u") == 1) m_slot.flags |= kSlotCropU;
                if (params::getInt(uvw, "crop_v") == 1) m_slot.flags |= kSlotCropV;
            } else if (is(type, "UVWGenMayaPlace2dTexture")) {
                m_slot.uvScaleU = params::getFloat(uvw, "repeat_u");
                m_slot.uvScaleV = params::getFloat(uvw, "repeat_v");
                m_slot.uvOffsetU = params::getFloat(uvw, "offset_u");
                m_slot.uvOffsetV = params::getFloat(uvw, "offset_v");
            }
        }
        // The crop; V runs up the image, so the crop's top edge v is measured from the top.
        m_keyed.transform[0] = m_slot.uvScaleU;
        m_keyed.transform[4] = m_slot.uvScaleV;
        m_keyed.transform[9] = m_slot.uvOffsetU;
        m_keyed.transform[10] = m_slot.uvOffsetV;
        float cu = 0, cv = 0, cw = 1, ch = 1;
        const int32_t placement = params::getInt(texture, "placement_type");
        // A bitmap that does not tile (0), or tiles in u (2) or v (3) only, shows the constant
        // beyond its unit square; the slot tests the cropped coordinates, so a crop that does
        // not tile, and a placed image, are the input graph's.
        // A generator that wraps an axis itself leaves nothing outside it.
        const bool wrapsU =
            uvw && is(params::typeName(uvw), "UVWGenChannel") && params::getInt(uvw, "wrap_u");
        const bool wrapsV =
            uvw && is(params::typeName(uvw), "UVWGenChannel") && params::getInt(uvw, "wrap_v");
        const int32_t tile = params::getInt(texture, "tile");
        const bool onceU = (tile == 0 || tile == 3) && !wrapsU, onceV = (tile == 0 || tile == 2) && !wrapsV;
        if (m_sampling && (placement == 2 || (placement == 1 && (onceU || onceV))))
            m_sampling->placementModified = true;
        if (onceU) m_slot.flags |= kSlotCropU;
        if (onceV) m_slot.flags |= kSlotCropV;
        if (placement == 1) {
            m_keyed.crop = texture;
            cu = params::getFloat(texture, "u");
            cv = params::getFloat(texture, "v");
            cw = params::getFloat(texture, "w");
            ch = params::getFloat(texture, "h");
        }
        m_keyed.crop4[0] = cu, m_keyed.crop4[1] = cv, m_keyed.crop4[2] = cw, m_keyed.crop4[3] = ch;
        m_slot.uvScaleU *= cw;
        m_slot.uvScaleV *= ch;
        m_slot.uvOffsetU = cw * m_slot.uvOffsetU + cu;
        m_slot.uvOffsetV = ch * m_slot.uvOffsetV - ch + 1.0f - cv;
        // The UV channel the generator reads.
        m_slot.channelEntry = resolveUVChannel(m_material ? &m_material->channels : nullptr, uvw,
                                               m_context.defaultUVChannel, false, false);
        // The output the connection selects, and the texture's own invert.
        if (m_output && is(m_output, "out_alpha")) m_slot.flags |= kSlotUseAlpha;
        if (m_output && is(m_output, "out_intensity")) m_slot.flags |= kSlotUseIntensity;
        // The transparency is one less the alpha.
        if (m_output && is(m_output, "out_transparency")) {
            m_slot.flags |= kSlotUseAlpha;
            m_slot.flags ^= kSlotInvert;
        }
        if (params::getBool(texture, "invert")) m_slot.flags ^= kSlotInvert;
        // A slot given no value yet takes black, scaled by the texture in full.
        if (!m_valueSet) {
            setColour({0, 0, 0});
            m_slot.textureMultiplier = 1.0f;
        }
        m_valueFinal = true;
    }

    // The slot ends at its value: no texture scales it, and no later step writes it.
    void endAtTheValue() {
        m_slot.textureMultiplier = 0.0f;
        m_fold.multiplierZero = m_fold.folded;
        m_valueFinal = true;
    }
    // What is connected gives no texture: the material's own value stands, where one was set.
    void keepOwnValue() {
        if (m_sampling) m_sampling->noTexture = true;
        if (m_valueSet) endAtTheValue();
    }

    void setColour(const TsUtils::Color& c) {
        m_slot.value[0] = c.r;
        if (m_slot.flags & kSlotFloat) return;
        m_slot.value[1] = c.g;
        m_slot.value[2] = c.b;
    }

    MaterialManager* m_manager;
    MaterialEx* m_material;
    const MaterialLoadContext& m_context;
    const AnimationContext* m_animation;
    MaterialTextureSlot& m_slot;
    TextureSampling* m_sampling;
    ZelkPlugin* m_owner = nullptr;  // the plugin and parameter the slot is filled from
    const char* m_input = nullptr;
    ZelkPlugin* m_current = nullptr;
    const char* m_output = nullptr;
    bool m_valueSet = false;    // a wrapper or the caller wrote the value and multipliers
    bool m_valueFinal = false;  // no later step overwrites the value
    bool m_namedValue = false;
    FoldRecord m_fold;
    FrameTextureSource m_frameSource;
    bool m_hasFrameSource = false;

public:
    // The plugins holding the slot's keyable parameters, and the placement before the crop.
    struct Keyed {
        ZelkPlugin* correction = nullptr;  // brightness and contrast
        ZelkPlugin* combine = nullptr;     // texture and result multipliers
        ZelkPlugin* uvw = nullptr;         // uvw_transform
        ZelkPlugin* crop = nullptr;        // u, v, w, h
        ZelkPlugin* buffer = nullptr;      // file and image-sequence settings
        float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        float crop4[4] = {0, 0, 1, 1};
    };
    const Keyed& keyed() const { return m_keyed; }

private:
    Keyed m_keyed;
};

}  // namespace

void applyColorSpace(MaterialTextureSlot& slot, int32_t space, float gamma) {
    if (space == 3) {
        setTransfer(slot, 3);
        return;
    }
    const float c = 1.0f / gamma;
    const uint32_t mode = slot.flags & kSlotTransferMask;
    if (mode == 0) {
        setTransfer(slot, uint32_t(space));
        slot.power = c;
    } else if (mode == 1 && space == 1) {
        slot.power *= c;
    } else {
        if (mode == 2) slot.power = 2.4f;
        if (space == 1)
            slot.power *= c;
        else if (space == 2)
            slot.power *= 2.4f;
        setTransfer(slot, 1);
    }
    settlePower(slot);
}

void foldColor(MaterialTextureSlot& slot, const float t[3], bool blend) {
    float c[3] = {t[0], t[1], t[2]};
    const uint32_t mode = slot.flags & kSlotTransferMask;
    for (float& v : c) {
        if (mode == 1)
            v = std::pow(v, slot.power);
        else if (mode == 2)
            v = decodeSRGB(v);
    }
    if (slot.flags & kSlotUseIntensity) c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3.0f;
    for (int i = 0; i < 3; ++i) {
        float v = (slot.flags & kSlotInvert) ? 1.0f - c[i] : c[i];
        if (slot.flags & kSlotBrightnessContrast) v = (v - 0.5f) * slot.contrast + 0.5f + slot.brightness;
        const float m = slot.textureMultiplier;
        slot.value[i] = blend ? (1.0f - m) * slot.value[i] + m * v : v;
    }
}

void fillTextureSlot(MaterialManager* manager, int32_t brdfSlot, const MaterialLoadContext& context,
                     const AnimationContext* animation, int32_t slotNumber, MaterialTextureSlot* scratch,
                     TsUtils::ZelkPlugin* plugin, const char* first, const char* second, const char* third,
                     TextureSampling* sampling) {
    if (!plugin || !first) return;
    const bool inRecord = brdfSlot >= 0 && brdfSlot < manager->brdfRecords.count();
    if (slotNumber >= 0 && !inRecord) return;
    if (slotNumber < 0 && !scratch) return;
    MaterialTextureSlot& slot = slotNumber >= 0 ? manager->brdfRecords[brdfSlot].slots[slotNumber] : *scratch;
    MaterialEx* material = inRecord ? manager->brdfMaterials[brdfSlot] : nullptr;
    TextureSlotBuilder builder(manager, material, context, animation, slot, sampling);
    builder.fill(plugin, first, second, third);
    if (slotNumber < 0 || !material) return;
    if (const FrameTextureSource* source = builder.frameSource()) {
        FrameTextureSource entry = *source;
        entry.slot = slotNumber;
        // A slot filled again follows its latest bitmap only.
        bool replaced = false;
        for (FrameTextureSource& e : material->frameTextureSources)
            if (e.slot == slotNumber) e = entry, replaced = true;
        if (!replaced) material->frameTextureSources.add(entry);
    }

    // Keyed constants of the slot: the triple's value and multiplier, or the named
    // parameter that became the value.
    const int32_t valueType = (slot.flags & kSlotFloat) ? kAnimFloat : kAnimColor;
    if (second && third) {
        material->addAnimatedInput(animation, slotNumber, plugin, second, 32, valueType, kAnimSlotValue);
        material->addAnimatedInput(animation, slotNumber, plugin, third, 44, kAnimFloat, kAnimSlotValue);
    } else if (builder.namedValue()) {
        material->addAnimatedInput(animation, slotNumber, plugin, first, 32, valueType, kAnimSlotValue);
    }
    const auto& keyed = builder.keyed();
    if (keyed.combine && !(second && third)) {
        material->addAnimatedInput(animation, slotNumber, keyed.combine, "texture_multiplier", 44, kAnimFloat,
                                   kAnimSlotValue);
    }
    if (keyed.combine)
        material->addAnimatedInput(animation, slotNumber, keyed.combine, "result_multiplier", 48, kAnimFloat,
                                   kAnimSlotValue);
    if (keyed.correction) {
        material->addAnimatedInput(animation, slotNumber, keyed.correction, "brightness", 52, kAnimFloat,
                                   kAnimSlotValue);
        material->addAnimatedInput(animation, slotNumber, keyed.correction, "contrast", 56, kAnimFloat,
                                   kAnimSlotValue);
    }
    if (keyed.uvw)
        material->addAnimatedInput(animation, slotNumber, keyed.uvw, "uvw_transform", 76, kAnimTransform,
                                   kAnimUVWTransform);
    if (keyed.crop) {
        static const char* const kCrop[4] = {"u", "v", "w", "h"};
        for (int i = 0; i < 4; ++i)
            material->addAnimatedInput(animation, slotNumber, keyed.crop, kCrop[i], 124 + 4 * i, kAnimFloat,
                                       kAnimUVWTransform);
    }
    if (keyed.buffer) {
        material->addAnimatedInput(animation, slotNumber, keyed.buffer, "file", -1, kAnimString,
                                   kAnimBitmapEntry);
        static const char* const kSequence[4] = {"frame_sequence", "frame_number", "frame_offset",
                                                 "ifl_start_frame"};
        for (int i = 0; i < 4; ++i)
            material->addAnimatedInput(animation, slotNumber, keyed.buffer, kSequence[i], 4 + 4 * i, kAnimInt,
                                       kAnimBitmapEntry);
    }
    MaterialInputAnimState* state = material->animState(slotNumber);
    if (!state) return;
    // The placement the transform and crop destinations recompute from.
    std::memcpy(state->uvwTransform, keyed.transform, sizeof keyed.transform);
    state->u = keyed.crop4[0], state->v = keyed.crop4[1], state->w = keyed.crop4[2],
    state->h = keyed.crop4[3];
    if (!state->slotAnimated) return;
    const auto& fold = builder.foldRecord();
    state->folded = fold.folded;
    state->blend = fold.blend;
    state->meanOfTwo = fold.mean;
    state->multiplierZero = fold.multiplierZero;
    std::memcpy(state->colorA, fold.a, sizeof fold.a);
    std::memcpy(state->colorB, fold.b, sizeof fold.b);
    std::memcpy(state->colorC, fold.folded ? fold.c : slot.value, sizeof state->colorC);
    state->textureMultiplier = fold.folded ? fold.multiplier : slot.textureMultiplier;
    state->resultMultiplier = slot.resultMultiplier;
    state->brightness = slot.brightness;
    state->contrast = slot.contrast;
    // The placement as the slot has it, so that a refresh reproduces it.
    float* m = state->uvwTransform;
    for (int i = 0; i < 12; ++i) m[i] = 0.0f;
    m[0] = slot.uvScaleU, m[4] = slot.uvScaleV, m[8] = 1.0f;
    m[9] = slot.uvOffsetU, m[10] = slot.uvOffsetV;
    state->u = state->v = 0.0f;
    state->w = state->h = 1.0f;
}

}  // namespace nebx
