/*
 * Checks, from tables of names and paths, the rules that keep keys, credentials, configuration and
 * histories out of reach. A whole path is judged either by AgentFiles::denied or by a
 * CredentialRules object built from the same engine paths, and the two must agree. Single names go
 * through two separate rules that differ on purpose in strictness: credentialOrConfig accepts
 * author.txt as a match, while secretName wants whole words and turns author down. The last test
 * covers splitting a path into its parts below a root. No files are created; the paths are plain
 * text.
 */
#include "spots/AgentFiles.hpp"

#include "support/HomePaths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Credentials, configuration, memory, skills, plugins and key files of the
// coding agents are never touched; look-alike names next to them are.
TEST(AgentFiles, DeniedPaths) {
    // The agent folders are found from this home, so /home/u/.claude is protected here. The
    // entries under work and /srv show which rules hold outside those folders: settings.json under
    // work is left alone, but a .pem or .env file is not.
    const EnginePaths paths = test::pathsAtHome("/home/u");
    // The flag says whether the path must be denied. Folder names are compared as whole
    // components: .ssh covers itself and all below it, but not .sshx or .ssh-old. A name higher up
    // is enough, as with host.key/backup, or with a project folder called tokenizer, whose session
    // file is denied although s.jsonl alone is harmless. In the codex folder, config matches alone
    // or before a dot, so config.d counts and configuration does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        // Key, certificate and environment files anywhere.
        {"/home/u/Downloads/server.pem", true},
        {"/home/u/work/.env.local", true},
        {"/home/u/work/.env", true},
        {"/home/u/work/prod.env", true},
        {"/srv/keys/host.key/backup", true},
        {"/home/u/work/.env.prem", true},
        {"/home/u/work/.envrc", false},
        {"/home/u/work/server.pem.txt", false},
        {"/home/u/work/monkey", false},
        // Protected agent roots, whole.
        {"/home/u/.ssh", true},
        {"/home/u/.ssh/id_ed25519", true},
        {"/home/u/.SSH/config", true}, // compared without case
        {"/home/u/.sshx/a", false},
        {"/home/u/.ssh-old/a", false},
        {"/home/u/.claude/skills/x/SKILL.md", true},
        {"/home/u/.claude/plugins", true},
        {"/home/u/.claude/skillsx", false},
        {"/home/u/.codex/auth.json", true},
        {"/home/u/.codex/config.toml", true},
        // Inside the claude folder.
        {"/home/u/.claude/settings.json", true},
        {"/home/u/.claude/settings.local.json", true},
        {"/home/u/.claude/.credentials.json", true},
        {"/home/u/.claude/CLAUDE.md", true},
        {"/home/u/.claude/projects/p/memory/x.md", true},
        {"/home/u/.claude/projects/my-auth-service/s.jsonl", true},
        {"/home/u/.claude/projects/tokenizer/s.jsonl", true},
        {"/home/u/.claude/projects/p/s.jsonl", false},
        {"/home/u/.claude/todos/memory/x", false}, // memory counts only under projects
        {"/home/u/.claude", false},
        {"/home/u/.claudex/settings.json", false},
        // Inside the codex folder.
        {"/home/u/.codex/config", true},
        {"/home/u/.codex/config.d/x", true},
        {"/home/u/.codex/configuration", false},
        {"/home/u/.codex/sessions/2025/01/02/rollout-1.jsonl", false},
        {"/home/u/.codex/log/codex-tui.log", false},
        // Credential names anywhere below the grok and gemini folders.
        {"/home/u/.gemini/oauth_creds.json", true},
        {"/home/u/.gemini/settings.json", true},
        {"/home/u/.grok/sessions/x/api_token.txt", true},
        {"/home/u/.grok/auth/a.jsonl", true},
        {"/home/u/.gemini/antigravity-cli/brain/3F2504E0-4F89-11D3-9A0C-0305E82C3301/scratch", false},
        {"/home/u/.grok/sessions/a.jsonl", false},
        {"/home/u/.geminix/oauth_creds.json", false},
        {"/home/u/work/settings.json", false},
    };
    const CredentialRules rules(paths);
    for (const auto& [path, denied] : cases) {
        // One call takes the engine paths each time and the other uses rules prepared once. A
        // change to either has to keep both in step with the table.
        EXPECT_EQ(AgentFiles::denied(path, paths), denied) << path;
        EXPECT_EQ(rules.denied(path), denied) << path;
    }
}

// The same path is denied only when its own home is the one configured. The second check also
// shows that a name like id_rsa does not deny a path by itself, although secretName accepts it.
TEST(AgentFiles, DeniedFollowsTheHomeFolder) {
    EXPECT_TRUE(AgentFiles::denied("/Users/a/.ssh/id_rsa", test::pathsAtHome("/Users/a")));
    EXPECT_FALSE(AgentFiles::denied("/Users/a/.ssh/id_rsa", test::pathsAtHome("/home/u")));
}

