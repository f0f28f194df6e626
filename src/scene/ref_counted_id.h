// RefCountedID: a counted reference to an entry of a manager that lives above the scene (the
// photometric files of the lights): {owner, entry index (-1 none), flag byte}. A copy takes a
// reference of its own before it lets go of the old one; destroying or resetting an id gives
// its reference back to the owner.
#pragma once

#include <cstdint>

namespace nebx {

// What an owner of counted entries offers its ids.
class RefCountedIDOwner {
public:
    virtual void addIDReference(int32_t index) = 0;
    virtual void releaseIDReference(int32_t index) = 0;

protected:
    ~RefCountedIDOwner() = default;
};

class RefCountedID {
public:
    RefCountedID() = default;
    // Takes over a reference the owner has already counted for the caller.
    RefCountedID(RefCountedIDOwner* owner, int32_t index, uint8_t flag)
        : m_owner(owner), m_index(index), m_flag(flag) {}
    RefCountedID(const RefCountedID& other)
        : m_owner(other.m_owner), m_index(other.m_index), m_flag(other.m_flag) {
        addReference();
    }
    RefCountedID(RefCountedID&& other) noexcept
        : m_owner(other.m_owner), m_index(other.m_index), m_flag(other.m_flag) {
        other.forget();
    }
    ~RefCountedID() { reset(); }

    RefCountedID& operator=(const RefCountedID& other) {
        other.addReference();  // first, so that an id assigned its own entry keeps it
        reset();
        m_owner = other.m_owner;
        m_index = other.m_index;
        m_flag = other.m_flag;
        return *this;
    }
    RefCountedID& operator=(RefCountedID&& other) noexcept {
        if (this == &other) return *this;
        reset();
        m_owner = other.m_owner;
        m_index = other.m_index;
        m_flag = other.m_flag;
        other.forget();
        return *this;
    }

    // Gives the reference back; the id then names no entry.
    void reset() {
        if (m_owner && m_index != -1) m_owner->releaseIDReference(m_index);
        forget();
    }

    RefCountedIDOwner* owner() const { return m_owner; }
    int32_t index() const { return m_index; }
    uint8_t flag() const { return m_flag; }
    bool valid() const { return m_index != -1; }

private:
    void addReference() const {
        if (m_owner && m_index != -1) m_owner->addIDReference(m_index);
    }
    void forget() {
        m_owner = nullptr;
        m_index = -1;
        m_flag = 0;
    }

    RefCountedIDOwner* m_owner = nullptr;
    int32_t m_index = -1;
    uint8_t m_flag = 0;
};

}  // namespace nebx
