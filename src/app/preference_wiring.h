// PreferenceWiring: every preference and scene property tied to its effect on the core's gizmo
// and post-processing options, the denoiser and the render size, light placement, the running
// job, the window and the application, then every value announced once, so the stored
// preferences are in force from the first frame; and the enlarged font's style-sheet rules and
// side-panel width. It reaches the application only through its host.
#pragma once

#include "src/app/host_part.h"

namespace kestrix {

class PreferenceWiringHost;

class PreferenceWiring : private HostPart<PreferenceWiringHost> {
public:
    using HostPart::HostPart;

    // Once, when both property objects exist.
    void connectAppProps();
    // The style sheet's font rules and the side panels' width for the enlarged font or not.
    void onEnlargeFont(bool enlarge);

private:
    bool m_appPropsConnected = false;
    bool m_fontEnlarged = false;
};

}  // namespace kestrix
