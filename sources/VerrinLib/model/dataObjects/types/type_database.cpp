#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::DataObjects {

namespace {

constexpr const char* kDatabaseFile = "sources/VerrinLib/model/dataObjects/types/TypeDatabase";
constexpr const char16_t* kDatabaseFile16 = u"sources/VerrinLib/model/dataObjects/types/TypeDatabase";
constexpr const char16_t* kProcessFunction16 =
    u"Verrin::DataObjects::TypeDatabase::Impl::processDelayedRegistrations";
// Calls that need the database while there is none.
constexpr int32_t kNoDatabaseLine = 61;

struct TypeIndexHash {
    std::size_t operator()(TypeIndex type) const noexcept { return static_cast<std::size_t>(type.getHash()); }
};

struct QueuedRegistration {
    Function<bool()> callback;
    TypeIndex type;
};

// Filled by static initialisers before any start-up, and kept across start-ups; module loading
// is serialised by the loader, so there is no lock.
struct RegistrationQueues {
    Stack<QueuedRegistration> queues[3];
    std::unordered_set<TypeIndex, TypeIndexHash> typesAndGroups;
    std::unordered_set<TypeIndex, TypeIndexHash> groupOptions;
};

RegistrationQueues& registrationQueues() {
    static RegistrationQueues s_queues;
    return s_queues;
}

std::atomic<int32_t> g_developmentLogOverride{-1};

bool developmentLog() {
    const int32_t mode = g_developmentLogOverride.load(std::memory_order_relaxed);
    return mode < 0 ? isDevelopmentEnviro() : mode != 0;
}

String registrationLabel(TypeDatabase::RegistrationType kind) {
    switch (kind) {
        case TypeDatabase::RegistrationType::Types:
            return String(u"types");
        case TypeDatabase::RegistrationType::Groups:
            return String(u"groups");
        case TypeDatabase::RegistrationType::GroupOptions:
            return String(u"group options");
    }
    Verrin::Detail::throwStopException(kDatabaseFile, 97);
}

std::u16string nameKey(const String& name) {
    return std::u16string(name.text(), static_cast<std::size_t>(name.length()));
}

}  // namespace

class TypeDatabase::Impl : public Object {
public:
    void processDelayedRegistrations(RegistrationType kind);
    // The native or foreign definition of the name; the caller holds the lock.
    SharedPtr<TypeDefinition> findByName(const String& name) const {
        for (const auto& [type, definition] : nativeTypes)
            if (definition && definition->getName().view() == name) return definition;
        for (const SharedPtr<TypeDefinition>& definition : foreignTypes)
            if (definition->getName().view() == name) return definition;
        return {};
    }

    ReaderWriterLock lock;
    std::unordered_map<TypeIndex, SharedPtr<TypeDefinition>, TypeIndexHash> nativeTypes;
    std::unordered_map<std::u16string, String> canonicalNames;
    Stack<SharedPtr<TypeDefinition>> foreignTypes;
};

namespace {

std::atomic<TypeDatabase::Impl*> g_database{nullptr};

TypeDatabase::Impl& database() {
    TypeDatabase::Impl* db = g_database.load(std::memory_order_acquire);
    if (!db) Verrin::Detail::throwStopException(kDatabaseFile, kNoDatabaseLine);
    return *db;
}

}  // namespace

void TypeDatabase::Impl::processDelayedRegistrations(RegistrationType kind) {
    const auto index = static_cast<int32_t>(kind);
    if (index < 0 || index > 2) Verrin::Detail::throwStopException(kDatabaseFile, 97);
    const String label = registrationLabel(kind);
    const Verrin::Detail::TraceElapsedTime trace(
        kDatabaseFile, "Verrin::DataObjects::TypeDatabase::Impl::processDelayedRegistrations", nullptr, 0);
    const Stack<QueuedRegistration>& queue = registrationQueues().queues[index];
    std::unordered_set<TypeIndex, TypeIndexHash> done;
    Stack<String> errors;
    for (int32_t pass = 1; static_cast<int64_t>(done.size()) < queue.size(); ++pass) {
        if (developmentLog())
            DebugLogger(String(kDatabaseFile16), 107, String(kProcessFunction16), String(u"data-objects"))
                << String(u"Registering") << label << String(u"-- pass") << pass;
        int32_t registered = 0;
        errors.clear();
        for (int32_t i = 0; i < queue.size(); ++i) {
            const QueuedRegistration& entry = queue[i];
            if (done.count(entry.type)) continue;
            try {
                if (entry.callback()) {
                    done.insert(entry.type);
                    ++registered;
                }
            } catch (const std::exception& e) {
                errors.add(exceptionToString(e));
            }
        }
        if (developmentLog())
            DebugLogger(String(kDatabaseFile16), 123, String(kProcessFunction16), String(u"data-objects"))
                << registered << String(u"new") << label << String(u"registered;")
                << static_cast<int32_t>(queue.size() - static_cast<int64_t>(done.size()))
                << String(u"remaining");
        if (registered == 0) {
            String message = String(u"The registration of data ") + label + String(u" has failed!").view();
            for (const String& error : errors) message << u'\n' << error;
            throw Exception(message);
        }
    }
}

