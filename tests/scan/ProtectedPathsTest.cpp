/*
 * Tests which paths ProtectedPaths puts out of bounds, and for which spot. Tables of paths are
 * asked as a file, as a folder and with a precomputed policy key, and the three answers must
 * agree. The last test checks the shortcut for walks: rules narrowed by below() to one root, then
 * asked through deniedBelow(), are compared with the whole rule set on thousands of generated
 * paths. Its loop keeps the condition that the shortcut needs, which is that each parent folder
 * has already passed.
 */
#include "scan/ProtectedPaths.hpp"

#include "model/FSPath.hpp"
#include "support/HomePaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bw {
namespace {

// systemRoot moves the absolute system folders elsewhere; with "/" the rules hold for the real
// places.
EnginePaths homeAt(const std::string& home, const std::string& systemRoot = "/") {
    EnginePaths::Options options = test::homeOptions(home);
    options.systemRoot = systemRoot;
    return EnginePaths(options);
}

struct Case {
    std::string path;
    bool denied;
    // Rows that name no spot are asked for this one, so their verdict says nothing about other
    // spots.
    std::string spot = "app.caches";
};

// Asks both ways: from the path alone, and with the key a walk hands in.
void expectVerdicts(const ProtectedPaths& rules, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(rules.denied(c.path, false, c.spot), c.denied) << c.path << " for " << c.spot;
        EXPECT_EQ(rules.denied(c.path, true, c.spot), c.denied) << c.path << " as a folder";
        EXPECT_EQ(rules.denied(c.path, FSPath::policy(c.path), false, c.spot), c.denied) << c.path << " by key";
    }
}

// clang-format off
TEST(ProtectedPaths, SystemFolders) {
    // Protected folders stand beside neighbours that share only the first letters, such as /usr
    // and /usrx: whole components are compared, not prefixes of the string. Letter case is ignored
    // and ".." is resolved first, so /USR/bin and /usr/../usr/bin are both denied. Under /var only
    // some folders are protected, and /var/tmp stays open.
    expectVerdicts(ProtectedPaths(homeAt("/home/u")), {
        {"/System", true},
        {"/System/Library/Caches/x", true},
        {"/system/x", true},
        {"/System/Volumes/Data/home/u/Downloads/a.iso", true},
        {"/Systematic/x", false},
        {"/Library/Caches/x", true},
        {"/private/var/db/x", true},
        {"/usr", true},
        {"/usr/local/lib/x.so", true},
        {"/USR/bin", true},
        {"/usr/../usr/bin", true},
        {"/usrx", false},
        {"/usr2/a", false},
        {"/bin/sh", true},
        {"/binary", false},
        {"/sbin/init", true},
        {"/lib/x86_64-linux-gnu/libc.so.6", true},
        {"/lib64", true},
        {"/library-books", false},
        {"/boot/vmlinuz", true},
        {"/etc/passwd", true},
        {"/etcetera", false},
        {"/proc/1/status", true},
        {"/sys/kernel", true},
        {"/dev/null", true},
        {"/devel/x", false},
        {"/run/user/1000/bus", true},
        {"/var/lib/dpkg/status", true},
        {"/var/cache/apt/archives/x.deb", true},
        {"/var/library", false},
        {"/var/tmp/x", false},
        {"/tmp/x", false},
        {"/opt/tool/cache", false},
    });
}

TEST(ProtectedPaths, UserPlacesTrashAndSupportFolder) {
    // Several kinds of match meet here. A whole name, such as .git, matches deep in the tree, but
    // .github does not. An ending, such as .photoslibrary, must close the component. A beginning,
    // such as com.apple.os.update, may be followed by more. The Trash folder of a volume needs a
    // number after the dash: .Trash-1000 is denied and .Trash-abc is not.
    expectVerdicts(ProtectedPaths(homeAt("/home/u")), {
        {"/home/u/Downloads/a.iso", false},
        {"/home/u/.cache/pip/x", false},
        {"/home/u/.local/share/Brimwell", true},
        {"/home/u/.local/share/Brimwell/journal.jsonl", true},
        {"/home/u/.local/share/Brimwellx", false},
        {"/home/u/.local/share/Trash", true},
        {"/home/u/.local/share/Trash/files/a.iso", true},
        {"/home/u/.local/share/Trash/info/a.iso.trashinfo", true},
        {"/home/u/.local/share/Trashy", false},
        {"/home/u/.local/share/keyrings/login.keyring", true},
        {"/media/u/usb/.Trash-1000/files/a", true},
        {"/media/u/usb/.Trash/1000/files/a", true},
        {"/media/u/usb/.Trash-abc/a", false},
        {"/media/u/usb/.Trashcan/a", false},
        {"/Volumes/Disk/.Trashes/501/x", true},
        {"/home/u/Library/Keychains/login.keychain-db", true},
        {"/home/u/Library/Messages/chat.db", true},
        {"/home/u/Library/Developer/Xcode/Archives/x", true},
        {"/home/u/.ssh/id_ed25519", true},
        {"/home/u/.sshx/a", false},
        {"/home/u/code/app/.git/objects/ab", true},
        {"/home/u/code/app/.GIT", true},
        {"/home/u/code/app/.github/x", false},
        {"/home/u/code/app/.gitignore", false},
        {"/home/u/Pictures/Photos Library.photoslibrary/database/x", true},
        {"/home/u/Pictures/Old.PhotosLibrary", true},
        {"/home/u/Pictures/a.photoslibraryx", false},
        {"/home/u/com.apple.os.update-ABC/x", true},
        {"/home/u/com.apple.os.updat", false},
        {"/home/u/Pictures/cats.aplibrary", true},
    });
}

