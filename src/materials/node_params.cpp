// Filling a node's parameters from its texture plugin.
#include <cmath>
#include <cstring>

#include "platform/zelk/constant_texture.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/animated_param.h"
#include "src/materials/material_manager.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph.h"
#include "src/materials/shading_graph_anim.h"
#include "src/materials/uv_channel.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;
using TsUtils::ZelkPluginParameter;

namespace {

// Animation value kind of a node value type; -1 for types that are never animated.
int32_t animKindOf(int32_t type) {
    switch (type) {
        case kValueInt:
        case kValueBool:
            return kAnimInt;
        case kValueFloat:
        case kValueFloatTexture:
            return kAnimFloat;
        case kValueVector:
        case kValueVectorTexture:
            return kAnimVector;
        case kValueColor:
            return kAnimColor;
        case kValueAColor:
        case kValueAColorTexture:
            return kAnimAColor;
        case kValueMatrix:
            return kAnimMatrix;
        case kValueTransform:
            return kAnimTransform;
        case kValueFloatList:
            return kAnimFloatArray;
        default:
            return -1;
    }
}

// Raises the build's open-parameter count while a texture input is read.
struct OpenParam {
    OpenParam(ShadingGraphBuildContext& c, bool counts) : context(c), counts(counts) {
        if (counts) ++context.openParams;
    }
    ~OpenParam() {
        if (counts) --context.openParams;
    }
    ShadingGraphBuildContext& context;
    bool counts;
};

void copyVector(const TsUtils::Vector& v, float out[3]) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// The number of list elements at time 0: -1 (a single value) counts as one.
int32_t listCount(ZelkPluginParameter* p) {
    const int32_t n = p->getCount(0.0);
    return n == -1 ? 1 : (n < 0 ? 0 : n);
}

template <class T>
void assignShared(ShadingNodeParam& value, const TsUtils::SharedArray<T>& list) {
    value.assignElements(list.data(), list.count());
}

// A list of numbers at time 0: shared when the parameter keeps it as one array, else read
// element by element.
template <class T>
void readNumbers(ShadingNodeParam& value, ZelkPluginParameter* p,
                 TsUtils::SharedArray<T> (ZelkPluginParameter::*whole)(double),
                 T (ZelkPluginParameter::*element)(int, double)) {
    TsUtils::SharedArray<T> list = (p->*whole)(0.0);
    if (list.count() > 0) return assignShared(value, list);
    TsUtils::Table<T> items{-1};
    for (int32_t i = 0, n = listCount(p); i < n; ++i) items.add((p->*element)(i, 0.0));
    value.assignElements(items.begin(), items.count());
}

void readList(ShadingNodeParam& value, ZelkPluginParameter* p) {
    if (!p) {
        value.assignElements(nullptr, 0);
        return;
    }
    switch (value.type) {
        case kValueIntList:
            return readNumbers<int32_t>(value, p, &ZelkPluginParameter::getIntList,
                                        &ZelkPluginParameter::getInt);
        case kValueFloatList:
            return readNumbers<float>(value, p, &ZelkPluginParameter::getFloatList,
                                      &ZelkPluginParameter::getFloat);
        case kValueColorList:
        case kValueVectorList: {
            if (value.type == kValueColorList) {
                TsUtils::SharedArray<TsUtils::Color> list = p->getColorList(0.0);
                if (list.count() > 0) return assignShared(value, list);
            } else {
                TsUtils::SharedArray<TsUtils::Vector> list = p->getVectorList(0.0);
                if (list.count() > 0) return assignShared(value, list);
            }
            TsUtils::Table<TsUtils::Vector> items{-1};
            for (int32_t i = 0, n = listCount(p); i < n; ++i) {
                if (value.type == kValueColorList) {
                    const TsUtils::Color c = p->getColor(i, 0.0);
                    items.add(TsUtils::Vector{c.r, c.g, c.b});
                } else {
                    items.add(p->getVector(i, 0.0));
                }
            }
            return value.assignElements(items.begin(), items.count());
        }
        default:
            break;
    }
}

// Node parameters that hold the channel-set entry of a mapping channel the plugin names.
struct MappingChannelParam {
    const char* type;
    const char* param;
    bool centre;
    bool noRead;
};
constexpr MappingChannelParam kMappingChannelParams[] = {
    {"UVWGenChannel", "uv_set_local_idx", false, false},
    {"TexMeshVertexColorChannel", "uv_set_local_idx", false, false},
    {"TexUserColor", "uv_set_local_idx", false, false},
    {"UVWGenBercon", "uv_set_local_idx", false, false},
    {"UVWGenMayaPlace2dTexture", "uv_set_local_idx", false, false},
    {"TexMultiX", "berconID_channel_local_idx", false, false},
    {"TexBerconTile", "uv_channel_local_idx", false, false},
    {"TexBerconTile", "center_channel_local_idx", true, false},
    {"TexBerconTile", "id_channel_local_idx", false, true},
};

void readMappingChannels(ShadingNode& node, ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    const int32_t d = context.loadContext ? context.loadContext->defaultUVChannel : 0;
    for (const MappingChannelParam& m : kMappingChannelParams) {
        if (std::strcmp(node.type->name, m.type) != 0) continue;
        if (ShadingNodeParam* value = node.findParam(m.param))
            value->v.i = resolveUVChannel(context.channels, plugin, d, m.centre, m.noRead);
    }
}

}  // namespace

