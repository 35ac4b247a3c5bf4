#pragma once
// A fleet model for model tests: every asynchronous answer waits in a queue
// until the test answers it, in any order, so overlapping calls can finish
// the way a test needs. Calls are logged by name.

#include "app/FleetModel.hpp"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace bw::test {

class ScriptedFleet final : public FleetModel {
public:
    std::vector<std::string> calls;
    // One pending answer per call, in call order; run one with answer(i).
    std::deque<std::function<void()>> pending;
    // What the next answers are.
    Result<std::vector<FleetReader>, FleetError> readerAnswer = std::vector<FleetReader>{};
    Result<std::string, FleetError> codeAnswer = std::string("bw1:code");
    Result<void, FleetError> voidAnswer = Result<void, FleetError>();
    // The last code and name that add() was given.
    std::string addedCode, addedLabel;

    void answer(size_t index) {
        auto run = std::move(pending.at(index));
        pending.erase(pending.begin() + static_cast<long>(index));
        run();
    }
    void answerAll() {
        while (!pending.empty()) answer(0);
    }
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    void updates(QObject*, Completion<std::shared_ptr<PeerStream>, NoError>) override { calls.push_back("updates"); }
    std::shared_ptr<SharingStream> sharingUpdates() override { return {}; }
    void start(QObject*, Finished) override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void setForeground(bool, QObject*, Finished) override { calls.push_back("setForeground"); }
    void refresh(QObject*, Finished) override { calls.push_back("refresh"); }
    void checkNow(QObject*, Finished done) override {
        calls.push_back("checkNow");
        pending.push_back([done] { done(Result<void, NoError>()); });
    }
    void readers(QObject*, Done<std::vector<FleetReader>> done) override {
        calls.push_back("readers");
        pending.push_back([done, answer = readerAnswer] { done(answer); });
    }
    void configure(const BWSettings&) override { calls.push_back("configure"); }
    void add(std::string code, std::string label, QObject*, Done<void> done) override {
        calls.push_back("add");
        addedCode = std::move(code);
        addedLabel = std::move(label);
        pending.push_back([done, answer = voidAnswer] { done(answer); });
    }
    void remove(std::string, QObject*, Done<void> done) override {
        calls.push_back("remove");
        pending.push_back([done, answer = voidAnswer] { done(answer); });
    }
    void pairingCode(QObject*, Done<std::string> done) override {
        calls.push_back("pairingCode");
        pending.push_back([done, answer = codeAnswer] { done(answer); });
    }
    void revoke(std::string, QObject*, Done<void> done) override {
        calls.push_back("revoke");
        pending.push_back([done, answer = voidAnswer] { done(answer); });
    }
};

} // namespace bw::test
