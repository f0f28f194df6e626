/*
 * Keeps one process-wide table of entity class records behind a reader-writer lock, indexed by
 * name, by key address and by pointer type. Registration enters a record under the write lock;
 * lookups take the read lock and start from a name or from an EntityClassInfo, whose missing
 * fields are copied from the record found. Factories run with the lock released, because they may
 * come back into the database. Serial numbers and the live-instance count are plain atomics beside
 * the table and need no lock.
 */
#include "sources/VerrinLib/model/entities/entity_database.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/string/encodings.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/byte_hash.h"

namespace Verrin {

using ClassKey = EntityClassInfo::ClassKey;
using ClassList = Stack<EntityClassInfo, HeapAllocator>;

namespace {

// Records are never removed, so views of their names and pointers to their keys stay valid.
struct Registration : DataObjects::UserDataOwner {
    Registration(StringView className, EntityDatabase::ClassKind classKind, const EntityClassInfo& info,
                 EntityDatabase::Factory classFactory)
        : name(className), kind(classKind), classInfo(info), factory(std::move(classFactory)) {
        // The key views the record's own copy of the name, since the caller's text may be gone
        // after registration.
        key.name = name.view();
        key.nameHash = EntityDatabase::hashClassName(key.name);
    }

    String name;
    EntityDatabase::ClassKind kind;
    // Its classKey is set by enter(), so that copies handed out lead back to this very record.
    EntityClassInfo classInfo;
    // Identified by its address, not its contents: classesByKey and the comparison of infos both
    // use the pointer.
    ClassKey key;
    // An empty factory is the one mark of an abstract class.
    EntityDatabase::Factory factory;
};

struct TypeIndexHash {
    size_t operator()(TypeIndex t) const noexcept { return static_cast<size_t>(t.getHash()); }
};

// Hashing an info without a key completes it through the database, which takes the read lock. An
// info must therefore have its key before it is looked up in the cache under a lock.
struct ClassInfoHash {
    size_t operator()(const EntityClassInfo& info) const {
        return static_cast<size_t>(info.getClassKey()->nameHash);
    }
};

String quotedTypeName(TypeIndex type) { return type.getName().view().quoted(); }

}  // namespace

class EntityDatabase::Impl {
public:
    // The root class is entered without a factory and is therefore abstract. No lock is taken, as
    // the object is still being constructed inside get().
    Impl() {
        EntityClassInfo root = EntityClassInfo::of<Entity>();
        const String name = DataObjects::Detail::getTypeNameFromTypeIndex(
            TypeIndex::of<Entity>(), DataObjects::Detail::TypeNameFormat::Canonical);
        enter(makeSharedPtr<Registration>(name.view(), ClassKind::Primary, root, Factory()));
    }

    static Impl& get() {
        static Impl s_impl;
        return s_impl;
    }

    // Under either lock.
    const Registration* findClassRecord(const EntityClassInfo& info) const {
        // The key goes first because an alias and the Primary class share a pointer type; only the
        // key tells an alias record from the Primary one.
        if (const ClassKey* key = info.classKey) {
            const auto found = classesByKey.find(key);
            if (found != classesByKey.end()) return found->second.get();
        }
        // Infos without a key end here and can find only Primary records.
        const auto found = classesByType.find(info.pointerType);
        return found != classesByType.end() ? found->second.get() : nullptr;
    }

    const Registration* findByName(StringView name) const {
        const auto found = classesByName.find(name);
        return found != classesByName.end() ? found->second.get() : nullptr;
    }

    // Apart from the constructor, callers hold the write lock and have already ruled out a
    // duplicate name; emplace would silently keep the older entry.
    void enter(SharedPtr<Registration> record) {
        record->classInfo.classKey = &record->key;
        classesByName.emplace(record->name.view(), record);
        classesByKey.emplace(&record->key, record);
        // Aliases stay out of the type index, so that completing an info by type gives the Primary
        // name.
        if (record->kind == ClassKind::Primary) classesByType.emplace(record->classInfo.pointerType, record);
        // The new class may belong in the list of any base, so all cached lists go.
        nonAbstractClassCache.clear();
    }

