// ZelkScene: a parsed tsscene file as plugins in a plugin manager, and the factory of new
// plugins in it. The plugins belong to the plugin manager and go when it is deleted or its
// plugins are; the scene only knows them by name. The parameter values a parse gives a plugin
// (ZelkValueParam) are owned by its parameter list and live as long as the plugin.
//
// parse reads the whole file (with its includes) first and creates plugins only when it
// read without error, so a failed parse adds nothing. A scene may parse several files
// into the same manager; an instance name already taken is skipped with a warning.
//
// Objects are made and read on one thread; the scene may be deleted on another thread, and
// its destruction touches no thread-local state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/error_code.h"

namespace TsUtils {

class EnumPluginCallback;
class Plugin;
class PluginManager;
class ProgressCallback;
class TsSceneDocument;
class TsSceneParser;
class ZelkPlugin;
class ZelkPluginDesc;

class ZELK_API ZelkScene {
public:
    // parser may be null: parse then makes one. The scene owns the parser.
    explicit ZelkScene(PluginManager& pm, TsSceneParser* parser = nullptr, int flags = 0);
    ZelkScene(const ZelkScene&) = delete;
    ZelkScene& operator=(const ZelkScene&) = delete;
    virtual ~ZelkScene();

    virtual PluginManager* pluginManager();
    // Null until the first parse of a scene made without one.
    virtual TsSceneParser* parser();
    // Parses the file and creates its plugins. cb (may be null) is told the total and the
    // progress in bytes of the main file. The value of reserved and extra is ignored.
    // Returns the error, also stored in out; empty on success.
    virtual ErrorCode parse(ErrorCode& out, const char* path, ProgressCallback* cb, int reserved = 1,
                            void* extra = nullptr);
    // Visits each plugin of the plugin manager once until the callback returns 0.
    virtual int enumPlugins(EnumPluginCallback& cb);

    // A new plugin of the type with the instance name; null for a type the plugin manager
    // does not know, a type that is no Zelk plugin type, or a name already in use.
    ZelkPlugin* createPlugin(const char* typeName, const char* name);
    ZelkPlugin* findPlugin(const char* name) const;
    // The plugin of the manager with that id (also one the scene did not make); null for none
    // or for a plugin that is no Zelk plugin.
    ZelkPlugin* findPlugin(uint64_t id) const;

    // Deletes every plugin of the plugin manager.
    void clear();
    // Deletes the plugin with the id; destroy false only forgets it by name, leaving it to the
    // manager. False for an unknown id.
    bool deletePlugin(uint64_t id, bool destroy);
    // Gives the plugin oldId the id newId; false when oldId is unknown or newId taken.
    bool setPluginId(uint64_t oldId, uint64_t newId);
    // A new plugin of the type with the instance name and id (0: the manager numbers it);
    // null for an unknown type, a name or an id in use.
    ZelkPlugin* createPlugin(uint64_t typeId, const char* name, uint64_t id);
    // The same by type name: the first string is the plugin's name, the second its type.
    ZelkPlugin* createPluginByNames(const char* name, const char* typeName, uint64_t id);
    // Parses a scene file into the plugins already there (names in use are skipped). Only a
    // regular file is read, so a FIFO, a folder or a device fails at once. The value, flag and
    // reserved arguments are accepted for the sake of the SDK's form and not used.
    ErrorCode appendSceneFile(ErrorCode& out, const char* path, int64_t value, int flag, int reserved);
    // Sets the parameter name of the plugin id from value bytes in the layout of
    // param_value_layout.h, fitted to the parameter's declaration. False (the plugin as it
    // was) for an unknown plugin, a missing name, bytes that are no whole value of the type,
    // or a value the declaration cannot take.
    bool indirectParamValueChange(uint64_t id, const char* name, const void* value, size_t size,
                                  ZelkParameterType type);

    // Creates the plugins a parsed document describes and hands them its parameters (the
    // document keeps none), with their references bound to the plugins. Unknown types and
    // names already in use are warnings (in warnings()). Returns the number made.
    int32_t apply(TsSceneDocument& doc);

    // Warnings of the last parse (file:line: text).
    const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    ZelkPlugin* createUnknown(const std::string& typeName, const char* name);
    ZelkPlugin* adopt(Plugin* p, const char* name);

    PluginManager* m_pm;
    std::unique_ptr<TsSceneParser> m_parser;
    int m_flags;
    std::unordered_map<std::string, ZelkPlugin*> m_byName;
    // Descriptors of types the plugin manager does not know, so their plugins keep a type
    // name. They must outlive the plugins, which the manager deletes after the scene.
    std::vector<ZelkPluginDesc*> m_unknownTypes;
    std::vector<std::string> m_warnings;
};

}  // namespace TsUtils
