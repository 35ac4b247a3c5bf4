/*
 * Builds the update row of one application and the dotted system version that its feed is judged
 * by. With a feed, the text is fetched, parsed and narrowed to the newest release that suits the
 * system, and that release's build is compared with the installed one. The row starts as not
 * checked, so a step that fails only has to add its reason and return. Without a feed, the state
 * comes from what is known about the application itself.
 */
#include "system/UpdateAppCheck.hpp"

#include "platform/MachineInfo.hpp"
#include "system/HTTPSFeed.hpp"

#include <algorithm>
#include <cctype>

namespace bw::UpdateChecks {

const std::string feedHelp = "Checked against the default channel of the app's update feed. The update channel "
                             "selected in the app is not known.";

FeedFetch httpsFeedFetch() {
    return [](const std::string& address) { return HTTPSFeed::fetch(address); };
}

std::string versionText(const std::optional<std::string>& release) {
    std::string numbers[3] = {"0", "0", "0"};
    if (release) {
        std::size_t at = 0;
        for (int part = 0; part < 3; ++part) {
            if (part > 0) {
                // A dot counts only when a digit follows, so "5.15.-rc" ends after 15 and gives
                // "5.15.0". The length test comes first and keeps both index reads in range.
                if (at + 1 >= release->size() || (*release)[at] != '.' ||
                    !std::isdigit(static_cast<unsigned char>((*release)[at + 1])))
                    break;
                ++at;
            }
            std::size_t begin = at;
            while (at < release->size() && std::isdigit(static_cast<unsigned char>((*release)[at]))) ++at;
            // Reached only for the first number, as when the text begins with a letter; the result
            // is then "0.0.0".
            if (at == begin) break;
            // Leading zeros dropped, so "06" reads as 6; a run of zeros is 0.
            std::string digits = release->substr(begin, at - begin);
            // For "000" the search finds nothing and the minimum is 2, so one zero is left instead
            // of an empty string.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            numbers[part] = digits;
        }
    }
    return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

std::string systemVersion() { return versionText(MachineInfo::kernelRelease()); }

UpdateRow checkApp(const InstalledApp& app, const std::string& os, const VersionComparator& compare,
                   const FeedFetch& fetch) {
    UpdateRow row("Apps", app.name, UpdateState::notChecked);
    row.installed = app.version();
    row.appPath = app.path;
    row.appKey = app.id();
    const std::optional<AppPlist>& plist = app.metadata;

    if (plist && plist->feed) {
        row.help = feedHelp;
        auto notChecked = [&](const UpdateError& error) {
            row.reason = failure(error);
            return row;
        };
        // The verdict rests on the build alone, so without one there is nothing to compare and the
        // feed is not downloaded.
        if (!plist->build) return notChecked(UpdateParseError::noInstalledVersion);
        auto feed = fetch(*plist->feed);
        if (!feed) return notChecked(feed.error());
        auto items = AppcastParser::parse(*feed);
        if (!items) return notChecked(items.error());
        auto release = AppcastParser::newest(*items, os, appleSilicon(), compare);
        if (!release) return notChecked(UpdateParseError::noCompatibleRelease);

        // A release without a short version is shown by its build version.
        const std::string display = release->shortVersion.value_or(release->version);
        if (plist->version && *plist->version == display) {
            // Same marketing version: the builds tell the two apart.
            row.installed = *plist->version + " (build " + *plist->build + ")";
            row.available = display + " (build " + release->version + ")";
        } else {
            row.available = display;
        }
        // The feed's release is on the left, so greater means there is something to offer. Phasing
        // matters only then: an equal or older release is reported the same way whether phased or
        // not.
        const std::weak_ordering order = compare(release->version, *plist->build);
        if (order > 0) row.state = release->phased ? UpdateState::phased : UpdateState::available;
        else if (order == 0) row.state = UpdateState::upToDate;
        else row.state = UpdateState::newer;
        return row;
    }
    if (app.appStore) row.state = UpdateState::appStore;
    else if (plist) row.state = UpdateState::appUpdater;
    else row.reason = "app information is unavailable";
    return row;
}

} // namespace bw::UpdateChecks