TEST(AgentFiles, CredentialOrConfigurationNames) {
    // Words such as auth and token count where they begin a part of the name, split at
    // punctuation, and letters may follow: api_token.txt, author.txt and tokenless match, while
    // mytoken.txt and unauthorized.log do not. Case is ignored. The word credential counts at the
    // start of the name but not in my_credential, and secret needs its final s.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"settings.json", true},
        {"config.toml", true},
        {"auth.json", true},
        {"tokens.db", true},
        {"api_token.txt", true},
        {"my-secrets.yaml", true},
        {"Credentials", true},
        {"OAuth2.json", true},
        {"author.txt", true},
        {"Configuración.json", true},
        {"TOKEN", true},
        {"x.auth.bak", true},
        {"sessions.jsonl", false},
        {"rollout-2025.jsonl", false},
        {"", false},
        {"secret.txt", false},
        {"unauthorized.log", false},
        {"tokenless", true},
        {"mytoken.txt", false},
        {"my_credential", false},
        {"---", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(AgentFiles::credentialOrConfig(name), expected) << name;
}

// Names (lower-cased, as in a policy key) that hold a secret or a history
// wherever they lie, and the look-alikes that do not.
TEST(AgentFiles, SecretAndHistoryNames) {
    // Here auth, token and their listed variants must be whole words, so tokenizer.json and oauth2
    // fail where the rule above would take a longer word. Other patterns are looser: id_ and
    // credential match as the start of the name, and history and histfile match anywhere, as in
    // historyx and zhistfile.bak. The .netrc name has to match in full.
    const std::vector<std::pair<std::string, bool>> names = {
        {"id_rsa", true},
        {"id_ed25519.pub", true},
        {"id_", true},
        {"id", false},
        {"idx_rsa", false},
        {"my_id_rsa", false},
        {"credentials", true},
        {"credential", true},
        {"credentials.json", true},
        {"credentialless", true},
        {"my_credential", false},
        {".netrc", true},
        {".netrc.bak", false},
        {"netrc", false},
        {"stored_tokens", true},
        {"stored_tokensx", false},
        {"token", true},
        {"tokens", true},
        {"api_token.txt", true},
        {"tokenizer.json", false},
        {"tokenization", false},
        {"mytoken.txt", false},
        {".bash_history", true},
        {"fish_history", true},
        {"history", true},
        {"historyx", true},
        {"histfile", true},
        {"zhistfile.bak", true},
        {"hist", false},
        {"histogram.png", false},
        {"auth", true},
        {"oauth", true},
        {"auth.json", true},
        {"x.auth.bak", true},
        {"author", false},
        {"authors", false},
        {"unauthorized.log", false},
        {"secrets", true},
        {"app_secrets.txt", true},
        {"secret", false},
        {"secret.txt", false},
        {"oauth2", false},
        {"token\xc3\xa9", false},
        {"\xc3\xa9token", false},
        {"\xc3\xa9-token", true},
        {"", false},
        {"t", false},
        {"tt", false},
        {"content-v2-sha512-12", false},
        {"index-0000", false},
        {"chat_history.jsonl", true},
    };
    // The two bytes of é count as part of a word, not as a separator. Joined to token they make a
    // longer word that fails, and only the hyphen in é-token sets the word apart. The empty,
    // one-letter and two-letter names check input shorter than any of the words.
    for (const auto& [name, expected] : names) EXPECT_EQ(CredentialRules::secretName(name), expected) << name;

    // Words and histories anywhere in names of every length, so that each
    // falls at every offset within the name's eight-byte words.
    const std::vector<std::pair<std::string, bool>> inside = {
        {"token", true},      {"tokens", true},      {"auth", true},    {"oauth", true},
        {"secrets", true},    {"credentials", true}, {"history", true}, {"histfile", true},
        {"tokenizer", false}, {"author", false},     {"secret", false}, {"content", false},
    };
    for (const auto& [word, expected] : inside) {
        // The word starts at offset 0 or, counting the dot, at 2 to 18. Offset 1 itself never
        // occurs, but offset 9 puts the word one byte into the second group of eight, so all eight
        // positions are met.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 1, 7, 9}) {
                // The dot keeps the word separate from the filler; without it, atoken would be one
                // longer word and fail. With 2 before and 7 after, token becomes aa.token.aaaaaa.
                std::string name = std::string(before, 'a') + (before ? "." : "") + word;
                // The dot takes one of the trailing characters, so a value of 1 leaves a name that
                // ends in a bare dot.
                if (after) name += "." + std::string(after - 1, 'a');
                EXPECT_EQ(CredentialRules::secretName(name), expected) << name;
            }
        }
    }
}

TEST(AgentFiles, RelativeComponentsBelowARoot) {
    const EnginePaths paths = test::pathsAtHome("/home/u");
    // The root matches despite the capital in Projects, and the parts come back in lower case, so
    // P is returned as p.
    EXPECT_EQ(AgentFiles::relative("/home/u/.claude/Projects/P/x.jsonl", "~/.claude/projects", paths),
              (std::vector<std::string>{"p", "x.jsonl"}));
    // The root itself has no parts below it and gives no value, rather than an empty list.
    EXPECT_EQ(AgentFiles::relative("/home/u/.claude/projects", "~/.claude/projects", paths), std::nullopt);
    EXPECT_EQ(AgentFiles::relative("/home/u/.claude/projectsx/a", "~/.claude/projects", paths), std::nullopt);
}

} // namespace
} // namespace bw
