/*
 * Runs a press-and-hold button that calls its callback once the hold is complete. Mouse and key
 * events go through start, release and cancel, while the timer's tick moves the fill; machine_
 * decides when a hold counts, and interaction_ records which input owns it. With a screen reader
 * on, the same events open an alert instead, and its answer goes through machine_ too. Both ways
 * end in finishConfirmed.
 */
#include "ui/HoldToConfirm.hpp"

#include "ui/Confirmation.hpp"
#include "ui/ScreenReaderStatus.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <mutex>

namespace bw {
namespace {

constexpr double holdRadius = 8;

// One button for screen readers: the title, the hint, and the press action
// that opens the alert. The drawn parts are not elements of their own.
class HoldAccessible final : public QAccessibleWidget {
public:
    explicit HoldAccessible(HoldToConfirm* control) : QAccessibleWidget(control, QAccessible::Button) {}
    HoldToConfirm* control() const { return static_cast<HoldToConfirm*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return control()->title();
        if (t == QAccessible::Description) return QString::fromLatin1(HoldToConfirm::hint);
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QString localizedActionDescription(const QString&) const override {
        return QString::fromLatin1(HoldToConfirm::hint);
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) control()->accessiblePress();
    }
};

// The name has to match the class's meta-object name, namespace included; otherwise Qt falls back
// to another interface. Null leaves the object to other factories.
QAccessibleInterface* holdFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("bw::HoldToConfirm")) return nullptr;
    auto* control = qobject_cast<HoldToConfirm*>(object);
    return control ? new HoldAccessible(control) : nullptr;
}

} // namespace

// machine_ takes its clock from options_, which works because options_ is declared, and so
// initialised, before it.
HoldToConfirm::HoldToConfirm(QString title, QString alertMessage, std::function<void()> confirmed, Options options,
                             QWidget* parent)
    : QWidget(parent), title_(std::move(title)), alertMessage_(std::move(alertMessage)),
      confirmed_(std::move(confirmed)), options_(std::move(options)), machine_(options_.clock),
      timer_(new QTimer(this)) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(holdFactory); });
    // An empty std::function throws when called, so the default is filled in before anything asks
    // for the subtitle or handles input.
    if (!options_.screenReader) options_.screenReader = [] { return ScreenReaderStatus::shared().enabled(); };
    setFixedSize(controlSize);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title_);
    setAccessibleDescription(QString::fromLatin1(hint));
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(tickMs);
    connect(timer_, &QTimer::timeout, this, &HoldToConfirm::tick);
    // Any change of the active window, or the application going to the
    // background, abandons a hold.
    focusWindowWatch_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { cancel(); });
    stateWatch_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) cancel();
    });
}

// alert_ is a QPointer, so this removes an alert that is still there and does nothing once it has
// gone.
HoldToConfirm::~HoldToConfirm() { delete alert_.data(); }

bool HoldToConfirm::screenReader() const { return options_.screenReader(); }

bool HoldToConfirm::holdTimerActive() const { return timer_->isActive(); }

QString HoldToConfirm::subtitle() const {
    return screenReader() ? QStringLiteral("Confirm in alert") : QStringLiteral("Hold for 3 seconds");
}

void HoldToConfirm::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

void HoldToConfirm::setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

// Pointer moves call this repeatedly during a press; the interaction_ test makes the repeats
// harmless to a running hold and keeps a second input from taking it over.
void HoldToConfirm::start(Input input) {
    if (!isEnabled() || interaction_ || alert_) return;
    machine_.start();
    interaction_ = input;
    // A completed machine stays full and never holds again.
    if (machine_.state() == HoldConfirmation::State::holding) timer_->start();
}

// An input that does not own the hold is ignored. If machine_ reports success here, the release
// itself confirms without waiting for the next tick.
void HoldToConfirm::release(Input input) {
    if (interaction_ != input) return;
    if (machine_.release()) {
        finishConfirmed();
    } else {
        cancel();
    }
}

// The fill is set from machine_.progress() and not to 0, so a completed control stays full.
void HoldToConfirm::cancel() {
    timer_->stop();
    machine_.cancel();
    setFraction(machine_.progress());
    interaction_.reset();
}

// The timer, fill and owner are settled before the callback, so code it runs, such as disabling
// this control, finds no hold in progress.
void HoldToConfirm::finishConfirmed() {
    timer_->stop();
    setFraction(1);
    interaction_.reset();
    if (confirmed_) confirmed_();
}

void HoldToConfirm::tick() {
    if (!interaction_) {
        timer_->stop();
        return;
    }
    if (machine_.tick()) return finishConfirmed();
    setFraction(machine_.progress());
}

// The answer arrives later, when the control may be gone or disabled. The lambda therefore holds a
// QPointer and tests both before it confirms.
void HoldToConfirm::showAlert() {
    if (alert_) return;
    QPointer<HoldToConfirm> self(this);
    alert_ =
        confirm(this, {QString::fromLatin1(alertTitle), alertMessage_, QStringLiteral("Move to Trash"), true}, [self] {
            if (!self || !self->isEnabled()) return;
            if (self->machine_.confirmAccessibly()) self->finishConfirmed();
        });
}