    std::map<StringView, SharedPtr<Registration>> classesByName;
    std::unordered_map<const ClassKey*, SharedPtr<Registration>> classesByKey;
    std::unordered_map<TypeIndex, SharedPtr<Registration>, TypeIndexHash> classesByType;
    std::unordered_map<EntityClassInfo, ClassList, ClassInfoHash> nonAbstractClassCache;
    mutable ReaderWriterLock lock;
};

namespace {
// Outside the database, which static destruction ends: an entity may outlive it.
constinit std::atomic<uint64_t> s_entitySerialCounter{1000000};
constinit std::atomic<uint64_t> s_entityInstanceCount{0};
}  // namespace

uint64_t EntityDatabase::hashClassName(StringView name) {
    const String::CharBuffer<char> utf8 = String(name).toUtf8();
    return hashBytes(utf8.text(), static_cast<std::size_t>(utf8.length()));
}

StringView EntityDatabase::registerClass(StringView name, ClassKind kind, const EntityClassInfo& info,
                                         Factory factory) {
    // An info made from a merely declared type lacks this function, and the record must be able to
    // supply it to other infos later.
    if (!info.isBaseClassOfFunction)
        throw Exception(String("Attempting to register entity class ") + name.quoted() +
                        " using an incomplete type.");
    Impl& db = Impl::get();
    WriteLock guard(db.lock);
    if (const Registration* found = db.findByName(name)) {
        // The existing record stays as it is, and the factory passed this time is dropped.
        if (kind == ClassKind::Primary && found->classInfo.nativeType == info.nativeType)
            return found->name.view();
        throw Exception(String("Attempting to register different class as entity under name ") +
                        name.quoted() +
                        ".\nPreviously registered class: " + quotedTypeName(found->classInfo.nativeType) +
                        "; new class: " + quotedTypeName(info.nativeType) + ".");
    }
    // An info without a key is matched by type, so a further alias passes while the class has no
    // Primary record; once it has one, every other name for it is refused.
    if (const Registration* found = db.findClassRecord(info))
        throw Exception(String("Attempting to register the same class ") + quotedTypeName(info.nativeType) +
                        " as entity under different name.\nPreviously registered name: " +
                        found->name.view().quoted() + "; new name: " + name.quoted() + ".");
    SharedPtr<Registration> record = makeSharedPtr<Registration>(name, kind, info, std::move(factory));
    // Taken before the record is moved away on the next line.
    const StringView registered = record->name.view();
    db.enter(std::move(record));
    return registered;
}

// The copy returned carries the record's key, so an info obtained by an alias name keeps leading
// to that alias.
Optional<EntityClassInfo> EntityDatabase::getEntityClassInfo(StringView name) {
    Impl& db = Impl::get();
    ReadLock guard(db.lock);
    if (const Registration* found = db.findByName(name)) return found->classInfo;
    return {};
}

EntityHolder<Entity> EntityDatabase::makeEntityByClassName(const String& name) {
    Impl& db = Impl::get();
    SharedPtr<Registration> record;
    {
        ReadLock guard(db.lock);
        const auto found = db.classesByName.find(name.view());
        if (found != db.classesByName.end()) record = found->second;
    }
    if (!record)
        throw Exception(String("Unable to create entity instance -- unknown class ") + name.view().quoted() +
                        ".");
    if (!record->factory)
        throw Exception(String("Unable to create entity instance -- abstract class ") + name.view().quoted() +
                        ".");
    return record->factory();
}

ClassList EntityDatabase::getNonAbstractClasses(const EntityClassInfo& base) {
    // Must come before the read lock: hashing and comparing the base need its key, and completing
    // it takes the lock itself. Throws when the base has no Primary record.
    if (!base.classKey) base.makeComplete();
    Impl& db = Impl::get();
    Stack<SharedPtr<Registration>, HeapAllocator> candidates;
    {
        ReadLock guard(db.lock);
        const auto cached = db.nonAbstractClassCache.find(base);
        if (cached != db.nonAbstractClassCache.end()) return cached->second;
        for (const auto& [name, record] : db.classesByName)
            if (record->factory) candidates.add(record);
    }
    // The factories run without the lock, as in makeEntityByClassName.
    ClassList classes;
    // Whether a class derives from the base is tested on a live instance, which is dropped at the
    // end of each round.
    for (const SharedPtr<Registration>& record : candidates) {
        const EntityHolder<Entity> instance = record->factory();
        if (base.isBaseClassOf(instance.get())) classes.add(record->classInfo);
    }
    WriteLock guard(db.lock);
    db.nonAbstractClassCache.emplace(base, classes);
    return classes;
}

// Empty when there is no record, which is different from false, a registered concrete class.
Optional<bool> EntityDatabase::isEntityAbstract(const EntityClassInfo& info) {
    Impl& db = Impl::get();
    ReadLock guard(db.lock);
    if (const Registration* found = db.findClassRecord(info)) return !found->factory;
    return {};
}

const DataObjects::UserData* EntityDatabase::getEntityUserData(const EntityClassInfo& info) {
    Impl& db = Impl::get();
    ReadLock guard(db.lock);
    if (const Registration* found = db.findClassRecord(info)) return &found->getUserData();
    return nullptr;
}

DataObjects::UserData* EntityDatabase::getMutableEntityUserData(const EntityClassInfo& info) {
    Impl& db = Impl::get();
    WriteLock guard(db.lock);
    // The write lock is needed because this call may create the user data. The const_cast only
    // undoes the const added by findClassRecord.
    if (const Registration* found = db.findClassRecord(info))
        return &const_cast<Registration*>(found)->getMutableUserData();
    return nullptr;
}

bool EntityDatabase::setEntityUserData(const EntityClassInfo& info, DataObjects::UserData data) {
    Impl& db = Impl::get();
    WriteLock guard(db.lock);
    const Registration* found = db.findClassRecord(info);
    if (!found) return false;
    const_cast<Registration*>(found)->setUserData(std::move(data));
    return true;
}

uint64_t EntityDatabase::getNumberOfInstances() noexcept {
    return s_entityInstanceCount.load(std::memory_order_relaxed);
}

uint64_t EntityDatabase::getNumberOfRegisteredClasses() {
    Impl& db = Impl::get();
    ReadLock guard(db.lock);
    return db.classesByName.size();
}

uint64_t EntityDatabase::takeEntitySerialNumber() noexcept {
    // fetch_add returns the value before the addition: the first call reads 1,000,000 and returns
    // 1,000,001.
    return s_entitySerialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void EntityDatabase::countEntityCreated() noexcept {
    s_entityInstanceCount.fetch_add(1, std::memory_order_relaxed);
}

void EntityDatabase::countEntityDestroyed() noexcept {
    s_entityInstanceCount.fetch_sub(1, std::memory_order_relaxed);
}

EntityClassInfo EntityDatabase::getCompleteClassInfo(const EntityClassInfo& info) {
    Impl& db = Impl::get();
    ReadLock guard(db.lock);
    if (const Registration* found = db.findClassRecord(info)) return found->classInfo;
    // The message names the pointer type because nativeType may still be unset in an info that
    // needs completing.
    throw Exception(String("Unable to complete entity class information for ") +
                    quotedTypeName(info.pointerType) + ".");
}

// ---- EntityClassInfo

void EntityClassInfo::makeComplete() const {
    // Throws before any field is written, so an info that failed can be completed later, once the
    // class is registered.
    const EntityClassInfo complete = EntityDatabase::getCompleteClassInfo(*this);
    nativeType = complete.nativeType;
    isBaseClassOfFunction = complete.isBaseClassOfFunction;
    classKey = complete.classKey;
}

const EntityClassInfo::ClassKey* EntityClassInfo::getClassKey() const {
    if (!classKey) makeComplete();
    return classKey;
}

bool operator==(const EntityClassInfo& a, const EntityClassInfo& b) {
    if (!(a.pointerType == b.pointerType)) return false;
    // Without keys the pointer type decides, which also works for classes never registered. If
    // just one side has a key, the other is completed, and that throws when the class has no
    // Primary record.
    if (!a.classKey && !b.classKey) return true;
    return a.getClassKey() == b.getClassKey();
}

bool EntityClassInfo::isBaseClassOf(const Entity* entity) const {
    // Completion comes before the null test, so an info that cannot be completed throws even for a
    // null entity.
    if (!isBaseClassOfFunction) makeComplete();
    return entity && isBaseClassOfFunction(entity);
}

bool EntityClassInfo::isExactClassOf(const Entity* entity) const {
    if (!isBaseClassOfFunction) makeComplete();
    // typeid on the dereferenced entity gives its dynamic type, so an instance of a derived class
    // does not match.
    return entity && TypeIndex(typeid(*entity)) == nativeType;
}

bool EntityClassInfo::isAbstractEntity() const {
    if (const Optional<bool> abstract = EntityDatabase::isEntityAbstract(*this)) return *abstract;
    // Reached only without a record. An info from a declared type throws the completion error
    // here; one from a complete type goes on to the message below.
    if (!isBaseClassOfFunction) makeComplete();
    throw Exception(String("Entity class ") + quotedTypeName(nativeType) +
                    " has not been registered to entity database.");
}

TypeIndex EntityClassInfo::getNativeType() const {
    if (!isBaseClassOfFunction) makeComplete();
    return nativeType;
}

StringView EntityClassInfo::getClassName() const { return getClassKey()->name; }

}  // namespace Verrin
