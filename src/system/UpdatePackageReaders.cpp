/*
 * Turns the JSON listings of Homebrew and npm into update rows and builds the upgrade commands
 * shown in them. brew() passes each record to brewRow and counts what could not be read, whereas
 * npm() decodes the whole object first and gives up on the first bad record. Both put a package
 * name into a command only after safePackage accepts it, because the name is written there without
 * quotes; paths go through shellWord instead. The functions keep no state between calls, so
 * packageUpdates can read one Homebrew listing twice with different sets of self-updating casks.
 */
#include "system/SemanticVersion.hpp"
#include "system/UpdatePackages.hpp"

#include <algorithm>
#include <map>

namespace bw::UpdateChecks {
namespace {

constexpr std::size_t maxPackageName = 214;

// The ranges are spelled out so that the locale has no say and bytes of non-ASCII characters fail.
// A leading "-" is excluded, or a name could be taken for an option.
bool isPlainStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isPlainChar(char c) { return isPlainStart(c) || c == '.' || c == '+' || c == '-'; }

// [a-zA-Z0-9_][a-zA-Z0-9_.+-]*
bool plainPart(std::string_view part) {
    return !part.empty() && isPlainStart(part.front()) && std::all_of(part.begin() + 1, part.end(), isPlainChar);
}

// Keeps empty parts, which plainPart then refuses: "a//b" gives "a", "" and "b", and an empty text
// gives one empty part. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> splitSlashes(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1)
        parts.push_back(text.substr(start, slash - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Treats a missing key, a value that is not text and an empty text alike, as null. The pointer
// leads into `record` and is valid only as long as that is.
const std::string* nonEmptyText(const JSON& record, std::string_view key) {
    const JSON* value = record.find(key);
    const std::string* text = value ? value->string() : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// Only a JSON true counts; a missing key or a value of another type reads as false.
bool isTrue(const JSON& record, std::string_view key) {
    const JSON* value = record.find(key);
    return value && value->boolean() == true;
}

// Returns nothing for a record it cannot read; brew() notices the gap by comparing the counts.
std::optional<UpdateRow> brewRow(const JSON& record, const std::string& kind, const std::string& executable,
                                 const std::string& prefix, const std::set<std::string>& autoUpdating) {
    if (!record.object()) return std::nullopt;
    const std::string* name = nonEmptyText(record, "name");
    const std::string* current = nonEmptyText(record, "current_version");
    const JSON* installedList = record.find("installed_versions");
    if (!name || !current || !installedList || !installedList->array()) return std::nullopt;
    std::vector<std::string> installed;
    for (const JSON& version : *installedList->array()) {
        // One version that is not text rejects the whole record, so a row never shows a partial
        // list of installed versions.
        if (!version.string()) return std::nullopt;
        installed.push_back(*version.string());
    }
    const bool cask = kind == "cask";
    // Either source is enough: the flag in the outdated record itself or the token set from the
    // cask information. Formulae are never marked.
    const bool updatesItself = cask && (isTrue(record, "auto_updates") || autoUpdating.count(*name) > 0);
    const bool pinned = isTrue(record, "pinned");

    UpdateRow row("Homebrew", *name, UpdateState::available);
    if (!installed.empty()) row.installed = joined(installed, ", ");
    row.available = *current;
    std::vector<std::string> remarks;
    if (updatesItself) remarks.emplace_back("Updates itself");
    if (pinned) remarks.emplace_back("Pinned in Homebrew");
    if (!remarks.empty()) row.reason = joined(remarks, ". ");
    // A pinned package still gets its row but no command, and so does one whose name is not plain.
    if (!pinned && safePackage(*name, false)) {
        // For a cask this gives, for example, "/usr/local/bin/brew upgrade --cask --greedy name".
        // The --greedy matches the listing, which is run with it as well.
        row.command = shellWord(executable) + " upgrade --" + kind + " " + (cask ? "--greedy " : "") + *name;
    }
    row.executable = executable;
    row.prefix = prefix;
    row.packageKind = kind;
    row.help = "Checked " + prefix + " against the local Homebrew index.";
    return row;
}

// One record of the npm outdated listing.
struct NpmPackage {
    // Either version may be absent. Without both there is nothing to compare, so the package gets
    // a noUpgrade row and no command.
    std::optional<std::string> current;
    std::optional<std::string> wanted;
    std::string latest;

    template <class C>
    static void coding(C& c) {
        c.field("current", &NpmPackage::current);
        c.field("wanted", &NpmPackage::wanted);
        c.field("latest", &NpmPackage::latest);
    }
};

// An absent version and one that does not parse both come out as nothing, which makes the
// comparisons in npm() false.
std::optional<SemanticVersion> semantic(const std::optional<std::string>& text) {
    return text ? SemanticVersion::parse(*text) : std::nullopt;
}

} // namespace

bool safePackage(std::string_view name, bool npm) {
    if (name.size() > maxPackageName) return false;
    if (npm) {
        if (!name.empty() && name.front() == '@') {
            // With the "@" dropped, "@scope/name" splits into two parts. "@name" gives one part
            // and "@a/b/c" three, so both are refused.
            auto parts = splitSlashes(name.substr(1));
            return parts.size() == 2 && plainPart(parts[0]) && plainPart(parts[1]);
        }
        return plainPart(name);
    }
    auto parts = splitSlashes(name);
    // One part is a bare name and three are owner, tap and name; "owner/name" has two and is
    // refused.
    if (parts.size() != 1 && parts.size() != 3) return false;
    return std::all_of(parts.begin(), parts.end(), plainPart);
}

std::string shellWord(std::string_view text) {
    auto plainPathChar = [](char c) { return isPlainStart(c) || c == '.' || c == '/' || c == '+' || c == '-'; };
    if (text.size() >= 2 && text.front() == '/' && std::all_of(text.begin() + 1, text.end(), plainPathChar))
        return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, a backslashed one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

Result<std::vector<UpdateRow>, UpdateError> brew(std::string_view output, const std::string& executable,
                                                 const std::string& prefix, const std::set<std::string>& autoUpdating) {
    auto json = JSON::parse(output);
    if (!json) return fail(UpdateError(json.error()));
    const JSON* formulae = json->find("formulae");
    const JSON* casks = json->find("casks");
    if (!json->object() || !formulae || !formulae->array() || !casks || !casks->array())
        return fail(UpdateError(UpdateParseError::invalid));

    std::vector<UpdateRow> rows;
    const std::pair<const JSON::Array*, std::string> lists[] = {{formulae->array(), "formula"},
                                                                {casks->array(), "cask"}};
    for (const auto& [records, kind] : lists) {
        for (const JSON& record : *records) {
            if (auto row = brewRow(record, kind, executable, prefix, autoUpdating)) rows.push_back(std::move(*row));
        }
    }
    // Each readable record gave one row, so fewer rows than records means some were dropped: 5
    // formulae and 2 casks with 6 rows add this one. It also keeps the result from being empty
    // when no record was readable, which packageUpdates would report as nothing outdated.
    if (rows.size() < formulae->array()->size() + casks->array()->size()) {
        UpdateRow other("Homebrew", "Other packages", UpdateState::notChecked);
        other.reason = "some package records could not be read";
        other.prefix = prefix;
        rows.push_back(std::move(other));
    }
    return rows;
}

Result<std::set<std::string>, UpdateError> brewAutoUpdating(std::string_view output) {
    auto json = JSON::parse(output);
    if (!json) return fail(UpdateError(json.error()));
    const JSON* casks = json->find("casks");
    if (!json->object() || !casks || !casks->array()) return fail(UpdateError(UpdateParseError::invalid));
    std::set<std::string> tokens;
    for (const JSON& cask : *casks->array()) {
        // An entry that is not an object fails the whole reading, and packageUpdates then calls
        // the self-update status unknown. An object without a text token is merely skipped.
        if (!cask.object()) return fail(UpdateError(UpdateParseError::invalid));
        const JSON* token = cask.find("token");
        if (token && token->string() && isTrue(cask, "auto_updates")) tokens.insert(*token->string());
    }
    return tokens;
}

Result<std::vector<UpdateRow>, UpdateError> npm(std::string_view output, const std::string& executable,
                                                const std::string& prefix) {
    auto json = parseJSONText(output);
    if (!json) return fail(UpdateError(json.error()));
    if (!json->object()) return fail(UpdateError(UpdateParseError::invalid));

    // Keys are unique (the parser refuses duplicates); byte order of UTF-8 is
    // code-point order.
    std::map<std::string, NpmPackage> packages;
    for (const auto& [name, record] : *json->object()) {
        auto package = decodeJSON<NpmPackage>(record);
        // One undecodable record fails the whole listing; unlike brew(), there is no row for
        // leftovers.
        if (!package) return fail(UpdateError(package.error()));
        packages.emplace(name, std::move(*package));
    }

    std::vector<UpdateRow> rows;
    for (const auto& [name, package] : packages) {
        if (name.empty() || package.latest.empty()) return fail(UpdateError(UpdateParseError::invalid));
        const auto current = semantic(package.current);
        const auto wanted = semantic(package.wanted);
        const auto latest = SemanticVersion::parse(package.latest);
        const bool wantedUpgrade = current && wanted && *current < *wanted;
        // `latest` is shown only when it goes beyond `wanted`. With current 1.2.0, wanted 1.2.5
        // and latest 2.0.0, the row offers 1.2.5 and names 2.0.0 as latest; were latest 1.2.5 too,
        // it would be left out as a repeat. If `wanted` is unusable, being newer than `current` is
        // enough.
        const bool newerLatest = latest && current && *current < *latest && (!wanted || *wanted < *latest);

        UpdateRow row("npm", name, wantedUpgrade ? UpdateState::available : UpdateState::noUpgrade);
        row.installed = package.current;
        if (wantedUpgrade) row.available = package.wanted;
        if (newerLatest) row.latest = package.latest;
        if (wantedUpgrade && safePackage(name, true)) {
            // Names the prefix explicitly so that the copied command changes the installation that
            // was checked, whatever the user's own npm configuration says.
            row.command = shellWord(executable) + " install -g --prefix " + shellWord(prefix) + " " + name + "@" +
                          *package.wanted;
        }
        row.executable = executable;
        row.prefix = prefix;
        row.help = "Checked npm prefix " + prefix + ".";
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace bw::UpdateChecks
