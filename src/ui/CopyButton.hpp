#pragma once
// A button that copies a text (a path, a command, a pairing code) and then
// reads "Copied" for two seconds. Every press copies and restarts the two
// seconds: only the timer of the latest press turns it back to "Copy". The
// copy itself and the timer are passed in; the default timer is Qt's.

#include "ui/ActionButton.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace bw {

class CopyButton : public ActionButton {
public:
    using CopyAction = std::function<void(const QString& value, bool concealed)>;
    // Calls `fire` once, on the main thread, after `delay`.
    using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

    static constexpr std::chrono::milliseconds confirmation{2000};

    CopyButton(QString value, CopyAction copy, bool concealed = false, bool prominent = false, Timer timer = {},
               QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    void setValue(QString value) { value_ = std::move(value); }
    bool concealed() const { return concealed_; }
    bool showsCopied() const { return token_.has_value(); }

private:
    void press();

    QString value_;
    CopyAction copy_;
    bool concealed_;
    Timer timer_;
    std::optional<std::uint64_t> token_; // the press whose "Copied" is showing
    std::uint64_t presses_ = 0;
};

} // namespace bw
