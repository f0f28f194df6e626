// The base of the application's parts that reach it only through a host interface: the host
// they were made with, and no copies (the application keeps each part at one place).
#pragma once

namespace kestrix {

template <class Host>
class HostPart {
public:
    explicit HostPart(Host& host) : m_host(host) {}
    HostPart(const HostPart&) = delete;
    HostPart& operator=(const HostPart&) = delete;

protected:
    ~HostPart() = default;

    Host& m_host;
};

}  // namespace kestrix
