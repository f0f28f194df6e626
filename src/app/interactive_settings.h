// InteractiveSettings: the interactive render size and camera that an offline job sets aside
// while it renders with its own, and puts back at its end.
#pragma once

#include <cstdint>

namespace kestrix {

class InteractiveSettings {
public:
    // Keeps the present settings, unless a job already set them aside: a sequence's later
    // frames must not keep the job's own.
    void setAside(int32_t width, int32_t height, int32_t camType, double orthoWidth) {
        if (m_setAside) return;
        m_width = width;
        m_height = height;
        m_camType = camType;
        m_orthoWidth = orthoWidth;
        m_setAside = true;
    }
    // A job's settings are in force.
    bool isSetAside() const { return m_setAside; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t camType() const { return m_camType; }
    double orthoWidth() const { return m_orthoWidth; }
    // An interactive size asked for while a job renders: the job's end puts it back.
    void keepSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }
    // The settings are back: the camera's are forgotten, the size stays for a later job.
    void putBack() {
        m_setAside = false;
        m_camType = 0;
        m_orthoWidth = 0.0;
    }

private:
    bool m_setAside = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_camType = 0;
    double m_orthoWidth = 0.0;
};

}  // namespace kestrix