TEST(ProtectedPaths, MailAndContainersDependOnTheSpot) {
    const std::string mailDownload = "/home/u/Library/Mail/Mail Downloads/a.pdf";
    const std::string caches = "/home/u/Library/Containers/com.example.app/Data/Library/Caches/x";
    const std::string safari = "/home/u/Library/Containers/com.apple.Safari/Data/Library/Caches/x";
    const std::string mailContainer =
        "/home/u/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/x";
    // One path can be open to one spot and closed to another. A container opens to app.caches only
    // below Data/Library/Caches, so Data, Data/Library and Data/Documents stay denied.
    // browser.cache gets into Safari's container but not into that of com.example.app, and
    // mail.downloads reaches the Mail Downloads folders that mail or app.caches may not.
    expectVerdicts(ProtectedPaths(homeAt("/home/u")), {
        {mailDownload, false, "mail.downloads"},
        {mailDownload, true, "mail"},
        {"/home/u/Library/Mail/V10/x", true, "mail.downloads"},
        {"/home/u/Library/Mailx/a", false, "mail"},
        {caches, false, "app.caches"},
        {caches, true, "browser.cache"},
        {caches, true, "trash"},
        {safari, false, "browser.cache"},
        {safari, false, "app.caches"},
        {"/home/u/Library/Containers/com.example.app/Data", true, "app.caches"},
        {"/home/u/Library/Containers/com.example.app/Data/Library", true, "app.caches"},
        {"/home/u/Library/Containers/com.example.app/Data/Documents/x", true, "app.caches"},
        {mailContainer, false, "mail.downloads"},
        {mailContainer, true, "app.caches"},
        {"/home/u/Library/Group Containers/group.example/Library/Caches/x", true, "app.caches"},
        {"/home/u/Library/Containersx/a/b/c/d", false, "app.caches"},
    });
}

TEST(ProtectedPaths, AwkwardSpellingsOfProtectedPlaces) {
    // Dots and double slashes are resolved before matching: "/System/.." becomes "/" and passes,
    // "/tmp/../System/x" becomes "/System/x" and does not. Lowering goes by code point, so the
    // Kelvin sign turns into k, while the long s, already lower case, stays as it is and does not
    // match "s". A byte that is not UTF-8 does not stop the match on an ending after it, but a
    // byte behind ".pem" makes it another ending.
    expectVerdicts(ProtectedPaths(homeAt("/home/u")), {
        {"//System", true},
        {"/./SYSTEM/x", true},
        {"/a/../sYsTeM", true},
        {"/System/", true},
        {"/System/..", false},
        {"/tmp/../System/x", true},
        {"/Systemx/../x", false},
        {"/syst", false},
        {"/tmp/System", false},
        {"/home/u/code/app/.G\xc4\xb0T", false},               // dotted capital I lowers to "i̇", not "i"
        {"/home/u/media/.TRASH/x", true},                      // ".trash"
        {"/home/u/media/.TRA\xc5\xbfH/x", false},              // long s is lower case already: not ".trash"
        {"/home/u/keys/server.\xe2\x84\xaa" "EY", true},       // Kelvin sign lowers to k: ".key"
        {"/home/u/keys/bad\xff.PEM", true},                    // not UTF-8, still a .pem file
        {"/home/u/keys/bad.pem\xff", false},
        {"/home/u/Library/Caf\xc3\xa9/../Keychains/x", true},
        {"/home/u//.local/share/./Trash/files/a", true},
        {"/home/u/Pictures/Caf\xc3\xa9.PhotosLibrary/x", true},
        {"/home/u/Pictures/Cafe\xcc\x81/" + std::string(255, 'x'), false},
        {"/home/u/" + std::string(255, 'y') + "/.git", true},
    });
}

TEST(ProtectedPaths, SecretsAndHistoriesExceptForTheAgentsSessions) {
    const std::string transcript = "/home/u/.grok/sessions/x/chat_history.jsonl";
    // The sessions spot may take histories and the id_rsa name, but not a .pem file. Token names
    // count as whole components without regard to case, so Stored_Tokens is denied and
    // tokenizer.json is not.
    expectVerdicts(ProtectedPaths(homeAt("/home/u")), {
        {transcript, true},
        {transcript, false, "agents.sessions"},
        {"/home/u/.cache/zsh/histfile", true},
        {"/home/u/.cache/huggingface/token", true},
        {"/home/u/.cache/huggingface/Stored_Tokens/x", true},
        {"/home/u/.cache/hf/models/tokenizer.json", false},
        {"/home/u/.cache/keys/id_rsa", true},
        {"/home/u/.cache/keys/id_rsa", false, "agents.sessions"},
        {"/home/u/.cache/keys/server.pem", true, "agents.sessions"}, // key files stay out for the sessions too
        {"/home/u/.netrc", true},
    });
}

