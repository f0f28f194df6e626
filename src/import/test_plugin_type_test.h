// A plugin type declared by a test: its plugins take the parameter list the test fills and
// answer the plugin interface only, so a texture parameter connected to one is no texture.
#pragma once

#include <cstdint>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/zelk_plugin.h"

namespace nebx::testing {

class TestPluginType : public TsUtils::ZelkPluginDesc {
public:
    TestPluginType(TsUtils::ZelkParameterListDesc* list, const char* name, uint64_t id)
        : m_name(name), m_id(id) {
        m_paramListDesc = list;
    }
    uint64_t getTypeID() override { return m_id; }
    TsUtils::Plugin* createPlugin(uint64_t) override { return new TsUtils::ZelkPlugin(this); }
    int destroyPlugin(TsUtils::Plugin* p) override {
        delete p;
        return 1;
    }
    const char* getTypeName() override { return m_name; }
    bool hasInterface(uint64_t id) override { return id == TsUtils::kZelkPluginInterfaceID; }
    const char* descriptionText() override { return ""; }

private:
    const char* m_name;
    uint64_t m_id;
};

}  // namespace nebx::testing
