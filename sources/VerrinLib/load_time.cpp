// What the library sets up while it is loaded, before any start-up call: one unit, so that the
// order is this file's and not the link order; destroyed in reverse at unload. Later services
// take their places in the numbered sequence below.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sources/VerrinLib/common/assert.h"
#include "sources/VerrinLib/common/detail/emergency_reserve.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/resource_manager.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/io/model_container_features.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/platform/console_control.h"
#include "sources/VerrinLib/platform/windows/registry.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/base64.h"
#include "sources/VerrinLib/utility/command_line_parser.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_expression.h"
#include "sources/VerrinLib/utility/profiling.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"
#include "sources/VerrinLib/utility/timed_callbacks.h"
#include "sources/VerrinLib/utility/translation_table.h"

namespace Verrin::Detail {
namespace {

// Each step of the sequence is one object; its constructor runs at its place.
struct Step {
    template <class F>
    explicit Step(F&& f) {
        f();
    }
};

void registerEmptyModule(StringView name) { Lib::registerModule(nullptr, nullptr, name); }

// 1: the #if operators' precedences.
const Step s_preprocessorPrecedences([] { preparePreprocessorPrecedences(); });
// 2: the #if operators' operations.
const Step s_preprocessorOperations([] { preparePreprocessorOperations(); });
// 3: a translation table made without a start-up (its module's stop never ran) is released at
// unload.
struct TranslationTableRelease {
    ~TranslationTableRelease() { destroyTranslationTable(); }
};
const TranslationTableRelease s_translationTableRelease;
// 4
const Step s_translationTableModule([] {
    Lib::registerModule(nullptr, Detail::destroyTranslationTable, u"Translation table");
});
// 5
const Step s_timedCallbacksModule([] {
    Lib::registerModule(startTimedCallbacks, stopTimedCallbacks, u"Timed Callbacks");
});
// 6
const Step s_sampleInterpolationWithPathsGroup([] { queueSampleInterpolationWithPathsGroup(); });
// 7
const Step s_flameGraphRecords([] { prepareFlameGraphRecords(); });
// 8: the curves' segment and Bernstein matrices.
const Step s_curveBasisMatrices([] { fillCurveBasisMatrices(); });
// 9: the custom parsers' abstract base class.
const Step s_commandLineCustomParserClass([] { registerCommandLineCustomParserClass(); });
// 10
const Step s_xyzToSrgbMatrix([] { fillXyzToSrgbMatrix(); });
// 11: the thread that loads the library is its main thread from the start.
const Step s_mainThread([] { resetMainThreadId(); });
// 12
const Step s_threadModules([] {
    Lib::registerModule(startThreadUtils, stopThreadUtils, u"ThreadUtils");
    Lib::registerModule(startScheduler, stopScheduler, u"Scheduler");
    registerEmptyModule(u"Windows");
});
// 13
const Step s_registryObservers([] { WinApi::Registry::prepareObservers(); });
// 14: the console control function is released at unload, before what it may use.
struct ConsoleControlRelease {
    ~ConsoleControlRelease() { releaseConsoleControlHandler(); }
};
const ConsoleControlRelease s_consoleControlRelease;
}  // namespace
}  // namespace Verrin::Detail

// 15
namespace Verrin::Net::Detail {
const String g_readTimeoutText(u"Read timeout");
const String g_writeTimeoutText(u"Write timeout");
const String g_invalidAddressText(u"Socket address is invalid");
}  // namespace Verrin::Net::Detail

