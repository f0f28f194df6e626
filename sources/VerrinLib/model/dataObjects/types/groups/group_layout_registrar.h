// Registration of native groups. While a registrar is active on a thread, the members of the
// group's prototype object report themselves to it instead of binding to a registered type; the
// layout they fill becomes the group type. Registrars nest: a prototype may register other
// groups first.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class GroupLayout;
class TypeDefinition;
class ValueStorage;
class PropertyLocator;
enum class PropertyKind : int32_t;

class VERRIN_API GroupLayoutRegistrar : public Noncopyable {
public:
    // Becomes the thread's active registrar.
    GroupLayoutRegistrar(GroupLayout& layout, const void* prototype, uint64_t prototypeSize);
    // Reinstates the registrar active before.
    ~GroupLayoutRegistrar();

    // Completes the layout and checks it against the parent group.
    void finalizeRegistration();
    // The group storage member of the prototype; parent names the group it extends.
    void registerGroup(ValueStorage& storage, Optional<TypeIndex> parent);
    // A property member; a null type is a value type that nobody registered.
    void registerProperty(String name, const SharedPtr<TypeDefinition>& type, TypeIndex valueType,
                          PropertyKind kind, PropertyLocator& locator);

private:
    GroupLayoutRegistrar* m_previous;
    GroupLayout* m_layout;
    const void* m_prototype;
    uint64_t m_prototypeSize;
    ValueStorage* m_currentStorage = nullptr;
};

// The name and version a native group registers under, when it sets them; the first setting
// for a type wins. Used only during static initialisation and start-up, on one thread.
class VERRIN_API GroupOptionsHandler {
public:
    struct RegistrationOptions {
        Optional<String> name;
        Optional<int32_t> version;
    };

    static void setRegistrationOptions(RegistrationOptions options, TypeIndex type);
    static RegistrationOptions getRegistrationOptions(TypeIndex type);
};

namespace Detail {
// Registers the completed layout as the group type of the native type.
VERRIN_API bool registerGroupImpl(GroupLayout layout, TypeIndex type);
}  // namespace Detail

}  // namespace Verrin::DataObjects
