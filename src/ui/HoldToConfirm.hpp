#pragma once
// A button that confirms only after being held for 3 seconds, by the pointer
// or the space key; the cleanup review uses it for iCloud Drive plans. While
// a hold lasts a fill grows from the leading edge in 25 ms steps (a precise
// timer that runs only during a hold); letting go early, leaving the control,
// disabling or hiding it, or any change of the active window abandons the
// hold. A key-up never ends a pointer hold, nor the reverse. With a screen
// reader running, every activation (click, space, the press action) opens a
// confirmation alert instead, whose "Move to Trash" confirms at once.
// `confirmed` is called at most once over the control's life.
//
//     auto* hold = new HoldToConfirm("Move to Trash", alertMessage, [&] { confirm(); });
//     hold->setEnabled(!busy);

#include "model/HoldConfirmation.hpp"
#include "ui/Themed.hpp"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTimer;

namespace bw {

struct HoldToConfirmOptions {
    HoldConfirmation::Clock clock = HoldConfirmation::steadySeconds;
    // Whether a screen reader runs, read at each use; default: the
    // accessibility bus (ScreenReaderStatus).
    std::function<bool()> screenReader{};
    // A fixed fill for captures; interaction still works.
    std::optional<double> renderProgress{};
};

class HoldToConfirm final : public QWidget, public Themed {
    Q_OBJECT
public:
    static constexpr QSize controlSize{182, 46};
    static constexpr int tickMs = 25;
    static constexpr double disabledOpacity = 0.6;
    static constexpr const char* hint = "Opens a confirmation alert.";
    static constexpr const char* alertTitle = "Move iCloud Drive items to Trash?";

    enum class Input { mouse, keyboard };

    using Options = HoldToConfirmOptions;

    HoldToConfirm(QString title, QString alertMessage, std::function<void()> confirmed, Options options = {},
                  QWidget* parent = nullptr);
    ~HoldToConfirm() override;

    // The fill as drawn: renderProgress when set, else the live fraction.
    double shownFraction() const { return options_.renderProgress.value_or(fraction_); }
    double fraction() const { return fraction_; }
    std::optional<Input> interaction() const { return interaction_; }
    bool holdTimerActive() const;
    QMessageBox* alert() const { return alert_; }
    const QString& title() const { return title_; }
    // The second line: "Hold for 3 seconds", or "Confirm in alert" with a screen reader.
    QString subtitle() const;

    // One step of the hold loop (what the timer calls every 25 ms).
    void tick();
    // The default accessibility action: the alert (not when disabled).
    void accessiblePress();

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override { return controlSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool screenReader() const;
    void start(Input input);
    void release(Input input);
    void cancel();
    void finishConfirmed();
    void showAlert();
    void pointerAt(QPointF position);
    void setFraction(double fraction);

    QString title_;
    QString alertMessage_;
    std::function<void()> confirmed_;
    Options options_;
    HoldConfirmation machine_;
    std::optional<Input> interaction_;
    bool pressing_ = false;
    bool mouseCancelled_ = false;
    double fraction_ = 0;
    QTimer* timer_;
    QPointer<QMessageBox> alert_;
    Appearance appearance_ = Appearance::light;
    QMetaObject::Connection focusWindowWatch_;
    QMetaObject::Connection stateWatch_;
};

} // namespace bw