void HoldToConfirm::accessiblePress() {
    if (!isEnabled()) return;
    cancel();
    showAlert();
}

// The edges count as inside: (182, 46) holds, (183, 20) does not. Leaving sets mouseCancelled_, so
// coming back during the same press does not start a new hold. A keyboard hold is left alone.
void HoldToConfirm::pointerAt(QPointF p) {
    const bool inside = p.x() >= 0 && p.x() <= controlSize.width() && p.y() >= 0 && p.y() <= controlSize.height();
    if (inside) {
        if (!screenReader() && !mouseCancelled_) start(Input::mouse);
        return;
    }
    mouseCancelled_ = true;
    if (interaction_ == Input::mouse) cancel();
}

void HoldToConfirm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressing_ = true;
    pointerAt(event->position());
    event->accept();
}

void HoldToConfirm::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_) return QWidget::mouseMoveEvent(event);
    pointerAt(event->position());
    event->accept();
}

void HoldToConfirm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressing_) return QWidget::mouseReleaseEvent(event);
    pressing_ = false;
    // With a screen reader the press started no hold, so the alert opens on release, unless the
    // pointer left the control in between.
    if (screenReader()) {
        if (mouseCancelled_) {
            release(Input::mouse);
        } else if (isEnabled()) {
            cancel();
            showAlert();
        }
    } else {
        release(Input::mouse);
    }
    // Whichever branch ran, no pointer hold outlasts the button, and the next press starts with a
    // clear mark.
    if (interaction_ == Input::mouse) cancel();
    mouseCancelled_ = false;
    event->accept();
}

void HoldToConfirm::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QWidget::keyPressEvent(event);
    event->accept();
    // A key held down sends repeats; they are accepted but ignored, so one press makes one start
    // or one alert.
    if (event->isAutoRepeat()) return;
    if (!screenReader()) {
        start(Input::keyboard);
    } else if (isEnabled()) {
        cancel();
        showAlert();
    }
}

void HoldToConfirm::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
    event->accept();
    // Auto-repeat can send releases while the key is still down, and acting on them would abandon
    // the hold.
    if (event->isAutoRepeat()) return;
    release(Input::keyboard);
}

void HoldToConfirm::focusOutEvent(QFocusEvent* event) {
    // The key-up may go to another widget once focus has moved, so a keyboard hold cannot wait for
    // it.
    if (interaction_ == Input::keyboard) cancel();
    QWidget::focusOutEvent(event);
}

void HoldToConfirm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // A press in progress ends here too: a later release finds nothing.
            pressing_ = false;
            mouseCancelled_ = false;
            cancel();
        }
        // The opacity depends on the enabled state, so both directions need a repaint.
        update();
    }
    QWidget::changeEvent(event);
}

// A hidden control may not see the release, so the press is forgotten here.
void HoldToConfirm::hideEvent(QHideEvent* event) {
    pressing_ = false;
    mouseCancelled_ = false;
    cancel();
    QWidget::hideEvent(event);
}

void HoldToConfirm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, holdRadius, holdRadius);
    painter.setClipPath(shape);
    QColor track = Theme::buttonFill.in(appearance_);
    track.setAlphaF(0.3);
    painter.fillRect(box, track);
    QColor fill = Theme::buttonFill.in(appearance_);
    fill.setAlphaF(0.45);
    // At a fraction of 0.5 the fill covers 91 of the 182 units. The clamp matters for
    // renderProgress, which can be given outside 0 to 1.
    painter.fillRect(QRectF(0, 0, box.width() * std::clamp(shownFraction(), 0.0, 1.0), box.height()), fill);

    const TextFont titleFont(Theme::callout(QFont::DemiBold));
    const TextFont subFont = Theme::number(10);
    const QString sub = subtitle();
    const double titleH = ThemeText::size(titleFont, title_, box.width()).height();
    const double subH = ThemeText::size(subFont, sub, box.width()).height();
    // Centres both lines with a gap of 2. For heights 18 and 12 in a box of 46, the title starts
    // at 7 and the subtitle at 27.
    const double top = (box.height() - titleH - 2 - subH) / 2;
    painter.setPen(Theme::primary.in(appearance_));
    ThemeText::draw(painter, titleFont, QRectF(0, top, box.width(), titleH), Qt::AlignHCenter | Qt::AlignTop, title_);
    ThemeText::draw(painter, subFont, QRectF(0, top + titleH + 2, box.width(), subH), Qt::AlignHCenter | Qt::AlignTop,
                    sub);

    painter.setClipping(false);
    painter.setPen(QPen(Theme::buttonEdge.in(appearance_), 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half the pen width keeps the whole stroke inside the widget, and the radius
    // shrinks by the same amount to follow the outer corner.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), holdRadius - 0.5, holdRadius - 0.5);
    if (hasFocus()) {
        QPen focus(Theme::buttonEdge.in(appearance_), 2);
        painter.setPen(focus);
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), holdRadius - 1.5, holdRadius - 1.5);
    }
}

} // namespace bw
