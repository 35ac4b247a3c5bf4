#pragma once
// A new user of Brimwell in folders of its own: a home, the support folder in
// it and a runtime folder (both closed to others), and its settings saved
// with agent access on (status only).

#include "model/BWSettings.hpp"
#include "model/FileUserDefaults.hpp"
#include "support/TempDir.hpp"

#include <string>
#include <sys/stat.h>

namespace bw::test {

struct NewUserHome {
    TempDir tmp;
    std::string home = tmp.mkdir("home");
    std::string support = tmp.mkdir("home/support");
    std::string runtime = tmp.mkdir("runtime");
    bool settingsSaved = false;

    NewUserHome() {
        ::chmod(support.c_str(), 0700);
        ::chmod(runtime.c_str(), 0700);
        BWSettings settings;
        settings.setAgentAccess(AgentAccess::statusOnly);
        FileUserDefaults defaults(home + "/.config/Brimwell/defaults.json");
        settingsSaved = static_cast<bool>(settings.save(defaults));
    }
};

} // namespace bw::test
