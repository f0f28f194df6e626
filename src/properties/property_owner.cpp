/*
 * Keeps an owner's observer table and ties the property list's life to the owner: removal leaves a
 * null entry, a later compaction drops it, and destruction releases the list first.
 */
#include "src/properties/property_owner.h"

namespace nebx {

PropertyOwner::PropertyOwner(const InternedString& group, void* object)
    : m_properties(this), m_group(group), m_object(object) {}

PropertyOwner::~PropertyOwner() {
    // Must come first, because the release calls the observers through m_observers, which is freed
    // below.
    m_properties.release();
    compactObservers();
    m_group.release();
    m_observers.freeMem();
}

void PropertyOwner::addObserver(PropertyObserver* observer) {
    if (!observer) return;
    for (PropertyObserver* o : m_observers)
        if (o == observer) return;
    m_observers.add(observer);
}

void PropertyOwner::removeObserver(PropertyObserver* observer) {
    if (!observer) return;
    for (PropertyObserver*& o : m_observers)
        if (o == observer) {
            o = nullptr;
            return;
        }
}

void PropertyOwner::compactObservers() {
    bool hasNull = false;
    for (PropertyObserver* o : m_observers) hasNull |= o == nullptr;
    if (!hasNull) return;
    // Growth step 100 keeps the capacity a multiple of 100.
    TsUtils::Table<PropertyObserver*> compacted(100);
    // Entries [first, null, second] become [first, second].
    for (PropertyObserver* o : m_observers)
        if (o) compacted.add(o);
    m_observers = std::move(compacted);
}

}  // namespace nebx
