#pragma once
// A gate that work under test waits at while the test holds it closed. The
// work takes `m`, notes what it needs to, and waits on `cv` until `open`.

#include <condition_variable>
#include <mutex>

namespace bw::test {

struct TestGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;

    void hold() {
        std::lock_guard<std::mutex> lock(m);
        open = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace bw::test