void ShadingNode::readParam(int32_t k, ZelkPlugin* plugin, int32_t pluginIndex,
                            ShadingGraphBuildContext& context) {
    if (!plugin || k < 0 || k >= paramCount) return;
    ShadingNodeParam& value = params[k];
    const NodeParamDesc& desc = type->params[k];
    const TsUtils::ZelkParamDesc* decl = pluginParamDeclaration(plugin, pluginIndex);
    const char* name = decl ? decl->name() : nullptr;
    ZelkPluginParameter* p = pluginParamValue(plugin, pluginIndex);
    value.isSet = p != nullptr;

    switch (value.type) {
        case kValueInt:
            value.v.i = getPluginParamInt(plugin, pluginIndex);
            break;
        case kValueFloat:
            value.v.f[0] = getPluginParamFloat(plugin, pluginIndex);
            break;
        case kValueBool:
            value.v.b = getPluginParamInt(plugin, pluginIndex) != 0;
            break;
        case kValueColor: {
            const TsUtils::Color c = getPluginParamColor(plugin, pluginIndex);
            value.v.f[0] = c.r, value.v.f[1] = c.g, value.v.f[2] = c.b;
            break;
        }
        case kValueVector:
            copyVector(getPluginParamVector(plugin, pluginIndex), value.v.f);
            break;
        case kValueAColor: {
            const TsUtils::AColor c = getPluginParamAColor(plugin, pluginIndex);
            value.v.f[0] = c.r, value.v.f[1] = c.g, value.v.f[2] = c.b, value.v.f[3] = c.a;
            break;
        }
        case kValueMatrix:
        case kValueTransform: {
            // The matrix's columns, then the offset.
            const Transform t = getPluginParamTransform(plugin, pluginIndex);
            if (decl) std::memcpy(value.matrix(), &t, sizeof(float) * (value.type == kValueMatrix ? 9 : 12));
            break;
        }
        case kValueIntList:
        case kValueFloatList:
        case kValueColorList:
        case kValueVectorList:
            readList(value, p);
            break;
        case kValueFloatTexture:
        case kValueVectorTexture:
        case kValueAColorTexture: {
            OpenParam open(context, !desc.mainInput);
            if (desc.subGraph) {
                value.subGraph =
                    p ? graph->getParamSubGraph(plugin, pluginIndex, value.type, context) : nullptr;
                value.link = kUnlinked;
                break;
            }
            const char* output = nullptr;
            ZelkPlugin* connected = getPluginParamPlugin(plugin, pluginIndex, &output);
            ShadingNode* node =
                connected ? graph->getOrCreateTextureNode(connected, output, value.type, false, context)
                          : nullptr;
            if (node) {
                value.link = int32_t(node->index);
                break;
            }
            if (connected && value.type == kValueAColorTexture) {
                // Read as a colour, the plugin would be an opaque black that hides whatever the
                // input is blended over; as a transparent black it leaves that in charge.
                const char* typeName = params::typeName(connected);
                logWarning(
                    "%s of %s is connected to %s, a %s, which gives no texture here; it is "
                    "left out.",
                    name ? name : "A texture input", plugin->getPluginName(), connected->getPluginName(),
                    typeName && *typeName ? typeName : "plug-in of unknown type");
                const float none[4] = {0, 0, 0, 0};
                value.link = graph->addAColorConstant(none);
                value.isSet = isPluginParamValid(plugin, pluginIndex);
                break;
            }
            if (value.type == kValueFloatTexture) {
                value.v.f[0] = getPluginParamFloat(plugin, pluginIndex);
                value.link = graph->addFloatConstant(value.v.f[0]);
            } else if (value.type == kValueVectorTexture) {
                float v[3];
                copyVector(getPluginParamVector(plugin, pluginIndex), v);
                value.link = graph->addVectorConstant(v);
            } else {
                const TsUtils::AColor c = getPluginParamAColor(plugin, pluginIndex);
                const float a[4] = {c.r, c.g, c.b, c.a};
                value.link = graph->addAColorConstant(a);
            }
            value.isSet = isPluginParamValid(plugin, pluginIndex);
            break;
        }
        case kValueFloatTextureList:
        case kValueAColorTextureList: {
            OpenParam open(context, !desc.mainInput);
            TsUtils::Table<ShadingTexElement> items{-1};
            const int32_t n = p ? p->getCount(0.0) : 0;
            const int32_t itemType =
                value.type == kValueFloatTextureList ? kValueFloatTexture : kValueAColorTexture;
            for (int32_t i = 0; i < n; ++i) {
                ShadingTexElement e;
                const char* output = nullptr;
                TsUtils::PluginBase* object = p->getPlugin(i, 0.0, &output);
                const bool constant = object && dynamic_cast<TsUtils::ZelkConstantTexture*>(object);
                ZelkPlugin* connected = constant ? nullptr : TsUtils::pluginOfObject(object);
                if (constant) output = nullptr;
                if (desc.subGraph) {
                    e.subGraph = graph->getTextureSubGraph(connected, output, itemType, context);
                    e.isSet = 1;
                } else if (ShadingNode* node = connected ? graph->getOrCreateTextureNode(
                                                               connected, output, itemType, false, context)
                                                         : nullptr) {
                    e.link = int32_t(node->index);
                    e.isSet = 1;
                } else {
                    const uint64_t id = itemType == kValueFloatTexture ? TsUtils::kTextureFloatInterfaceID
                                                                       : TsUtils::kTextureInterfaceID;
                    e.isSet = object && object->newInterface(id) != nullptr;
                    if (itemType == kValueFloatTexture) {
                        e.link = graph->addFloatConstant(p->getFloat(i, 0.0));
                    } else {
                        const TsUtils::AColor c = p->getAColor(i, 0.0);
                        const float a[4] = {c.r, c.g, c.b, c.a};
                        e.link = graph->addAColorConstant(a);
                    }
                }
                items.add(e);
            }
            value.assignElements(items.begin(), items.count());
            break;
        }
        default:
            break;
    }

    // Animation.
    const AnimationContext* animation = context.animation;
    const int32_t kind = animKindOf(value.type);
    if (animation && animation->recordsAnimation() && p && kind >= 0 &&
        isPluginParamAnimated(plugin, pluginIndex)) {
        AnimatedParamLink* link = animation->params->addParam(plugin, name, animation->sequences,
                                                              *animation->settings, kind, nullptr, nullptr);
        if (link && link->sequence) {
            value.isAnimated = 1;
            ShadingGraphAnimDst* destination = graph->animDestinations().allocate();
            destination->param = &value;
            destination->node = this;
            destination->offset = -1;
            link->sequence->setDestination(destination);
            graph->addAnimSequence(animation->sequences, link->sequence);
        }
    }
}

