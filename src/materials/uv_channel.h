// Which entry of a material's channel set a mapping plugin reads: texture slots and graph
// nodes refer to the entry, not to the channel itself, and the default channel needs none.
#pragma once

#include <cstdint>

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

struct ChannelSet;

// The channel Bercon tiles read their ids from, and TexMultiX its ids.
inline constexpr int32_t kIdChannel = 99;

// The set entry (0 to 7) of the channel the plugin maps by, entered when new; -1 for the
// default channel d, for a full set, for plugins that name no channel and for a null set
// or plugin. centre picks TexBerconTile's "center_channel" over its "uv_channel"; noRead
// gives TexBerconTile the id channel.
int32_t resolveUVChannel(ChannelSet* set, TsUtils::ZelkPlugin* plugin, int32_t d, bool centre, bool noRead);

}  // namespace nebx