// ---- Registration

bool TypeDatabase::registerNativeType(const SharedPtr<TypeDefinition>& definition, TypeIndex type) {
    Impl& db = database();
    const SharedPtr<TypeDefinition> existing = lookupNativeTypeDefinition(type);
    if (existing && existing->getName().view() == definition->getName()) {
        // A second module registering the same type: accepted when both agree on the default.
        void* value = definition->allocValue();
        bool same = false;
        try {
            same = existing->isDefaultValue(value);
        } catch (...) {
            definition->disposeValue(value);
            throw;
        }
        definition->disposeValue(value);
        return same;
    }
    // The name is checked under the same lock as the insertion, so that two registrations of
    // one name cannot both pass the check.
    const WriteLock lock(db.lock);
    if (db.findByName(definition->getName())) return false;
    SharedPtr<TypeDefinition>& entry = db.nativeTypes[type];
    if (entry) return false;
    entry = definition;
    return true;
}

bool TypeDatabase::registerNativeTypeAlias(TypeIndex type, TypeIndex alias) {
    Impl& db = database();
    const WriteLock lock(db.lock);
    const auto found = db.nativeTypes.find(type);
    if (found == db.nativeTypes.end() || !found->second) return false;
    const SharedPtr<TypeDefinition> definition = found->second;
    SharedPtr<TypeDefinition>& entry = db.nativeTypes[alias];
    if (entry) return false;
    entry = definition;
    return true;
}

bool TypeDatabase::registerForeignType(const SharedPtr<TypeDefinition>& definition) {
    Impl& db = database();
    const WriteLock lock(db.lock);
    if (db.findByName(definition->getName())) return false;
    definition->m_flags.set(TypeDefinition::TypeFlag::Foreign);
    db.foreignTypes.add(definition);
    return true;
}

bool TypeDatabase::registerCanonicalTypeName(TypeIndex type, const String& canonicalName) {
    Impl& db = database();
    const String readable = Detail::nativeTypeName(type);
    if (readable.empty() || canonicalName.empty()) return false;
    const WriteLock lock(db.lock);
    String& entry = db.canonicalNames[nameKey(readable)];
    if (!entry.empty() && !(entry.view() == canonicalName)) return false;
    entry = canonicalName;
    return true;
}

bool TypeDatabase::addDelayedRegistrationCallback(const Function<bool()>& callback, TypeIndex type,
                                                  RegistrationType kind) {
    const auto index = static_cast<int32_t>(kind);
    if (index < 0 || index > 2) Verrin::Detail::throwStopException(kDatabaseFile, 475);
    RegistrationQueues& queues = registrationQueues();
    auto& queued = kind == RegistrationType::GroupOptions ? queues.groupOptions : queues.typesAndGroups;
    // Started already: the callback (a copy) is released unrun.
    if (g_database.load(std::memory_order_acquire)) return queued.count(type) != 0;
    if (queued.insert(type).second) queues.queues[index].add(QueuedRegistration{callback, type});
    return true;
}

void TypeDatabase::deleteStaticRegistrationCallbacks() {
    for (Stack<QueuedRegistration>& queue : registrationQueues().queues) queue = Stack<QueuedRegistration>();
}

// ---- Look-ups

SharedPtr<TypeDefinition> TypeDatabase::lookupNativeTypeDefinition(TypeIndex type) {
    Impl& db = database();
    const ReadLock lock(db.lock);
    const auto found = db.nativeTypes.find(type);
    return found == db.nativeTypes.end() ? SharedPtr<TypeDefinition>() : found->second;
}

namespace {

SharedPtr<GroupTypeDefinition> asGroup(const SharedPtr<TypeDefinition>& definition) {
    if (!definition || definition->getKind() != TypeKind::Group) return {};
    return SharedPtr<GroupTypeDefinition>(definition, static_cast<GroupTypeDefinition*>(definition.get()));
}

}  // namespace

SharedPtr<GroupTypeDefinition> TypeDatabase::lookupNativeGroupDefinition(TypeIndex type) {
    return asGroup(lookupNativeTypeDefinition(type));
}

