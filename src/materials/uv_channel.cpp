/*
 * Turns a mapping plugin into an entry of the channel set: the plugin's type name picks the
 * parameter that holds its channel, and the number or name found there is added to the set.
 * Numbers go in together with the default d, and a type that no test matches gives -1.
 */
#include "src/materials/uv_channel.h"

#include <cstring>

#include "src/materials/geometry_info.h"
#include "src/materials/material_util.h"
#include "src/materials/plugin_params.h"

namespace nebx {

namespace {

using material_util::isEmpty;

}  // namespace

int32_t resolveUVChannel(ChannelSet* set, TsUtils::ZelkPlugin* plugin, int32_t d, bool centre, bool noRead) {
    if (!set || !plugin) return -1;
    const char* type = params::typeName(plugin);
    auto is = [&](const char* name) { return std::strcmp(type, name) == 0; };
    // The id channel is fixed for this type, so no parameter is read; when d is already 99 no
    // entry is needed.
    if (is("TexMultiX")) return d == kIdChannel ? -1 : set->addNumber(kIdChannel, d);
    if (is("TexBerconTile")) {
        const int32_t channel =
            noRead ? kIdChannel : params::getInt(plugin, centre ? "center_channel" : "uv_channel");
        return set->addNumber(channel, d);
    }
    if (is("UVWGenBercon")) return set->addNumber(params::getInt(plugin, "channel"), d);
    if (is("UVWGenChannel")) return set->addNumber(params::getInt(plugin, "uvw_channel"), d);
    if (is("UVWGenMayaPlace2dTexture")) {
        // A set name wins over the number, which is read when the name is empty.
        const char* name = params::getString(plugin, "uv_set_name");
        return isEmpty(name) ? set->addNumber(params::getInt(plugin, "uvw_channel"), d) : set->addName(name);
    }
    if (is("TexMeshVertexColorChannel")) {
        const char* name = params::getString(plugin, "channel_name");
        return isEmpty(name) ? set->addNumber(params::getInt(plugin, "channelIndex"), d) : set->addName(name);
    }
    if (is("TexUserColor")) return set->addName(params::getString(plugin, "user_attribute"));
    return -1;
}

}  // namespace nebx