bool ShadingNode::readParamByIndex(const char* name, ZelkPlugin* plugin, int32_t pluginIndex,
                                   ShadingGraphBuildContext& context) {
    if (!name || !plugin || pluginIndex < 0) return false;
    const int32_t k = findParamIndex(name);
    if (k < 0) return false;
    readParam(k, plugin, pluginIndex, context);
    return true;
}

bool ShadingNode::readParamByName(const char* name, ZelkPlugin* plugin, const char* pluginParamName,
                                  ShadingGraphBuildContext& context) {
    const int32_t index = findPluginParamIndex(plugin, pluginParamName);
    if (index < 0) return false;
    return readParamByIndex(name, plugin, index, context);
}

namespace {

void setParam(ShadingNode& node, const char* name, int32_t i) {
    if (ShadingNodeParam* p = node.findParam(name)) {
        if (p->type == kValueBool)
            p->v.b = i != 0;
        else
            p->v.i = i;
        p->isSet = 1;
    }
}

void setParam(ShadingNode& node, const char* name, float f) {
    if (ShadingNodeParam* p = node.findParam(name)) {
        p->v.f[0] = f;
        p->isSet = 1;
    }
}

// One TexBitmap read: what it needs to aim keyed bitmap-buffer parameters at the node.
class BitmapParamTracker {
public:
    BitmapParamTracker(ShadingGraphBuildContext& context, ZelkPlugin* buffer, ShadingNode& node)
        : m_context(context), m_buffer(buffer), m_node(node) {}