SharedPtr<GroupTypeDefinition> TypeDatabase::lookupGroupDefinition(const String& name, int32_t version) {
    Impl& db = database();
    const ReadLock lock(db.lock);
    const auto matches = [&](const SharedPtr<TypeDefinition>& definition) {
        const SharedPtr<GroupTypeDefinition> group = asGroup(definition);
        return group && group->getVersion() == version && group->getName().view() == name;
    };
    for (const auto& [type, definition] : db.nativeTypes)
        if (matches(definition)) return asGroup(definition);
    for (const SharedPtr<TypeDefinition>& definition : db.foreignTypes)
        if (matches(definition)) return asGroup(definition);
    return {};
}

SharedPtr<TypeDefinition> TypeDatabase::lookupTypeDefinition(const String& name) {
    Impl& db = database();
    const ReadLock lock(db.lock);
    return db.findByName(name);
}

Optional<TypeIndex> TypeDatabase::lookupTypeIndexByDefinition(const SharedPtr<TypeDefinition>& definition) {
    Impl& db = database();
    const ReadLock lock(db.lock);
    for (const auto& [type, entry] : db.nativeTypes)
        if (entry.get() == definition.get() && entry) return type;
    return nullOptional;
}

Optional<String> TypeDatabase::lookupCanonicalTypeName(const String& readableName) {
    Impl* db = g_database.load(std::memory_order_acquire);
    if (!db) return nullOptional;
    const ReadLock lock(db->lock);
    const auto found = db->canonicalNames.find(nameKey(readableName));
    if (found == db->canonicalNames.end() || found->second.empty()) return nullOptional;
    return found->second;
}

Array<SharedPtr<TypeDefinition>> TypeDatabase::getTypeDefinitions() {
    Impl& db = database();
    const ReadLock lock(db.lock);
    Array<SharedPtr<TypeDefinition>> all;
    all.reserve(static_cast<int32_t>(db.nativeTypes.size()) + db.foreignTypes.size());
    for (const auto& [type, definition] : db.nativeTypes)
        if (definition) all.add(definition);
    for (const SharedPtr<TypeDefinition>& definition : db.foreignTypes) all.add(definition);
    return all;
}

bool TypeDatabase::exists() noexcept { return g_database.load(std::memory_order_acquire) != nullptr; }

// ---- Group construction

TypeDatabase::ThreadContext& TypeDatabase::ThreadContext::get() {
    thread_local ThreadContext s_context;
    return s_context;
}

GroupLayoutRegistrar* TypeDatabase::installGroupLayoutRegistrar(GroupLayoutRegistrar* registrar) {
    ThreadContext& context = ThreadContext::get();
    GroupLayoutRegistrar* previous = context.registrar;
    context.registrar = registrar;
    return previous;
}

void TypeDatabase::checkGroupDefinition(const SharedPtr<GroupTypeDefinition>& definition,
                                        TypeIndex groupType) {
    if (definition) return;
    throw Exception(String(u"Trying to instantiate property group of type \"DataObject<") +
                    groupType.getName() + String(u">\" without type registration!").view());
}

void TypeDatabase::checkGroupProperty(const SharedPtr<GroupTypeDefinition>& definition,
                                      const PropertyLocator& locator, TypeIndex valueType,
                                      PropertyKind kind) {
    if (locator.property) return;
    String member;
    switch (kind) {
        case PropertyKind::Simple:
            member = String(u"Property<");
            break;
        case PropertyKind::List:
            member = String(u"ListProperty<");
            break;
        default:
            Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/TypeDatabase", 457);
    }
    member = std::move(member) + valueType.getName() + String(u">").view();
    throw Exception(String(u"Unable to instantiate ") + member + String(u" of the group ").view() +
                    definition->getName().view().quoted() + String(u"!").view());
}

// ---- The module

void TypeDatabase::overrideDevelopmentLog(int32_t mode) noexcept {
    g_developmentLogOverride.store(mode, std::memory_order_relaxed);
}

void TypeDatabase::startModule() {
    stopModule();
    g_database.store(new Impl, std::memory_order_release);
    Impl& db = database();
    db.processDelayedRegistrations(RegistrationType::Types);
    db.processDelayedRegistrations(RegistrationType::Groups);
    db.processDelayedRegistrations(RegistrationType::GroupOptions);
}

void TypeDatabase::stopModule() noexcept { delete g_database.exchange(nullptr, std::memory_order_acq_rel); }

void TypeDatabase::prepareRegistrationQueues() { registrationQueues(); }

namespace Detail {

String nativeTypeName(TypeIndex type) { return type.getName(); }

}  // namespace Detail

}  // namespace Verrin::DataObjects
