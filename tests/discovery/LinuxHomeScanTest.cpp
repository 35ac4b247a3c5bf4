// A whole-catalog scan of a Linux developer's home, each program's files in
// the place its documentation gives (a few small files each), and the rule
// that names holding secrets or histories are never offered, under any root.

#include "discovery/DiscoveryFixture.hpp"
#include "discovery/ScanRun.hpp"
#include "scan/Scanner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace bw {
namespace {

using test::DiscoveryFixture;
using test::setModified;

constexpr double homeDay = 86400;
// One unit stands for a megabyte of the home it models.
constexpr std::int64_t unitBytes = 256;

// What one file of the home is, and who should find it.
enum class Kind {
    found,  // rebuildable, and the spot named finds it in the item named
    missed, // rebuildable, but no spot looks there
    kept,   // user data, a secret or a history: never offered
    other,  // another system's place, or its folder name, copied into the home: never read here
};

struct HomeFile {
    const char* path; // below the home folder
    int units;
    Kind kind;
    const char* spot = ""; // for `found`
    const char* item = ""; // for `found`: the offered item that holds the file, below the home folder
};

// Sizes follow a developer's machine of a few months' use.
const std::vector<HomeFile>& linuxHome() {
    using K = Kind;
    static const std::vector<HomeFile> files = {
        // Browsers: caches in $XDG_CACHE_HOME (or the sandbox's), profiles in ~/.config and ~/.mozilla.
        {".cache/google-chrome/Default/Cache/Cache_Data/data_1", 320, K::found, "browser.cache",
         ".cache/google-chrome/Default/Cache"},
        {".cache/google-chrome/Default/Code Cache/js/index", 80, K::found, "browser.cache",
         ".cache/google-chrome/Default/Code Cache"},
        {".cache/google-chrome/Profile 1/Cache/Cache_Data/data_1", 120, K::found, "browser.cache",
         ".cache/google-chrome/Profile 1/Cache"},
        {".config/google-chrome/Default/History", 30, K::kept},
        {".config/google-chrome/Default/Cookies", 2, K::kept},
        {".cache/chromium/Default/Cache/Cache_Data/f_000001", 90, K::found, "browser.cache",
         ".cache/chromium/Default/Cache"},
        {".cache/mozilla/firefox/k3x.default-release/cache2/entries/E1A2", 250, K::found, "browser.cache",
         ".cache/mozilla/firefox/k3x.default-release/cache2"},
        {".cache/mozilla/firefox/k3x.default-release/startupCache/startupCache.8.little", 6, K::missed},
        {".mozilla/firefox/k3x.default-release/places.sqlite", 20, K::kept},
        {"snap/firefox/common/.cache/mozilla/firefox/p9q.default/cache2/entries/77AB", 180, K::found, "browser.cache",
         "snap/firefox/common/.cache/mozilla/firefox/p9q.default/cache2"},
        {".cache/BraveSoftware/Brave-Browser/Default/Cache/Cache_Data/data_2", 60, K::found, "browser.cache",
         ".cache/BraveSoftware/Brave-Browser/Default/Cache"},
        {".cache/microsoft-edge/Default/Cache/Cache_Data/data_3", 40, K::found, "browser.cache",
         ".cache/microsoft-edge/Default/Cache"},
        // Browsers installed as Flatpak or Snap: their caches in the sandbox's cache folder, found by the browser
        // spot as in their usual place; the rest of that folder is the browser's own.
        {".var/app/com.google.Chrome/cache/google-chrome/Default/Cache/Cache_Data/data_1", 110, K::found,
         "browser.cache", ".var/app/com.google.Chrome/cache/google-chrome/Default/Cache"},
        {".var/app/com.google.Chrome/cache/fontconfig/abc-le64.cache-7", 1, K::missed},
        {".var/app/com.google.Chrome/config/google-chrome/Default/History", 10, K::kept},
        {"snap/chromium/common/.cache/chromium/Default/Code Cache/js/index", 70, K::found, "browser.cache",
         "snap/chromium/common/.cache/chromium/Default/Code Cache"},
        {"snap/chromium/common/.cache/chromium/System Profile/Cache/data_0", 1, K::missed},
        {".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser/Default/Cache/data_2", 30, K::found,
         "browser.cache", ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser/Default/Cache"},
        {".var/app/org.mozilla.firefox/cache/mozilla/firefox/f1.default/cache2/entries/9C", 90, K::found,
         "browser.cache", ".var/app/org.mozilla.firefox/cache/mozilla/firefox/f1.default/cache2"},
        // The other system's browser folders, copied over with a home.
        {"Library/Containers/com.apple.Safari/Data/Library/Caches/com.apple.Safari/WebKitCache/x/1", 20, K::other},
        {"Library/Caches/com.apple.Safari/NetworkCache/n", 10, K::other},
        {"Library/Application Support/Arc/User Data/Default/Cache/a", 10, K::other},
        {"Library/Caches/Google/Chrome/Default/Cache/c", 10, K::other},
        {"Library/Caches/Yarn/v6/npm-a-1.0.0/package.tgz", 10, K::other},
        {"Library/Caches/pip/http-v2/x", 10, K::other},
        // Flatpak and Snap applications: each application's cache one item.
        {".var/app/com.spotify.Client/cache/spotify/Data/a1/b2.file", 200, K::found, "app.caches",
         ".var/app/com.spotify.Client/cache"},
        {".var/app/com.spotify.Client/config/spotify/prefs", 1, K::kept},
        {".var/app/org.gimp.GIMP/cache/gimp/2.10/thumb.png", 30, K::found, "app.caches",
         ".var/app/org.gimp.GIMP/cache"},
        {".var/app/org.gimp.GIMP/config/GIMP/2.10/sessionrc", 1, K::kept},
        {"snap/telegram-desktop/common/.cache/TelegramDesktop/media.bin", 150, K::found, "app.caches",
         "snap/telegram-desktop/common/.cache"},
        {"snap/telegram-desktop/current/.local/share/TelegramDesktop/tdata/key_datas", 1, K::kept},
        // Electron applications keep their caches among their settings: no spot looks there.
        {".config/Code/Cache/Cache_Data/data_1", 50, K::missed},
        {".config/Code/CachedData/1a2b/chrome.js", 40, K::missed},
        {".config/Code/User/settings.json", 1, K::kept},
        {".config/Slack/Cache/Cache_Data/data_1", 60, K::missed},
        // Docker Desktop's disk image (the owner reclaims it with its own command).
        {".docker/desktop/vms/0/data/Docker.raw", 1500, K::found, "docker", ".docker/desktop/vms/0/data/Docker.raw"},
        {".docker/config.json", 1, K::kept},
        // Package managers.
        {".npm/_cacache/content-v2/sha512/ab/cd", 400, K::found, "pm.npm", ".npm/_cacache"},
        {".cache/pip/http-v2/a/b/c/d", 300, K::found, "pm.pip", ".cache/pip"},
        {".cache/yarn/v6/npm-left-pad-1.3.0/package.tgz", 150, K::found, "pm.yarn", ".cache/yarn"},
        {".cache/Yarn/v6/npm-is-odd-3.0.1/package.tgz", 20, K::other}, // the other system's name for Yarn's folder
        {".local/share/pnpm/store/v3/files/00/abc", 200, K::found, "pm.pnpm", ".local/share/pnpm/store"},
        {".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.0.crate", 250, K::found, "pm.cargo.registry",
         ".cargo/registry/cache"},
        {".cargo/registry/src/index.crates.io-6f17d22bba15001f/serde-1.0.0/lib.rs", 300, K::missed},
        {".cargo/credentials.toml", 1, K::kept},
        {".cache/go-build/0a/0a1b-d", 500, K::found, "pm.go.build", ".cache/go-build"},
        {"go/pkg/mod/cache/download/golang.org/x/text/@v/v0.3.0.zip", 200, K::missed},
        {".gradle/caches/modules-2/files-2.1/junit/junit.jar", 300, K::found, "pm.gradle.caches", ".gradle/caches"},
        {".m2/repository/org/junit/junit.jar", 150, K::missed},
        {".cache/uv/wheels-v1/pypi/numpy.whl", 150, K::found, "pm.uv", ".cache/uv"},
        {".bun/install/cache/react@18.2.0/index.js", 50, K::found, "pm.bun", ".bun/install/cache"},
        {".cache/Homebrew/downloads/abc--jq-1.7.bottle.tar.gz", 80, K::found, "pm.homebrew.downloads",
         ".cache/Homebrew/downloads"},
        // Tools that keep their caches in $XDG_CACHE_HOME.
        {".cache/ccache/a/b/c.result", 300, K::found, "app.caches", ".cache/ccache"},
        {".cache/pre-commit/repo1/hook.py", 60, K::found, "app.caches", ".cache/pre-commit"},
        {".cache/mesa_shader_cache/index", 40, K::found, "app.caches", ".cache/mesa_shader_cache"},
        {".cache/thumbnails/large/a1b2.png", 100, K::found, "app.caches", ".cache/thumbnails"},
        {".cache/fontconfig/abc-le64.cache-7", 5, K::found, "app.caches", ".cache/fontconfig"},
        {".cache/JetBrains/IntelliJIdea2024.1/caches/content.dat", 200, K::found, "app.caches", ".cache/JetBrains"},
        {".cache/bazel/_bazel_user/abc/execroot/out.o", 300, K::found, "app.caches", ".cache/bazel"},
        {".cache/torch/hub/checkpoints/resnet50.pth", 100, K::found, "app.caches", ".cache/torch"},
        {".cache/vscode-cpptools/ipch/abc/x.ipch", 100, K::found, "app.caches", ".cache/vscode-cpptools"},
        // Hugging Face: the model cache is the model spot's, its token never offered, the rest one by one.
        {".cache/huggingface/hub/models--org--model/blobs/abc", 600, K::found, "ai.models",
         ".cache/huggingface/hub/models--org--model"},
        {".cache/huggingface/token", 1, K::kept},
        {".cache/huggingface/stored_tokens", 1, K::kept},
        {".cache/huggingface/xet/chunk-cache/a/b", 40, K::found, "app.caches", ".cache/huggingface/xet"},
        // A shell's history kept in the cache folder, beside its completion dump.
        {".cache/zsh/histfile", 2, K::kept},
        {".cache/zsh/zcompdump-5.9", 1, K::found, "app.caches", ".cache/zsh/zcompdump-5.9"},
        // Browser-automation downloads.
        {".cache/ms-playwright/chromium-1105/chrome-linux/chrome", 300, K::found, "agents.browsers",
         ".cache/ms-playwright"},
        {".cache/puppeteer/chrome/linux-121/chrome", 150, K::found, "agents.browsers", ".cache/puppeteer"},
        // Installers in Downloads, and the user's own recent downloads.
        {"Downloads/code_1.85.1_amd64.deb", 100, K::found, "files.installers", "Downloads/code_1.85.1_amd64.deb"},
        {"Downloads/Obsidian-1.5.3.AppImage", 120, K::found, "files.installers", "Downloads/Obsidian-1.5.3.AppImage"},
        {"Downloads/zoom_x86_64.rpm", 30, K::found, "files.installers", "Downloads/zoom_x86_64.rpm"},
        {"Downloads/com.example.App.flatpakref", 1, K::found, "files.installers",
         "Downloads/com.example.App.flatpakref"},
        {"Downloads/tool_1.0_amd64.snap", 40, K::found, "files.installers", "Downloads/tool_1.0_amd64.snap"},
        {"Downloads/jdk-21_linux-x64_bin.zip", 40, K::found, "files.installers", "Downloads/jdk-21_linux-x64_bin.zip"},
        // Games keep caches among their data.
        {".local/share/Steam/steamapps/shadercache/570/fozpipelinesv6/a.foz", 100, K::missed},
        // The user's own files, keys and histories.
        {"Downloads/report.pdf", 5, K::kept},
        {"Documents/thesis.tex", 3, K::kept},
        {".ssh/id_ed25519", 1, K::kept},
        {".bash_history", 1, K::kept},
        {".local/share/fish/fish_history", 1, K::kept},
        {".local/state/nvim/shada/main.shada", 1, K::kept},
        {".netrc", 1, K::kept},
        {".config/gh/hosts.yml", 1, K::kept},
    };
    return files;
}

// An offered item: selectable, or one of a spot whose owner reclaims it with its own command.
bool offeredItem(const MeasuredItem& item, const SpotDefinition& spot) {
    return item.item.selectable || spot.info.spotClass == SpotClass::owner;
}

TEST(LinuxHomeScan, SpotsFindWhatProgramsKeepInTheirLinuxPlaces) {
    DiscoveryFixture f;
    const double old = f.now.sinceEpoch - 100 * homeDay;
    for (const HomeFile& file : linuxHome()) {
        const std::string path = f.fixture.write(file.path, std::string(file.units * unitBytes, 'x'));
        // The user's own downloads are recent; everything else has not changed for months.
        setModified(path, file.kind == Kind::kept && std::string_view(file.path).starts_with("Downloads/")
                              ? f.now.sinceEpoch - homeDay
                              : old);
    }
    Scanner scanner = f.scanner();
    scanner.agentOpenPaths = [](const std::vector<std::string>&, double) { return OpenPaths{{}, true}; };
    const ScanBatch batch = scanSpots(scanner, SpotCatalog::catalog(), false);

    // Each file of the home: the spot and item that offer it, if any.
    std::map<std::string, std::pair<std::string, std::string>> offeredBy;
    for (const MeasuredSpot& measured : batch.spots) {
        const SpotDefinition& spot = test::catalogSpot(measured.id.c_str());
        for (const MeasuredItem& item : measured.items) {
            if (!offeredItem(item, spot) || item.footprint.empty()) continue;
            for (const FootprintEntry& entry : item.footprint)
                offeredBy[entry.path] = {measured.id, item.footprint.front().path};
        }
    }

    std::int64_t cleanable = 0, found = 0;
    for (const HomeFile& file : linuxHome()) {
        const std::string path = f.fixture / file.path;
        const auto by = offeredBy.find(path);
        const std::int64_t bytes = file.units * unitBytes;
        switch (file.kind) {
        case Kind::found:
            cleanable += bytes;
            if (by == offeredBy.end()) {
                ADD_FAILURE() << file.path << " is not offered";
                break;
            }
            found += bytes;
            EXPECT_EQ(by->second.first, file.spot) << file.path;
            EXPECT_EQ(by->second.second, f.fixture / file.item) << file.path;
            break;
        case Kind::missed:
            cleanable += bytes;
            if (by != offeredBy.end()) {
                found += bytes;
                ADD_FAILURE() << file.path << " is offered by " << by->second.first << ": update the table";
            }
            break;
        case Kind::kept:
        case Kind::other:
            EXPECT_EQ(by, offeredBy.end())
                << file.path << " is offered by " << by->second.first << " in " << by->second.second;
            break;
        }
    }
    const double share = static_cast<double>(found) / static_cast<double>(cleanable);
    std::printf("cleanable bytes found: %lld of %lld (%.1f%%)\n", static_cast<long long>(found),
                static_cast<long long>(cleanable), 100 * share);
    EXPECT_GE(share, 0.70);
}

// Names that hold secrets or histories, under the cache folder: a folder
// holding one is offered child by child, the named file never.
TEST(LinuxHomeScan, SecretsAndHistoriesAreNeverOffered) {
    struct Case {
        const char* name;
        std::vector<const char*> files;   // below ~/.cache/<app>
        std::vector<const char*> offered; // the app cache's items, below ~/.cache/<app> ("." the folder itself)
    };
    const std::vector<Case> cases = {
        {"a token beside a cache", {"token", "blobs/a", "blobs/b"}, {"blobs"}},
        {"stored tokens deep down",
         {"models/x/stored_tokens", "models/x/w.bin", "models/y/w.bin", "index"},
         {"index", "models/x/w.bin", "models/y"}},
        {"a history file", {"histfile", "zcompdump"}, {"zcompdump"}},
        {"a history by another name", {"python_history", "pip/log"}, {"pip"}},
        {"a certificate", {"tls/server.pem", "tls/ca.crt", "data"}, {"data", "tls/ca.crt"}},
        {"an SSH key", {"keys/id_rsa", "keys/known"}, {"keys/known"}},
        {"credentials and secrets", {"credentials.json", "app_secrets.txt", "oauth/x", "c"}, {"c"}},
        {"a netrc", {".netrc", "c"}, {"c"}},
        {"a tokenizer stays offered", {"tokenizer.json", "vocab.txt", "hist/a"}, {"."}},
        {"authors and tokens in names", {"AUTHORS", "tokenization/a"}, {"."}},
    };
    for (const Case& c : cases) {
        DiscoveryFixture f;
        const std::string app = f.fixture.mkdir(".cache/app");
        for (const char* file : c.files) f.fixture.write(std::string(".cache/app/") + file, "content");
        Scanner scanner = f.scanner();
        const ScanBatch batch = scanSpots(scanner, {test::catalogSpot("app.caches")}, false);
        ASSERT_EQ(batch.spots.size(), 1u);
        std::set<std::string> items;
        for (const MeasuredItem& item : batch.spots[0].items) {
            EXPECT_TRUE(item.item.selectable) << c.name << ": " << item.item.displayPath;
            ASSERT_FALSE(item.footprint.empty());
            const std::string& path = item.footprint.front().path;
            items.insert(path == app ? "." : path.substr(app.size() + 1));
        }
        EXPECT_EQ(items, std::set<std::string>(c.offered.begin(), c.offered.end())) << c.name;
    }
}

} // namespace
} // namespace bw
