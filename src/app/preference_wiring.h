// PreferenceWiring: every preference and scene property tied to its effect on the core's gizmo
// and post-processing options, the denoiser and the render size, light placement, the running
// job, the window and the application, then every value announced once, so the stored
// preferences are in force from the first frame; and the enlarged font's style-sheet rules and
// side-panel width. It reaches the application only through its host.
#pragma once

namespace kestrix {

class PreferenceWiringHost;

class PreferenceWiring {
public:
    explicit PreferenceWiring(PreferenceWiringHost& host) : m_host(host) {}
    PreferenceWiring(const PreferenceWiring&) = delete;
    PreferenceWiring& operator=(const PreferenceWiring&) = delete;

    // Once, when both property objects exist.
    void connectAppProps();
    // The style sheet's font rules and the side panels' width for the enlarged font or not.
    void onEnlargeFont(bool enlarge);

private:
    PreferenceWiringHost& m_host;
    bool m_appPropsConnected = false;
    bool m_fontEnlarged = false;
};

}  // namespace kestrix
