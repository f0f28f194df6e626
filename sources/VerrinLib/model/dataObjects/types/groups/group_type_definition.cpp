/*
 * Places the property values of a group in one block of memory and carries out value operations by
 * passing them on to each property at its offset. Properties are collected first; endLayout then
 * works out offsets, size, alignment and the storage list, so it has to run before a
 * GroupTypeDefinition is built, whose constructor copies the totals. Value operations walk the
 * storage list, while names and serialization use the declaration list. Native objects are tied to
 * the layout by the byte distance between their storage and each locator.
 */
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace Verrin::DataObjects {

namespace {

// A null group or a property that endLayout has not placed gives null, which the callers pass on
// to the property as it is.
void* propertyAt(void* group, const PropertyDefinition& p) {
    if (!group || p.getValueOffset() == PropertyDefinition::kNoOffset) return nullptr;
    return static_cast<unsigned char*>(group) + p.getValueOffset();
}

const void* propertyAt(const void* group, const PropertyDefinition& p) {
    return propertyAt(const_cast<void*>(group), p);
}

}  // namespace

GroupLayout::GroupLayout() noexcept = default;
// Moving hands over the shared pointers and not the definitions themselves, so raw definition
// pointers held by locators stay good.
GroupLayout::GroupLayout(GroupLayout&&) noexcept = default;
GroupLayout& GroupLayout::operator=(GroupLayout&&) noexcept = default;
GroupLayout::~GroupLayout() = default;

void GroupLayout::addProperty(const SharedPtr<PropertyDefinition>& property) { m_declared.add(property); }

// Only remembers the parent. Its properties are matched and taken over in endLayout, so this may
// come before or after addProperty but must precede endLayout.
void GroupLayout::registerParentGroup(const SharedPtr<GroupTypeDefinition>& parent) { m_parent = parent; }

// The result is a view into the layout's own list and is good only while that list does not
// change.
ArrayView<const SharedPtr<PropertyDefinition>> GroupLayout::getProperties(Usage usage, Scope scope) const {
    const Stack<SharedPtr<PropertyDefinition>>* list = nullptr;
    switch (usage) {
        case Usage::Declaration:
            list = &m_declared;
            break;
        case Usage::Storage:
            list = &m_storage;
            break;
        default:
            Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/groups/GroupLayout",
                                               26);
    }
    int64_t skip = 0;
    switch (scope) {
        case Scope::All:
            break;
        case Scope::Own:
            // Inherited properties lead both lists, so skipping the parent's count leaves the own
            // ones: with 2 in the parent and 5 in all, the view covers the last 3.
            if (m_parent) skip = m_parent->getLayout().getProperties(usage, Scope::All).size();
            break;
        default:
            Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/groups/GroupLayout",
                                               38);
    }
    // Before endLayout the storage list is still empty although the parent has entries. Without
    // the limit, a skip of 2 on an empty list would give a length of -2.
    skip = std::min<int64_t>(skip, list->size());
    return {list->data() + skip, list->size() - skip};
}

void GroupLayout::setupGroupStub(const SharedPtr<GroupTypeDefinition>& group,
                                 const SharedPtr<BackingStore>& store, const void* data, void* stub,
                                 uint64_t stubSize) const {
    // A layout that never recorded where the storage sits has nothing to build, so the stub memory
    // is left untouched.
    if (!stub || m_stubOffset == kNoOffset) return;
    unsigned char* storage = static_cast<unsigned char*>(stub) + m_stubOffset;
    // Built in place over raw memory, so whoever owns the stub has to destroy the storage.
    new (storage) ValueStorage(group, store, data);
    // The declaration list includes inherited properties, so one pass binds every locator with a
    // known offset. The offsets count from the storage, not from the start of the stub.
    for (const SharedPtr<PropertyDefinition>& p : m_declared)
        if (const Optional<int64_t> offset = p->getPropertyLocatorOffset())
            reinterpret_cast<PropertyLocator*>(storage + *offset)->property = p.get();
}

