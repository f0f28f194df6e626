/*
 * Implements the public handles as thin wrappers over shared readers from the detail layer. A
 * handle without a reader mostly answers with neutral values, while single scalar samples and
 * indexed property headers throw. Sample calls first turn the selector into an index, using the
 * property's own time sampling and sample count, then ask the reader. Instances are resolved in
 * one place, when a child is opened by index. That step swaps in the source's reader, keeps the
 * instance's name and path in the handle, and records the chain and parent that deeper openings
 * and parent lookups depend on.
 */
#include "platform/alembic/abc_objects.h"

#include "platform/alembic/abc_error.h"
#include "platform/alembic/detail/layout.h"
#include "platform/alembic/detail/readers.h"

namespace kxabc {

namespace detail {
// The sources of the instances an object was reached through, nearest first.
struct InstanceLink {
    std::string source;
    // Null at the outermost instance. Links are immutable and shared, so siblings opened below one
    // instance can point at the same chain.
    std::shared_ptr<const InstanceLink> up;
    // Counts the links from this one to the outermost, so the nesting limit is tested without
    // walking the chain.
    size_t depth = 1;
};
}  // namespace detail

namespace {

// Instances inside instances deeper than this are refused.
constexpr size_t kMaxInstanceNesting = 16;

// Static, because callers receive a reference that must outlive the handle. Its type is the
// default, compound, so check valid() before trusting the kind.
const PropertyHeader& emptyHeader() {
    static const PropertyHeader header;
    return header;
}
const ObjectHeader& emptyObjectHeader() {
    static const ObjectHeader header;
    return header;
}

// The root is the one path that ends in a slash, so it is dropped before joining: "/" and "a" give
// "/a", "/a" and "b" give "/a/b".
std::string childPath(const std::string& parent, const std::string& name) {
    return (parent == "/" ? "" : parent) + "/" + name;
}

// Counts slashes, so "/a/b" has depth 2; the root also holds one slash but counts as 0.
size_t pathDepth(const std::string& path) {
    size_t n = 0;
    for (char c : path) n += c == '/';
    return path == "/" ? 0 : n;
}

// The source path an instance names, when the object is one.
bool instanceSourceOf(detail::ObjectReader& object, std::string& source) {
    const detail::CompoundReaderPtr props = object.properties();
    const size_t i = props->propertyIndex(detail::kInstanceSourceProperty);
    // A lookup by name signals absence with an index equal to the count; the child lookups here
    // rely on the same convention.
    if (i == props->numProperties()) return false;
    const PropertyHeader& h = props->propertyHeader(i);
    if (!h.isScalar() || h.dataType.pod != kStringPOD || h.dataType.extent != 1)
        fail("an instance whose source is not a text");
    const detail::ScalarReaderPtr scalar = props->scalar(i);
    if (scalar->numSamples() < 1) fail("an instance without its source");
    source = scalar->getStrings(0).front();
    return true;
}

// Walks the stored hierarchy from the given object without resolving instances, so a path leading
// below an instance finds only what is stored there. For "/a/b" it looks up "a", then "b"; for "/"
// the loop does not run and the starting object is returned. A missing name or a relative path
// gives null.
detail::ObjectReaderPtr findByPath(detail::ObjectReaderPtr object, const std::string& path) {
    if (path.empty() || path[0] != '/') return nullptr;
    size_t at = 1;
    while (object && at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const size_t i = object->childIndex(path.substr(at, end - at));
        object = i < object->numChildren() ? object->child(i) : nullptr;
        at = end + 1;
    }
    return object;
}

}  // namespace

// Archive

IObject IArchive::getTop() const { return m_reader ? IObject(m_reader->top()) : IObject(); }

const std::string& IArchive::getName() const {
    static const std::string none;
    return m_reader ? m_reader->name() : none;
}

uint32_t IArchive::getNumTimeSamplings() const { return m_reader ? m_reader->numTimeSamplings() : 0; }

TimeSamplingPtr IArchive::getTimeSampling(uint32_t index) const {
    return m_reader ? m_reader->timeSampling(index) : nullptr;
}

// Scalar and array properties

template <class Reader>
const PropertyHeader& ISampledProperty<Reader>::getHeader() const {
    return m_reader ? m_reader->header() : emptyHeader();
}
template <class Reader>
index_t ISampledProperty<Reader>::getNumSamples() const {
    return m_reader ? m_reader->numSamples() : 0;
}
template <class Reader>
bool ISampledProperty<Reader>::isConstant() const {
    return m_reader ? m_reader->isConstant() : true;
}
template <class Reader>
TimeSamplingPtr ISampledProperty<Reader>::getTimeSampling() const {
    return m_reader ? m_reader->header().timeSampling : nullptr;
}

// The member templates are defined in this file and the header declares these instantiations
// extern, so another reader type needs its own line here and there.
template class ISampledProperty<detail::ScalarReader>;
template class ISampledProperty<detail::ArrayReader>;

void IScalarProperty::get(void* out, const ISampleSelector& selector) const {
    // Unlike the array version, this throws for an invalid handle, since a raw output buffer has
    // no way to show that nothing was written.
    if (!m_reader) fail("a sample of a property that is not valid");
    m_reader->getSample(selector.getIndex(getTimeSampling(), getNumSamples()), out);
}

std::vector<std::string> IScalarProperty::getStrings(const ISampleSelector& selector) const {
    if (!m_reader) fail("a sample of a property that is not valid");
    return m_reader->getStrings(selector.getIndex(getTimeSampling(), getNumSamples()));
}

void IArrayProperty::get(ArraySamplePtr& out, const ISampleSelector& selector) const {
    if (!m_reader || m_reader->numSamples() <= 0) {
        // Clears the caller's pointer so that a sample from an earlier call is not mistaken for
        // this one.
        out.reset();
        return;
    }
    out = m_reader->getSample(selector.getIndex(getTimeSampling(), getNumSamples()));
}

bool IArrayProperty::getKey(Digest& out, const ISampleSelector& selector) const {
    if (!m_reader || m_reader->numSamples() <= 0) return false;
    return m_reader->getKey(selector.getIndex(getTimeSampling(), getNumSamples()), out);
}

// Compounds

const PropertyHeader& ICompoundProperty::getHeader() const {
    return m_reader ? m_reader->header() : emptyHeader();
}
size_t ICompoundProperty::getNumProperties() const { return m_reader ? m_reader->numProperties() : 0; }

const PropertyHeader& ICompoundProperty::getPropertyHeader(size_t i) const {
    // An index past the end throws here, while the lookup by name returns null for an unknown
    // property.
    if (!m_reader || i >= m_reader->numProperties()) fail("a property index past the end of its compound");
    return m_reader->propertyHeader(i);
}

const PropertyHeader* ICompoundProperty::getPropertyHeader(const std::string& name) const {
    if (!m_reader) return nullptr;
    const size_t i = m_reader->propertyIndex(name);
    return i < m_reader->numProperties() ? &m_reader->propertyHeader(i) : nullptr;
}

ICompoundProperty ICompoundProperty::getCompound(const std::string& name) const {
    const PropertyHeader* h = getPropertyHeader(name);
    // The kind is tested before the reader is asked to open anything, so a property of another
    // kind gives an invalid handle.
    if (!h || !h->isCompound()) return {};
    return ICompoundProperty(m_reader->compound(m_reader->propertyIndex(name)));
}

IScalarProperty ICompoundProperty::getScalar(const std::string& name) const {
    const PropertyHeader* h = getPropertyHeader(name);
    if (!h || !h->isScalar()) return {};
    return IScalarProperty(m_reader->scalar(m_reader->propertyIndex(name)));
}

IArrayProperty ICompoundProperty::getArray(const std::string& name) const {
    const PropertyHeader* h = getPropertyHeader(name);
    if (!h || !h->isArray()) return {};
    return IArrayProperty(m_reader->array(m_reader->propertyIndex(name)));
}

// Objects

IObject::IObject(std::shared_ptr<detail::ObjectReader> reader) : m_reader(std::move(reader)) {
    // The header is copied because getChild replaces name and path in the handle, while the reader
    // keeps those of the stored object.
    if (m_reader) m_header = m_reader->header();
}

size_t IObject::getNumChildren() const { return m_reader ? m_reader->numChildren() : 0; }

const ObjectHeader& IObject::getChildHeader(size_t i) const {
    // Gives the header as stored: for an instance, or a child below one, path and metadata can
    // differ from those of the object getChild opens.
    if (!m_reader || i >= m_reader->numChildren()) return emptyObjectHeader();
    return m_reader->childHeader(i);
}

IObject IObject::getChild(const std::string& name) const {
    if (!m_reader) return {};
    // An unknown name yields the child count, which the range check of the index overload turns
    // into an invalid object.
    return getChild(m_reader->childIndex(name));
}

IObject IObject::getChild(size_t i) const {
    if (!m_reader || i >= m_reader->numChildren()) return {};
    detail::ObjectReaderPtr reader = m_reader->child(i);
    const std::string path = childPath(getFullName(), reader->header().name);
    // Measured on the path as opened, which grows with each instance passed through, not on the
    // stored depth.
    if (pathDepth(path) > detail::kMaxObjectDepth) fail("objects nested too deeply through instances");

    IObject child;
    std::string source;
    if (instanceSourceOf(*reader, source)) {
        // The source may not hold the instance, directly or through the instances above it.
        const std::string& realParent = m_reader->header().fullName;
        // Compares stored paths. Source "/a" is refused under real parent "/a" or "/a/b"; the
        // added slash keeps "/ab" from matching.
        bool cycle = source == "/" || realParent == source || realParent.rfind(source + "/", 0) == 0;
        // Catches loops through several sources: if "/a/x" names "/b" and "/b/y" names "/a", the
        // second arrival at either source finds it already in the chain.
        for (auto link = m_instanceLink; link && !cycle; link = link->up) cycle = link->source == source;
        if (cycle) fail("the instance \"" + path + "\" would contain itself");
        // The first instance has nesting 1; 16 is accepted and 17 throws.
        const size_t nesting = m_instanceLink ? m_instanceLink->depth + 1 : 1;
        if (nesting > kMaxInstanceNesting) fail("instances nested too deeply");
        detail::ObjectReaderPtr target = findByPath(reader->archive()->top(), source);
        if (!target) fail("the instance \"" + path + "\" names a source that is not there: " + source);
        std::string further;
        // A source must be an ordinary object, so a single resolution step is enough and the
        // opened reader is never itself an instance.
        if (instanceSourceOf(*target, further)) fail("the instance \"" + path + "\" names another instance");
        // Must come before the move below, which leaves target empty.
        child.m_header = {reader->header().name, path, target->header().metaData};
        child.m_reader = std::move(target);
        child.m_instanceRoot = true;
        child.m_sourcePath = source;
        child.m_instanceLink =
            std::make_shared<detail::InstanceLink>(detail::InstanceLink{source, m_instanceLink, nesting});
    } else {
        child.m_header = reader->header();
        // Below an instance the reader still reports the source's path: "/a/x" reached through
        // instance "/i" of "/a" becomes "/i/x".
        child.m_header.fullName = path;
        child.m_reader = std::move(reader);
        child.m_instanceLink = m_instanceLink;
    }
    // Below an instance the reader's parent lies in the source's hierarchy, so the handle it was
    // opened from is kept. Elsewhere the reader's parent suffices and no copy is made.
    if (child.m_instanceLink) child.m_parent = std::make_shared<const IObject>(*this);
    return child;
}

IObject IObject::getParent() const {
    if (m_parent) return *m_parent;
    if (!m_reader) return {};
    detail::ObjectReaderPtr parent = m_reader->parent();
    return parent ? IObject(std::move(parent)) : IObject();
}

ICompoundProperty IObject::getProperties() const {
    return m_reader ? ICompoundProperty(m_reader->properties()) : ICompoundProperty();
}

// For an instance these are the hashes of the source, whose reader the handle holds.
bool IObject::getPropertiesHash(Digest& out) const { return m_reader && m_reader->propertiesHash(out); }
bool IObject::getChildrenHash(Digest& out) const { return m_reader && m_reader->childrenHash(out); }

// Builds a new handle with the default error policy and an empty log; settings made on another
// IArchive handle do not carry over.
IArchive IObject::getArchive() const { return m_reader ? IArchive(m_reader->archive()) : IArchive(); }

}  // namespace kxabc
