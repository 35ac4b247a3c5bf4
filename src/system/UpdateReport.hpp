#pragma once
// The results of an update check: one row per application, package or system
// update with its verdict, and the report that holds them (in memory only).

#include "model/AppInventoryKey.hpp"
#include "model/EnumText.hpp"
#include "platform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A row's verdict; its JSON form and raw text are the case name.
enum class UpdateState { available, upToDate, notChecked, appStore, appUpdater, newer, phased, noOutdated, noUpgrade };
BW_ENUM_CASES(UpdateState, available, upToDate, notChecked, appStore, appUpdater, newer, phased, noOutdated, noUpgrade)

// Why a single check failed; the raw text is what a row's `reason` shows.
enum class UpdateParseError { invalid, noCompatibleRelease, unsafeFeed, largeFeed, unavailable, noInstalledVersion };
BW_ENUM_TEXTS(UpdateParseError, {invalid, "unrecognized output"},
              {noCompatibleRelease, "no compatible release in the feed"},
              {unsafeFeed, "the feed does not use an HTTPS URL"}, {largeFeed, "the feed exceeds 1 MB"},
              {unavailable, "the server did not return a feed"},
              {noInstalledVersion, "installed build number unavailable"})

inline std::string_view rawValue(UpdateParseError error) { return enumText(error); }

class UpdateRow {
public:
    // `source` is the group the row belongs to ("Apps", "Homebrew", "npm",
    // "macOS"); source and name are fixed here, every other field may change.
    UpdateRow(std::string source, std::string name, UpdateState state)
        : source_(std::move(source)), name_(std::move(name)), state(state) {}

    const std::string& source() const { return source_; }
    const std::string& name() const { return name_; }

private:
    std::string source_;
    std::string name_;

public:
    std::optional<std::string> installed;
    std::optional<std::string> available;
    UpdateState state;
    std::optional<std::string> reason; // why the row was not checked
    std::optional<std::string> appPath;
    std::optional<std::string> command; // a command the user may copy to update
    std::optional<AppInventoryKey> appKey;
    std::optional<std::string> latest;     // newest version known to the source
    std::optional<std::string> executable; // the package manager's tool
    std::optional<std::string> prefix;     // the package manager's prefix that was checked
    std::optional<std::string> packageKind;
    std::optional<std::string> help; // an explanatory note shown with the row

    // source|name|packageKind|prefix|key, where key renders appKey, else
    // appPath, else is empty.
    std::string id() const;
    // The one-line status text of the row's state.
    std::string status() const;
    // True when the interface may offer to open the application.
    bool canOpenApp() const { return state == UpdateState::available || state == UpdateState::phased; }

    friend bool operator==(const UpdateRow&, const UpdateRow&) = default;
};

struct UpdateReport {
    Date checkedAt;
    std::vector<UpdateRow> rows;

    friend bool operator==(const UpdateReport&, const UpdateReport&) = default;
};

} // namespace bw
