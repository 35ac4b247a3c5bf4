/*
 * Builds the About card and draws the application's icon. The site address passes through siteLink
 * once, at construction; only when that yields a URL is a SiteLink made, and its click or key
 * press goes through openLink to the open_ callback. applicationIcon is drawn from shapes alone
 * and does not depend on the panel.
 */
#include "ui/AboutPanel.hpp"

#include "AboutInfo.hpp"
#include "model/AppInfo.hpp"
#include "ui/TextStyles.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace bw {
namespace {

class IconView final : public QWidget {
public:
    explicit IconView(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The icon is drawn anew for the current pixel ratio on each paint, so it stays sharp
        // after a move to a screen with another scale.
        painter.drawPixmap(0, 0, applicationIcon(72, devicePixelRatioF()));
    }
};

// The site's label, underlined in the primary colour; a click or Return/Space opens it.
class SiteLink final : public StyledText {
public:
    SiteLink(const QString& label, std::function<void()> open) : StyledText(label, style()), open_(std::move(open)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Link; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the label does nothing, so a press can be abandoned by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) open_();
        else StyledText::keyPressEvent(event);
    }

private:
    static TextStyle style() {
        QFont font = Theme::body();
        font.setUnderline(true);
        return TextStyle::of(font);
    }
    std::function<void()> open_;
};

} // namespace

AboutPanel::Maker AboutPanel::Maker::build() {
    return {QStringLiteral(BW_ABOUT_NOTICE), QStringLiteral(BW_SITE_LABEL), QStringLiteral(BW_SITE_URL)};
}

std::optional<QUrl> AboutPanel::siteLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // Strict mode refuses malformed input instead of repairing it. The host has its own test
    // because an address can have a scheme, and so not be relative, and still lack a host.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
    return url;
}

AboutPanel::AboutPanel(Maker maker, OpenURL open, QWidget* parent)
    : Card(parent), url_(siteLink(maker.siteAddress)), open_(std::move(open)) {
    // An empty callback would throw when called, so the desktop's handler stands in.
    if (!open_) open_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    line->addWidget(new IconView, 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new HeadingText(QString::fromUtf8(AppInfo::name.data(), AppInfo::name.size()), 28));
    column->addWidget(new CaptionText(QStringLiteral("Version ") + QString::fromStdString(AppInfo::version())));
    column->addWidget(new StyledText(maker.notice, TextStyle::of(Theme::body())));
    if (url_) {
        link_ = new SiteLink(maker.siteLabel, [this] { openLink(); });
        column->addWidget(link_);
    }
    line->addWidget(texts, 1, Qt::AlignVCenter);
    addContent(row);
}

void AboutPanel::openLink() {
    if (url_) open_(*url_);
}

QPixmap applicationIcon(int size, double pixelRatio) {
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    // Set before the painter starts, so all drawing below is in logical units: size 72 at ratio
    // 1.5 gives 108 real pixels addressed as 72.
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap holds undefined pixels, which would show in the corners outside the rounded
    // tile.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the figure from a 72-unit design: at size 36 unit is 0.5 and the square runs from 10
    // to 26. The tile's margin of 2 is not scaled.
    const double unit = size / 72.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::markingYellow);
    painter.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), 16 * unit, 16 * unit);
    QPainterPath figure;
    const QRectF square(20 * unit, 20 * unit, 32 * unit, 32 * unit);
    figure.addRect(square);
    figure.moveTo(square.topLeft());
    figure.lineTo(square.bottomRight());
    figure.moveTo(square.bottomLeft());
    figure.lineTo(square.topRight());
    painter.setPen(QPen(Theme::ink, 3.5 * unit, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(figure);
    return pixmap;
}

} // namespace bw
