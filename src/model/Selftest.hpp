#pragma once
// The self-test registry behind `--selftest`: subsystems register named
// checks, the entry point runs them. Output, one line each on standard output:
//   "PASS  <name>" or "FAIL  <name>" per check, in registration order, after
//   the check has run; then "selftest: <passed>/<run> passed".
//   With no check registered: only "FAIL  No self-tests registered".
// run() gives 0 when every check passed, else 1 (also for an empty registry).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct SelftestCheck {
    std::string name;
    std::function<bool()> run; // true for a pass; may be called from any thread
};

struct Selftest {
    // A copy of the registered checks.
    static std::vector<SelftestCheck> registered();
    // Replaces the whole list.
    static void setRegistered(std::vector<SelftestCheck> checks);
    // Changes the list in place while holding the registry lock, so that an
    // append of several checks is one step. `change` must not call Selftest.
    static void modifyRegistered(const std::function<void(std::vector<SelftestCheck>&)>& change);
    // Appends checks (one atomic step); duplicate names are kept and run twice.
    static void add(std::vector<SelftestCheck> checks);

    // Runs a snapshot of the list taken under the lock; the lock is released
    // before any check runs, so checks may use the registry themselves.
    static std::int32_t run();
    // The same, writing each line (with its newline) through `print`.
    static std::int32_t run(const std::function<void(std::string_view)>& print);
};

} // namespace bw
