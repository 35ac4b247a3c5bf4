#pragma once
// Access checks as an unprivileged user. CI runs as root, which passes every
// permission check, so such a check runs in a forked child that becomes nobody.

#include <functional>

namespace bw::test {

// The exit status of a forked child that switches to nobody (uid and gid
// 65534) and then runs `check`: 0 when the check held, 1 when it did not, 2
// when the child could not switch (not root); -1 when no child ran or it did
// not exit normally.
int exitAsNobody(const std::function<bool()>& check);

} // namespace bw::test
