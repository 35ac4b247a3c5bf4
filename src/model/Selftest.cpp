/*
 * Keeps one process-wide list of checks behind a mutex and runs a copy of it. Each access to the
 * list goes through registry() and takes its lock, while run works on the copy from registered()
 * with the lock released. Its exit value is 0 only when the list is not empty and each check
 * passed.
 */
#include "model/Selftest.hpp"

#include <cstdio>
#include <mutex>

namespace bw {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<SelftestCheck> checks;
};

Registry& registry() {
    static Registry* instance = new Registry(); // lives for the whole process
    return *instance;
}

} // namespace

std::vector<SelftestCheck> Selftest::registered() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    return r.checks;
}

void Selftest::setRegistered(std::vector<SelftestCheck> checks) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.checks = std::move(checks);
}

void Selftest::modifyRegistered(const std::function<void(std::vector<SelftestCheck>&)>& change) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    change(r.checks);
}

void Selftest::add(std::vector<SelftestCheck> checks) {
    modifyRegistered([&](std::vector<SelftestCheck>& list) {
        for (auto& check : checks) list.push_back(std::move(check));
    });
}

std::int32_t Selftest::run() {
    return run([](std::string_view line) {
        // The view need not end in a null byte, so its length is passed; the flush puts the line
        // out before the next check starts.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
}

std::int32_t Selftest::run(const std::function<void(std::string_view)>& print) {
    const std::vector<SelftestCheck> checks = registered();
    if (checks.empty()) {
        print("FAIL  No self-tests registered\n");
        return 1;
    }
    std::size_t passed = 0;
    for (const auto& check : checks) {
        // A check with an empty function counts as failed, because calling it would throw
        // std::bad_function_call.
        const bool ok = check.run && check.run();
        if (ok) ++passed;
        print(std::string(ok ? "PASS" : "FAIL") + "  " + check.name + "\n");
    }
    print("selftest: " + std::to_string(passed) + "/" + std::to_string(checks.size()) + " passed\n");
    return passed == checks.size() ? 0 : 1;
}

} // namespace bw
