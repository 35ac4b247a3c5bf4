#pragma once
// The application model over a maintained engine in a widget test, with a
// temporary folder for the application bundles a test makes.

#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/MaintainedEngine.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "model/FileMetadata.hpp"
#include "platform/PlistValue.hpp"
#include "support/TempDir.hpp"
#include "system/InstalledApp.hpp"

#include <memory>
#include <string>

namespace bw::test {

// A model over the scripted engine that also does the maintenance work.
struct Maintained {
    test::TempDir tmp;
    BasicModelWorld<WidgetTestApp> world;
    std::shared_ptr<test::MaintainedEngine> engine = std::make_shared<test::MaintainedEngine>();
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());

    InstalledApp bundle(const std::string& name, const std::string& bundleID) {
        InstalledApp app;
        app.path = tmp.mkdir(name + ".app");
        app.name = name;
        app.file = FileMetadata::at(app.path).value();
        app.metadata = AppPlist::from(PlistDictionary{{"CFBundleIdentifier", PlistValue{bundleID}}});
        return app;
    }
};

} // namespace bw::test
