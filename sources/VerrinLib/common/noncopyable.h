// Root bases that forbid copying (and, for the first, moving).
#pragma once

namespace Verrin {

class Noncopyable {
public:
    Noncopyable() = default;
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};

class NoncopyableMovable {
public:
    NoncopyableMovable() = default;
    NoncopyableMovable(const NoncopyableMovable&) = delete;
    NoncopyableMovable& operator=(const NoncopyableMovable&) = delete;
    NoncopyableMovable(NoncopyableMovable&&) noexcept = default;
    NoncopyableMovable& operator=(NoncopyableMovable&&) noexcept = default;
};

}  // namespace Verrin
