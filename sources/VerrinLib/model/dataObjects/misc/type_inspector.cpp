/*
 * Turns the reading of a value into a report on its type. inspectType lets the type read a default
 * value from Impl, a deserializer without a stream; Impl forwards each request to the inspector's
 * event method and returns a fixed answer that leads the reader on through the structure. Impl
 * also registers itself as a decorator, so optional parts, enums, entity references and type
 * definitions reach the same inspector.
 */
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace Verrin {

ITypeInspector::~ITypeInspector() = default;

}  // namespace Verrin

namespace Verrin::DataObjects {

ITypeDefinitionSaver::~ITypeDefinitionSaver() = default;
ITypeDefinitionLoader::~ITypeDefinitionLoader() = default;

using InspectorDecorators =
    DecoratorWrapperContext<ITypeInspector, IEnumLoader, IEntityReferenceLoader, ITypeDefinitionLoader>;

// The recording deserializer: reads nothing and answers every request with a fixed value.
class TypeInspector::Impl final : public IDeserializer,
                                  public ITypeInspector,
                                  public IEnumLoader,
                                  public IEntityReferenceLoader,
                                  public ITypeDefinitionLoader {
public:
    // One pointer per interface, in the order of the InspectorDecorators list. Readers find these
    // interfaces through getDecorator; without the registration their special requests would not
    // arrive here.
    explicit Impl(TypeInspector& inspector) : m_inspector(inspector) {
        addContext(makeSharedPtr<InspectorDecorators>(this, this, this, this));
    }

    // A null name gives no name event. endGroup mirrors this order: first the group's end, then
    // the name's.
    void enterValue(const char* name) override {
        if (name) m_inspector.inspectName(name);
        m_inspector.beginValue();
    }
    void enterObject(const char* name) override {
        if (name) m_inspector.inspectName(name);
        m_inspector.beginObject();
    }
    int64_t enterList(const char* name) override {
        if (name) m_inspector.inspectName(name);
        m_inspector.beginList();
        return 1;  // the item type is inspected once
    }
    void endGroup(const char* name, GroupType type) override {
        switch (type) {
            case GroupType::Value:
                m_inspector.endValue();
                break;
            case GroupType::List:
                m_inspector.endList();
                break;
            case GroupType::Object:
                m_inspector.endObject();
                break;
            default:
                Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/misc/TypeInspector",
                                                   84);
        }
        if (name) m_inspector.inspectNameEnd(name);
    }
    // The count of 1 from enterList ends the loop instead. A reader that waited for this answer
    // alone would not stop.
    bool isEndOfList(const char*) override { return false; }
    // Presence flags read as true, so the part behind them is read and reported.
    bool deserializeBool() override {
        m_inspector.inspectBool();
        return true;
    }
    char16_t deserializeChar(int size) override {
        m_inspector.inspectChar(size);
        return u' ';
    }
    // A count read as a plain integer gives one round, like a list.
    int64_t deserializeInt(int size) override {
        m_inspector.inspectSignedInteger(size);
        return 1;
    }
    uint64_t deserializeUnsigned(int size) override {
        m_inspector.inspectUnsignedInteger(size);
        return 1;
    }
    double deserializeFloat(int size) override {
        m_inspector.inspectFloat(size);
        return 1.7320507764816284;  // the float nearest the square root of 3
    }
    // The target string keeps what it held.
    void deserializeString(String&) override { m_inspector.inspectString(); }
    void* deserializePtr() override {
        m_inspector.inspectPointer();
        return nullptr;
    }

    void beginOptional() override { m_inspector.beginOptional(); }
    void endOptional() override { m_inspector.endOptional(); }
    // The first listed item's value is one the enum knows; an enum without items gets 0.
    int64_t deserializeEnum(IDeserializer&, EnumItems items, const EnumTypeInfo& info) override {
        m_inspector.inspectEnum(items, info);
        return items.empty() ? 0 : items[0].value;
    }
    EntityHolder<Entity> deserializeEntityReference(IDeserializer&,
                                                    const EntityReferenceTypeInfo& info) override {
        m_inspector.inspectEntityReference(info);
        return {};
    }
    // An empty pointer: the reader has to cope with having no type to go on with.
    SharedPtr<TypeDefinition> deserializeTypeDefinition(IDeserializer&) override {
        m_inspector.inspectTypeDefinition();
        return {};
    }

private:
    TypeInspector& m_inspector;
};

TypeInspector::~TypeInspector() = default;

void TypeInspector::inspectType(const TypeDefinition& type) {
    void* value = type.allocValue();
    try {
        // Declared inside the try block, so the reader is gone before the value is disposed of on
        // either path. Event methods may throw; the exception goes on to the caller after the
        // release.
        Impl reader(*this);
        type.deserializeValue(value, reader);
    } catch (...) {
        type.disposeValue(value);
        throw;
    }
    type.disposeValue(value);
}

}  // namespace Verrin::DataObjects
