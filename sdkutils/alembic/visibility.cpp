#include "sdkutils/alembic/visibility.h"

#include <exception>

VisibilityProperty getVisibilityProperty(const kxabc::IObject& object) {
    return VisibilityProperty(object.getProperties(), "visible");
}

VisibilityProperty findVisibilityProperty(const kxabc::IObject& object) {
    VisibilityProperty own = getVisibilityProperty(object);
    if (own.valid()) return own;
    for (kxabc::IObject o = object.getParent(); o.valid(); o = o.getParent()) {
        VisibilityProperty p = getVisibilityProperty(o);
        if (p.valid()) return p;
    }
    return own;
}

int32_t ownVisibility(const kxabc::IObject& object, const kxabc::ISampleSelector& selector) {
    // An unreadable value (a damaged archive) counts as deferred.
    try {
        const VisibilityProperty p = getVisibilityProperty(object);
        if (!p.valid() || p.getNumSamples() < 1) return -1;
        return p.getValue(selector);
    } catch (const std::exception&) {
        return -1;
    }
}

int32_t isObjectVisible(const kxabc::IObject& object, const kxabc::ISampleSelector& selector,
                        VisibilityCache& cache, int useCache) {
    const char* path = object.getFullName().c_str();
    if (useCache) {
        const uint32_t at = cache.find(path);
        if (at != cache.capacity()) return cache.valueAt(at);
    }
    int32_t result = ownVisibility(object, selector);
    if (result == -1) {
        const kxabc::IObject parent = object.getParent();
        result = parent.valid() ? isObjectVisible(parent, selector, cache, 1) : 1;
    }
    if (useCache) cache[path] = result;
    return result;
}
