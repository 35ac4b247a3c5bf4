#pragma once
// The user's folders as the Linux desktop defines them: the home folder and
// the XDG base directories. An XDG variable counts only when it holds an
// absolute path (as the XDG Base Directory specification says); otherwise the
// default below the home folder applies. Everything is read afresh at each call.

#include <string>

namespace bw::UserFolders {

// $HOME, or, when it is unset or empty, the password database's entry for the
// real user; empty when neither gives one.
std::string home();

// $XDG_DATA_HOME, default <home>/.local/share.
std::string dataHome(const std::string& home);
// $XDG_CACHE_HOME, default <home>/.cache.
std::string cacheHome(const std::string& home);
// $XDG_CONFIG_HOME, default <home>/.config.
std::string configHome(const std::string& home);

// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryDirectory();

} // namespace bw::UserFolders
