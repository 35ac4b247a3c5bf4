#pragma once
// A live-mode model (the scripted engine, the preview fleet model, an
// in-memory store) for the settings window's tests, with a widget
// application, an Updates without a backend and a recording desktop.

#include "../app/ModelWorld.hpp"
#include "../app/ScriptedEngine.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "app/Updates.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/SettingsView.hpp"

#include <memory>

namespace bw::test {

struct SettingsFixture {
    BasicModelWorld<WidgetTestApp> world;
    std::shared_ptr<MemoryUserDefaults> store = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(
        std::make_shared<ScriptedEngine>(), std::make_shared<PreviewFleetModel>(), store, world.executor());
    Updates updates{UpdateFeedSettings{}, false, {}};
    RecordingDesktopActions desktop;

    SettingsInputs inputs(bool rendering = false) { return {*model, updates, desktop, rendering}; }
    BWSettings settings() const { return model->settings(); }
};

} // namespace bw::test
