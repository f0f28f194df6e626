// Tests: a navigation library that a test drives. It opens sessions (or refuses them), records
// what the client writes (or refuses a named property), and calls the client's accessors as the
// real library would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/navlib/navlib.h"

namespace navlib::testing {

class ScriptedNavLibrary : public Nav3DLibrary, public std::enable_shared_from_this<ScriptedNavLibrary> {
public:
    bool refuseOpen = false;
    std::string failingWrite;  // a property whose writes fail
    std::vector<std::string> profiles;  // every session opened, in order
    std::map<std::string, Value> written;
    int openSessions = 0;
    Navigation3DBase* client = nullptr;

    std::unique_ptr<Nav3DSession> open(const std::string& profile, Navigation3DBase& c, std::string& error) override {
        if (refuseOpen) {
            error = "no device";
            return nullptr;
        }
        profiles.push_back(profile);
        client = &c;
        return std::make_unique<Session>(*this);
    }

    // The library reading and writing the client's properties.
    Reply get(const std::string& name) { return client->getProperty(name); }
    Status set(const std::string& name, const Value& value) { return client->setProperty(name, value); }

private:
    struct Session : Nav3DSession {
        explicit Session(ScriptedNavLibrary& l) : library(l) { ++library.openSessions; }
        ~Session() override { --library.openSessions; }
        bool write(const std::string& name, const Value& value, std::string& error) override {
            if (name == library.failingWrite) {
                error = "write refused";
                return false;
            }
            library.written[name] = value;
            return true;
        }
        Reply read(const std::string& name) override {
            auto it = library.written.find(name);
            if (it == library.written.end()) return Reply{Status::noData, {}};
            return Reply{Status::ok, it->second};
        }
        ScriptedNavLibrary& library;
    };
};

}  // namespace navlib::testing