    // kind kAnimString for the file name (field -1), kAnimInt for a field of the node's
    // image-sequence record.
    void track(const char* name, int32_t kind, int64_t field) {
        const AnimationContext* a = m_context.animation;
        AnimatedParamLink* link =
            a->params->addParam(m_buffer, name, a->sequences, *a->settings, kind, nullptr, nullptr);
        if (!link || !link->sequence) return;
        m_node.imageSequence = 1;
        animated = true;
        ShadingGraph* graph = m_node.graph;
        graph->hasImageSequence = 1;
        ShadingGraphAnimDst* d = graph->animDestinations().allocate();
        d->param = nullptr;
        d->node = &m_node;
        d->offset = field;
        if (kind == kAnimString)
            link->sequence->setDestination(static_cast<AnimStringDestination*>(d));
        else
            link->sequence->setDestination(static_cast<AnimIntDestination*>(d));
        graph->addAnimSequence(a->sequences, link->sequence);
    }

    bool animated = false;

private:
    ShadingGraphBuildContext& m_context;
    ZelkPlugin* m_buffer;
    ShadingNode& m_node;
};

}  // namespace

void ShadingNode::readBitmap(ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    TextureRef ref;
    if (ZelkPlugin* buffer = params::getPlugin(plugin, "bitmap")) {
        const int32_t space = params::getInt(buffer, "color_space");
        const float gamma = params::getFloat(buffer, "gamma");
        textureSettings.colorSpace = space;
        textureSettings.gamma = gamma;
        TextureRequests* textures = context.textures;
        if (std::strcmp(params::typeName(buffer), "RawBitmapBuffer") == 0) {
            TextureConversionContext conversion;
            conversion.liveLinkOwner = context.loadContext ? context.loadContext->liveLink : nullptr;
            if (textures) ref = textures->requestTextureFromPlugin(buffer, conversion, textureSettings);
        } else {
            const char* file = params::getString(buffer, "file");
            fileName = TsUtils::CharString(file ? file : "");
            const AnimationContext* animation = context.animation;
            sequence.currentFrame = animation ? int32_t(std::floor(animation->time + 0.5)) : 0;
            sequence.frameSequence = params::getInt(buffer, "frame_sequence") != 0;
            sequence.frameNumber = params::getInt(buffer, "frame_number");
            sequence.frameOffset = params::getInt(buffer, "frame_offset");
            sequence.listStartFrame = params::getInt(buffer, "ifl_start_frame");
            sequence.listPlaybackRate = params::getFloat(buffer, "ifl_playback_rate");
            sequence.listEndCondition = params::getInt(buffer, "ifl_end_condition");
            // The file of the current frame; a file that follows the frame makes this an
            // image-sequence bitmap, moved to each frame's file by the per-frame update.
            TsUtils::CharString resolved = fileName;
            if (textures &&
                textures->resolveSequenceFrame(
                    context.loadContext ? context.loadContext->pathResolver : nullptr, resolved, sequence)) {
                imageSequence = 1;
                graph->hasImageSequence = 1;
            }
            BitmapParamTracker tracker(context, buffer, *this);
            if (animation && animation->recordsAnimation()) {
                tracker.track("file", kAnimString, -1);
                tracker.track("frame_number", kAnimInt, kSequenceFrameNumber);
                tracker.track("frame_offset", kAnimInt, kSequenceFrameOffset);
                tracker.track("frame_sequence", kAnimInt, kSequenceFrameSequence);
                tracker.track("ifl_start_frame", kAnimInt, kSequenceStartFrame);
            }
            if (!resolved.empty() || tracker.animated) {
                // Normal-map loading applies only to a bitmap reached through main inputs.
                normalMapOptions = TextureVariant();
                if (context.openParams == 0)
                    normalMapOptions.forLinearNormalMapInTangentSpace = context.normalMap;
                if (textures)
                    ref = textures->requestTexture(
                        resolved.c_str(), context.loadContext ? context.loadContext->pathResolver : nullptr,
                        textureSettings, &normalMapOptions);
            }
        }
        setParam(*this, "bitmap_color_space", space);
        setParam(*this, "bitmap_inv_gamma", 1.0f / gamma);
        setParam(*this, "bitmap_maya_compatible", params::getInt(buffer, "maya_compatible") != 0 ? 1 : 0);
        setParam(*this, "allow_negative_colors",
                 params::getInt(buffer, "allow_negative_colors") != 0 ? 1 : 0);
        setParam(*this, "bitmap_filter_type",
                 context.filteredBitmaps ? 1 : params::getInt(buffer, "filter_type"));
        if (ref.index >= 0)
            (imageSequence ? graph->sequenceTextureRefs : graph->textureRefs).add(copyTextureRef(ref));
    }
    setParam(*this, "bitmap_force_alpha_to_one",
             params::getInt(plugin, "compatibility_with") == 0 &&
                     params::getInt(plugin, "alpha_from_intensity") == 2
                 ? 1
                 : 0);
    setParam(*this, "bitmap_tex_id", ref.index >= 0 ? ref.index : -1);
    releaseTextureRef(ref);
}

