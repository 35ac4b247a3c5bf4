/*
 * Turns one row of an update check into an identity and a line of status text. Both are computed
 * from the row's current fields on each call, so changing a public field such as prefix or state
 * changes them too.
 */
#include "system/UpdateReport.hpp"

#include "model/DesktopWords.hpp"

namespace bw {

std::string UpdateRow::id() const {
    std::string key;
    // appKey wins when both are set. Absent fields leave empty places between the bars: an npm row
    // with only the prefix /usr gives npm|name||/usr|.
    if (appKey) key = appKey->description();
    else if (appPath) key = *appPath;
    return source_ + "|" + name_ + "|" + packageKind.value_or("") + "|" + prefix.value_or("") + "|" + key;
}

std::string UpdateRow::status() const {
    switch (state) {
    case UpdateState::available: return "Update available";
    case UpdateState::upToDate:
        return source_ == DesktopWords::system ? "PackageKit reports no system updates" : "Matches the feed";
    case UpdateState::notChecked: return "Not checked: " + reason.value_or("unknown reason");
    case UpdateState::appStore: return "Receipt present; update source not verified";
    case UpdateState::appUpdater: return "Not checked: the app has no self-update feed to read";
    case UpdateState::newer: return "Newer than the feed";
    case UpdateState::phased: return "In the feed; the app's updater may still be rolling it out in phases";
    case UpdateState::noOutdated:
        if (source_ == "npm" && prefix) return "No outdated packages reported for " + *prefix;
        return "No outdated packages reported";
    case UpdateState::noUpgrade: return "No newer wanted version reported";
    }
    return {};
}

} // namespace bw