TEST(ProtectedPaths, AbsoluteRootsFollowTheSystemRoot) {
    // With the root at /fixture, /usr/lib/x is an ordinary path, while rules tied to the home
    // folder, such as .ssh, are not moved.
    expectVerdicts(ProtectedPaths(homeAt("/home/u", "/fixture")), {
        {"/fixture/usr/lib/x", true},
        {"/fixture/etc/hosts", true},
        {"/usr/lib/x", false},
        {"/System/x", true}, // the system volume is caught by its own rule
        {"/home/u/.ssh/a", true},
    });
}

// A walk asks the narrowed rules about entries below its root once their
// folders passed; every answer must be the whole rule set's. Walks of many
// roots over every path of up to two components from an awkward alphabet.
TEST(ProtectedPaths, NarrowedRulesBelowAWalkRootAgreeWithTheWholeRules) {
    const ProtectedPaths rules(homeAt("/home/u"));
    const std::vector<std::string> roots = {
        "/", "/home", "/home/u", "/home/u/.cache", "/home/u/.cache/pip", "/home/u/Library",
        "/home/u/Library/Caches", "/home/u/.claude", "/home/u/.claude/projects", "/home/u/.codex",
        "/home/u/.gemini", "/home/u/.local", "/home/u/.local/share", "/media/u/usb", "/usr2",
        "/home/u/Library/Containers/com.example.app/Data/Library/Caches", "/home/u/.npm/_cacache"};
    const std::vector<std::string> names = {
        "x", ".git", ".Trash-1000", "A.PEM", ".env.local", "Library", "Mail", "Mail Downloads", "Containers",
        "com.apple.mail", "Data", "Caches", ".ssh", ".claude", "skills", "projects", "memory", "auth.json",
        "Token", "settings.json", "config.toml", "Brimwell", "share", ".local", "Trash", "keyrings", "System",
        ".gemini", "api_key.txt", "u", "chat_history.jsonl", "id_rsa"};
    // clang-format on
    const std::vector<std::string> spots = {"app.caches", "mail.downloads", "browser.cache", "agents.sessions"};
    int compared = 0;
    for (const std::string& root : roots) {
        const std::string rootKey = FSPath::policy(root);
        // Computed once per root and used for all four spots, so the scope itself must not depend
        // on a spot.
        const ProtectedPaths::Below scope = rules.below(root, rootKey);
        for (const std::string& spot : spots) {
            // deniedBelow is asked only about entries under a root that passed, so a refused root
            // is left out.
            if (rules.denied(root, rootKey, true, spot)) continue; // never walked
            // Depth-first over the names, as the walk goes: a denied folder is not entered.
            std::vector<std::pair<std::string, std::string>> stack = {{root, rootKey}};
            while (!stack.empty()) {
                // Copied out before pop_back, which would leave references into the stack
                // dangling.
                auto [folder, folderKey] = stack.back();
                stack.pop_back();
                // Counts the slashes after the root. Below /home, "/home/x" has depth 1 and its
                // children are still compared, "/home/x/y" has depth 2 and is not opened. The root
                // "/" holds its own slash, so "/x" still counts as depth 0 and that walk reaches
                // one level further.
                const int depth =
                    static_cast<int>(std::count(folder.begin() + static_cast<long>(root.size()), folder.end(), '/'));
                if (depth >= 2) continue;
                for (const std::string& name : names) {
                    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
                    // Each name starts from a fresh copy of the folder's key, as appendPolicy
                    // extends it in place.
                    std::string key = folderKey;
                    ASSERT_TRUE(FSPath::appendPolicy(key, name));
                    const bool whole = rules.denied(path, key, true, spot);
                    ASSERT_EQ(rules.deniedBelow(scope, path, key, true, spot), whole)
                        << path << " below " << root << " for " << spot;
                    ++compared;
                    // Only folders that passed are opened; going below a denied one would break
                    // the condition for the narrowed rules, and their answers could then differ.
                    if (!whole) stack.emplace_back(path, key);
                }
            }
        }
    }
    // Guards against a walk that ends early and compares next to nothing. With 32 names, one spot
    // below a root such as /home gives at most 32 + 32 × 32 = 1056 comparisons.
    EXPECT_GT(compared, 20'000);
    // Ordinary cache folders are narrowed; the home folder, which holds
    // folders with rules of their own, is not.
    EXPECT_TRUE(rules.below("/home/u/.npm/_cacache", "/home/u/.npm/_cacache").narrowed());
    EXPECT_TRUE(rules.below("/home/u/.cache", "/home/u/.cache").narrowed());
    EXPECT_FALSE(rules.below("/home/u", "/home/u").narrowed());
    EXPECT_FALSE(rules.below("/", "/").narrowed());
}

} // namespace
} // namespace bw