bool ShadingNode::updateImageSequence(const PathResolver* resolver, int32_t frame,
                                      TextureRequests* textures) {
    if (!imageSequence) return false;
    TsUtils::CharString file = fileName;
    sequence.currentFrame = frame;
    TextureRef ref;
    if (textures) {
        textures->resolveSequenceFrame(resolver, file, sequence);
        if (!file.empty())
            ref = textures->requestTexture(file.c_str(), resolver, textureSettings, &normalMapOptions);
    }
    const int32_t index = ref.index >= 0 ? ref.index : -1;
    bool indexChanged = false;
    if (ShadingNodeParam* p = findParam("bitmap_tex_id"); p && p->v.i != index) {
        p->v.i = index;
        p->isSet = 1;
        // An incremental upload rewrites only changed nodes' words.
        changed = 1;
        indexChanged = true;
    }
    if (index >= 0) graph->sequenceTextureRefs.add(copyTextureRef(ref));
    releaseTextureRef(ref);
    return indexChanged;
}

void ShadingNode::readFromPlugin(ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    if (!plugin) return;
    for (int32_t k = 0; k < paramCount; ++k) {
        const int32_t pluginIndex = type->params[k].pluginParamIndex;
        if (pluginIndex < 0)
            params[k].isSet = 1;
        else
            readParam(k, plugin, pluginIndex, context);
    }
    if (std::strcmp(type->name, "TexBerconTile") == 0)
        pattern = TsUtils::CharString(params::getString(plugin, "pattern"));
    readMappingChannels(*this, plugin, context);
    if (std::strcmp(type->name, "TexBitmap") == 0) readBitmap(plugin, context);
    if (std::strcmp(type->name, "UVWGenSelect") == 0 && context.names) {
        uvwgenId = context.names->acquire(params::getString(plugin, "uvwgen_id"));
        if (ShadingNodeParam* id = findParam("uvwgen_id_int")) id->v.i = uvwgenId.index();
        graph->containsUvwSelect = 1;
    }
}

}  // namespace nebx