namespace Verrin::Detail {
namespace {
// 16
const Step s_socketsModule([] {
    Lib::registerModule(Net::Detail::startSockets, Net::Detail::stopSockets, u"Sockets");
});
// 17
const Step s_defaultHttpHeaders([] { Net::Detail::prepareDefaultHttpHeaders(); });
// 18: the content types and paths of the model streams the containers and features add.
const ModelStreamNames s_modelStreamNames{
    Io::Path(String(u".entity-data")),
    Io::Path(String(u".type-definitions")),
    Io::Path(String(u".type-metadata")),
    Io::Path(String(u".model-descriptor")),
    Io::ContentType(String(u"application/vnd.morvek.entity-data")),
    Io::ContentType(String(u"application/vnd.morvek.type-definitions")),
    Io::ContentType(String(u"application/vnd.morvek.type-metadata")),
    Io::ContentType(String(u"application/vnd.morvek.model-descriptor")),
};
// 19: the lock of the entities' cached name paths; the installed UI-name provider is released
// at unload.
ReaderWriterLock s_entityNamePathLock;
struct EntityUiNameProviderRelease {
    ~EntityUiNameProviderRelease() { releaseEntityUiNameProvider(); }
};
const EntityUiNameProviderRelease s_entityUiNameProviderRelease;
// 20: the queued type registrations, made before any registration queues one, so that they
// are released at unload after everything that queued them.
const Step s_typeRegistrationQueues([] { DataObjects::TypeDatabase::prepareRegistrationQueues(); });
// 21
const Step s_typeDatabaseModule([] {
    Lib::registerModule(DataObjects::TypeDatabase::startModule, DataObjects::TypeDatabase::stopModule,
                        u"TypeDatabase");
});
// 22: the user data of every owner that holds none.
const DataObjects::UserData s_defaultUserData;
// 23: the data-source entity classes, their groups queued.
const Step s_dataSourceClasses([] { registerDataSourceClasses(); });
// 24
const Step s_base64Alphabet([] { prepareBase64Alphabet(); });
// 25: the resource manager and its scheduler, if a start-up left them, go at unload.
struct ResourceManagerRelease {
    ~ResourceManagerRelease() { stopResourceManager(); }
};
const ResourceManagerRelease s_resourceManagerRelease;
// 26
const Step s_resourceManagerModule([] {
    Lib::registerModule(startResourceManager, stopResourceManager, u"Resource Manager");
});
// 27
const Step s_fileSystemObservers([] { Io::Detail::prepareFileSystemObservers(); });

}  // namespace
}  // namespace Verrin::Detail

Verrin::ReaderWriterLock& Verrin::Detail::entityNamePathLock() noexcept {
    return Verrin::Detail::s_entityNamePathLock;
}

const Verrin::DataObjects::UserData& Verrin::DataObjects::Detail::defaultUserData() noexcept {
    return Verrin::Detail::s_defaultUserData;
}

const Verrin::Detail::ModelStreamNames& Verrin::Detail::modelStreamNames() {
    return Verrin::Detail::s_modelStreamNames;
}

// 28: the file filters of dialogs.
namespace Verrin::Io {
namespace {
const String s_anyExtensions[] = {"*"};
const String s_settingsExtensions[] = {"conf"};
const String s_lutExtensions[] = {"3dl", "cube"};
const FileFilter s_any("All files", s_anyExtensions);
const FileFilter s_settingsFile("Brevik settings file", s_settingsExtensions);
const FileFilter s_lutFiles("LUT files", s_lutExtensions);
}  // namespace
const FileFilter& FileFilter::ANY = s_any;
const FileFilter& FileFilter::BREVIK_SETTINGS_FILE = s_settingsFile;
const FileFilter& FileFilter::LUT_FILES = s_lutFiles;
}  // namespace Verrin::Io

namespace Verrin::Detail {
namespace {

// 128 zero-filled blocks of 64 KiB, outside the statistics, freed at unload. Written to so
// that the pages are really held and really return to the heap when released.
class EmergencyReserve {
public:
    static constexpr int kBlocks = 128;
    static constexpr std::size_t kBlockBytes = 65536;

    EmergencyReserve() {
        for (void*& block : m_blocks) {
            block = std::malloc(kBlockBytes);
            if (block) std::memset(block, 0, kBlockBytes);
        }
    }
    ~EmergencyReserve() {
        for (void* block : m_blocks) std::free(block);
    }

    bool releaseOne() noexcept {
        std::lock_guard<Mutex> lock(m_mutex);
        for (void*& block : m_blocks) {
            if (block) {
                std::free(block);
                block = nullptr;
                return true;
            }
        }
        return false;
    }
    int left() noexcept {
        std::lock_guard<Mutex> lock(m_mutex);
        int n = 0;
        for (void* block : m_blocks) n += block != nullptr;
        return n;
    }

private:
    Mutex m_mutex;  // made first, on the library heap, before any block can be asked back
    void* m_blocks[kBlocks] = {};
};

// 29
EmergencyReserve g_emergencyReserve;
// 30
const Step s_assertsModule([] { Lib::registerModule(startAsserts, stopAsserts, u"Asserts"); });
// 31
const Step s_colourMatchingTable([] { fillColourMatchingTable(); });
// 32: the composite value types, queued in their order; true when every one was queued.
[[maybe_unused]] const bool s_compositeValueTypesQueued =
    DataObjects::Detail::queueCompositeValueTypes(nullptr);

}  // namespace

bool releaseEmergencyReserveBlock() noexcept { return g_emergencyReserve.releaseOne(); }
int emergencyReserveBlocksLeft() noexcept { return g_emergencyReserve.left(); }

}  // namespace Verrin::Detail
