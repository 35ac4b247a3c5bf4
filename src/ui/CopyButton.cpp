/*
 * Runs the copy on a click, shows "Copied" and hands the timer a closure that puts "Copy" back. A
 * press number kept in token_ tells a current closure from an outdated one.
 */
#include "ui/CopyButton.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace bw {
namespace {

const QString copyTitle = QStringLiteral("Copy");
const QString copiedTitle = QStringLiteral("Copied");

void qtTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
    // The application object is the context, so the call arrives on its thread and does not depend
    // on the button.
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(fire));
}

} // namespace

CopyButton::CopyButton(QString value, CopyAction copy, bool concealed, bool prominent, Timer timer, QWidget* parent)
    : ActionButton(copyTitle, prominent, parent), value_(std::move(value)), copy_(std::move(copy)),
      concealed_(concealed), timer_(timer ? std::move(timer) : Timer(qtTimer)) {
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { press(); });
}

void CopyButton::press() {
    if (copy_) copy_(value_, concealed_);
    // Presses at 0 s and 1 s take tokens 1 and 2. The closure firing at 2 s holds 1, finds 2 and
    // returns; the one at 3 s resets the title.
    const std::uint64_t token = ++presses_;
    token_ = token;
    setText(copiedTitle);
    updateGeometry();
    // The timer may outlive the button; it then finds nothing to reset.
    timer_(confirmation, [button = QPointer<CopyButton>(this), token] {
        if (!button || button->token_ != token) return;
        button->token_.reset();
        button->setText(copyTitle);
        button->updateGeometry();
    });
}

} // namespace bw
