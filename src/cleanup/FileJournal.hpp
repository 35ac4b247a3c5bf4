#pragma once
// The journal's event interface and its file implementation. `JournalIO`
// is what the journal index and the history read and write through;
// `FileJournal` is the one implementation in the product, over
// `journal.jsonl` in the support folder (file access in JournalFile).
// Events are coded one per line with the journal's plain coder.
//
// Failures: everything about the file is EngineError::journalUnavailable,
// except a line that does not decode (the decoder's error), an event that does
// not encode (the encoder's error, before the file is opened), a failed read
// of a chunk (JournalReadError) and an error of a replay's body, which is
// passed on unchanged.

#include "cleanup/JournalFile.hpp"
#include "model/EngineError.hpp"
#include "model/PlainJSON.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace bw {

struct JournalReadError {
    int code = 0; // errno of the failed read
    friend bool operator==(const JournalReadError&, const JournalReadError&) = default;
};

using JournalFailure = std::variant<EngineError, DecodeError, EncodeError, JournalReadError>;

// The engine's errors carry EngineError only: a journal that cannot be read
// or a line that does not decode is reported as the journal being unavailable.
inline EngineError engineError(const JournalFailure& failure) {
    if (auto* e = std::get_if<EngineError>(&failure)) return *e;
    return EngineError::journalUnavailable();
}

inline bool isJournalUnavailable(const JournalFailure& failure) {
    auto* e = std::get_if<EngineError>(&failure);
    return e && e->kind() == EngineError::Kind::journalUnavailable;
}

template <class Event>
class JournalIO {
public:
    using Body = std::function<Result<void, JournalFailure>(const Event&)>;

    virtual ~JournalIO() = default;

    // Every event of the journal in order.
    virtual Result<std::vector<Event>, JournalFailure> read() const = 0;

    // Calls `body` once per event in order; its first error ends the replay
    // and is passed on. This default reads everything first.
    virtual Result<void, JournalFailure> replay(const Body& body) const {
        auto events = read();
        if (!events) return fail(events.error());
        for (const Event& event : *events) {
            auto r = body(event);
            if (!r) return r;
        }
        return {};
    }

    // Writes one event at the end and returns once it is on disk.
    virtual Result<void, JournalFailure> append(const Event& event) const = 0;
};

template <class Event>
class FileJournal final : public JournalIO<Event> {
public:
    using Body = typename JournalIO<Event>::Body;

    // `directory` is the support folder; the file in it is journal.jsonl.
    explicit FileJournal(std::string directory, JournalFileCalls calls = {})
        : file_(std::move(directory), std::move(calls)) {}

    const std::string& directory() const { return file_.directory(); }

    Result<std::vector<Event>, JournalFailure> read() const override {
        std::vector<Event> out;
        auto r = replay([&](const Event& event) -> Result<void, JournalFailure> {
            out.push_back(event);
            return {};
        });
        if (!r) return fail(r.error());
        return out;
    }

    // Events are decoded and handed over one at a time while the file is read
    // under its shared lock.
    Result<void, JournalFailure> replay(const Body& body) const override {
        std::optional<JournalFailure> stop;
        auto r = file_.replayLines([&](std::string_view line) {
            auto event = PlainJSON::decode<Event>(line);
            if (!event) {
                stop = JournalFailure(event.error());
                return false;
            }
            auto handled = body(*event);
            if (!handled) {
                stop = handled.error();
                return false;
            }
            return true;
        });
        if (r) return {};
        switch (r.error().kind) {
        case JournalFileError::Kind::stopped: return fail(std::move(*stop));
        case JournalFileError::Kind::readFailed: return fail(JournalFailure(JournalReadError{r.error().code}));
        case JournalFileError::Kind::unavailable: break;
        }
        return fail(JournalFailure(EngineError::journalUnavailable()));
    }

    Result<void, JournalFailure> append(const Event& event) const override {
        auto line = PlainJSON::encode(event);
        if (!line) return fail(JournalFailure(line.error()));
        if (!file_.appendLine(*line)) return fail(JournalFailure(EngineError::journalUnavailable()));
        return {};
    }

private:
    JournalFile file_;
};

} // namespace bw