void GroupLayout::setupPropertyLocator(const ValueStorage* storage, PropertyLocator& locator) const {
    if (!storage) return;
    const int64_t offset =
        reinterpret_cast<const unsigned char*>(&locator) - reinterpret_cast<const unsigned char*>(storage);
    // With the storage at address 1000 and the locator at 1040, this looks for the property
    // recorded with offset 40; the first match wins.
    for (const SharedPtr<PropertyDefinition>& p : m_declared) {
        const Optional<int64_t> own = p->getPropertyLocatorOffset();
        if (own && *own == offset) {
            locator.property = p.get();
            return;
        }
    }
}

void GroupLayout::endLayout() {
    // Everything computed here starts afresh, so running endLayout again on the same properties
    // gives the same result.
    m_storage.clear();
    m_size = 0;
    m_alignment = 1;
    m_trivialStorage = true;
    int32_t first = 0;
    if (m_parent) {
        const GroupLayout& parent = m_parent->getLayout();
        // Only the count is checked here. The loop below compares by position, so the inherited
        // properties must come first and in the parent's order.
        if (m_declared.size() < parent.m_declared.size())
            throw Exception(String("The group layout does not contain all parent properties of ") +
                            m_parent->getName() + ".");
        // A derived group shares its parent's definitions, with their offsets, defaults and validators.
        for (int32_t i = 0; i < parent.m_declared.size(); ++i) {
            const SharedPtr<PropertyDefinition>& d = m_declared[i];
            const SharedPtr<PropertyDefinition>& p = parent.m_declared[i];
            // The definition is already the parent's own, as when the layout is completed a second
            // time.
            if (d == p) continue;
            if (d->getName().view() != p->getName().view() || d->getType() != p->getType() ||
                d->getKind() != p->getKind())
                throw Exception(String("The property ") + d->getName().view().quoted() +
                                " cannot be mapped to parent group's property " +
                                p->getName().view().quoted() + ".");
            // From here on the parent's locator offset applies too, so a derived native object
            // must keep its inherited locators at the same distance from the storage as the parent
            // does.
            m_declared[i] = p;
        }
        // Starting from the parent's totals makes the parent's block the front part of this one,
        // so the parent's value offsets also hold in a derived value.
        m_storage = parent.m_storage;
        m_size = parent.m_size;
        m_alignment = parent.m_alignment;
        m_trivialStorage = parent.m_trivialStorage;
        first = parent.m_declared.size();
    }
    for (int32_t i = first; i < m_declared.size(); ++i) {
        PropertyDefinition& p = *m_declared[i];
        m_storage.add(m_declared[i]);
        // The rounding below needs a power of two. With alignment 8, a size of 5 gives (7 | 4) + 1
        // = 8, a size of 8 stays at 8 and a size of 9 gives (7 | 8) + 1 = 16.
        const uint64_t a = p.getStorageAlignment();
        // The size so far rounded up to the alignment; the total stays unrounded.
        const uint64_t offset = m_size == 0 ? 0 : ((a - 1) | (m_size - 1)) + 1;
        p.setValueOffset(int64_t(offset));
        // An 8-byte value followed by a 4-byte one ends at 12, not 16. A derived group can thus
        // put its next 4-byte property at 12, while code that lays values side by side has to
        // round up by itself.
        m_size = offset + p.getStorageSize();
        m_alignment = std::max(m_alignment, a);
        // A single property without trivial storage is enough to make the whole group non-trivial.
        m_trivialStorage = m_trivialStorage && p.hasTrivialStorage();
    }
}

// The base class is initialised before the members, so it reads size, alignment and flags while
// the layout parameter is still intact; only then is it moved into m_layout.
GroupTypeDefinition::GroupTypeDefinition(String name, int32_t version, GroupLayout layout)
    : TypeDefinition(
          std::move(name), layout.getSize(), layout.getAlignment(),
          layout.hasTrivialStorage() ? Flags<TypeFlag>(TypeFlag::TrivialStorage) : Flags<TypeFlag>()),
      m_version(version),
      m_layout(std::move(layout)) {
    // The list holds inherited properties as well, so an own property cannot reuse a name from the
    // parent. Names differing only in case count as different.
    std::unordered_set<std::u16string> names;
    for (const SharedPtr<PropertyDefinition>& p :
         m_layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        const String& n = p->getName();
        if (!names.emplace(n.text(), size_t(n.length())).second)
            throw Exception(String("Duplicate property of the name ") + n.view().quoted() + " within group " +
                            getName().view().quoted() + ".");
    }
}

GroupTypeDefinition::~GroupTypeDefinition() = default;

SharedPtr<PropertyDefinition> GroupTypeDefinition::lookupProperty(const String& name) const {
    for (const SharedPtr<PropertyDefinition>& p :
         m_layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All))
        if (p->getName().view() == name.view()) return p;
    return {};
}

// Derived groups share their parent's definition objects, so a parent's property is found here
// too, but a derived group's own property is not found in the parent.
bool GroupTypeDefinition::containsProperty(const SharedPtr<PropertyDefinition>& property) const {
    for (const SharedPtr<PropertyDefinition>& p :
         m_layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All))
        if (p == property) return true;
    return false;
}

TypeKind GroupTypeDefinition::getKind() const { return TypeKind::Group; }

bool GroupTypeDefinition::canCastTo(const SharedPtr<TypeDefinition>& target) const {
    if (target.get() == this) return true;
    if (!target || target->getKind() != TypeKind::Group) return false;
    // Walks upwards only, comparing definition objects: a derived group casts to its ancestors,
    // but a parent does not cast to a group derived from it.
    for (const GroupTypeDefinition* g = m_layout.getParent().get(); g; g = g->m_layout.getParent().get())
        if (g == target.get()) return true;
    return false;
}

void GroupTypeDefinition::constructDefaultValue(void* value) const {
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::All))
        p->constructDefaultValue(propertyAt(value, *p));
}

// Source and target are addressed with the same offsets, so the source must be a value of this
// group or of one derived from it.
void GroupTypeDefinition::constructCopyValue(void* value, const void* source) const {
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::All))
        p->constructCopyValue(propertyAt(value, *p), propertyAt(source, *p));
}

// Properties are destroyed in the order they were constructed, not in reverse, so none may depend
// on a later one outliving it.
void GroupTypeDefinition::destructValue(void* value) const {
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::All))
        p->destructValue(propertyAt(value, *p));
}

bool GroupTypeDefinition::areValuesEqual(const void* a, const void* b) const {
    // The same address counts as equal without asking the properties.
    if (a == b) return true;
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::All))
        if (!p->areValuesEqual(propertyAt(a, *p), propertyAt(b, *p))) return false;
    return true;
}

TypeDefinition::Operations GroupTypeDefinition::getSupportedOperations() const { return {}; }

void GroupTypeDefinition::performBinaryOperation(Operation, void*, const void*, const void*) const {
    throw Exception(u"Operations are not supported on group types!");
}

void GroupTypeDefinition::performTernaryOperation(Operation, void*, const void*, const void*,
                                                  const void*) const {
    throw Exception(u"Operations are not supported on group types!");
}

// A group without properties counts as default, since nothing can object.
bool GroupTypeDefinition::isDefaultValue(const void* value) const {
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::All))
        if (!p->isDefaultValue(propertyAt(value, *p))) return false;
    return true;
}

void GroupTypeDefinition::serializeValue(const void* value, ISerializer& s) const {
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        // The UTF-8 copy is held in a local so that its text stays alive until endGroup has used
        // it.
        const auto name = p->getName().toUtf8();
        s.enterValue(name.text());
        p->serializeValue(propertyAt(value, *p), s);
        s.endGroup(name.text(), GroupType::Value);
    }
}

void GroupTypeDefinition::deserializeValue(void* value, IDeserializer& d) const {
    // Elements are entered in declaration order, the order in which serializeValue writes them.
    for (const auto& p : m_layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        const auto name = p->getName().toUtf8();
        // A member that fails leaves its element, so that a reader which catches the error stays in place.
        d.enterValue(name.text());
        Verrin::Detail::inGroup(d, name.text(), GroupType::Value,
                                [&] { p->deserializeValue(propertyAt(value, *p), d); });
    }
}

}  // namespace Verrin::DataObjects
