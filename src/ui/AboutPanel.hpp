#pragma once
// The About pane: one card with the application's icon (72 × 72, skipped by
// screen readers) beside its name, "Version " and the build's version, the
// makers' notice and the link to their site. The notice, the site's label
// and its address are build settings (BW_ABOUT_NOTICE, BW_SITE_LABEL,
// BW_SITE_URL); the link shows only for an absolute http or https address
// and opens in the default browser.

#include "ui/Card.hpp"

#include <QUrl>

#include <functional>
#include <optional>

namespace bw {

class AboutPanel final : public Card {
    Q_OBJECT
public:
    struct Maker {
        QString notice;
        QString siteLabel;
        QString siteAddress;
        static Maker build(); // the build settings
    };
    using OpenURL = std::function<void(const QUrl&)>;

    explicit AboutPanel(QWidget* parent = nullptr) : AboutPanel(Maker::build(), {}, parent) {}
    // `open` defaults to the desktop's browser.
    AboutPanel(Maker maker, OpenURL open, QWidget* parent = nullptr);

    // The address as a link: only an absolute http(s) URL with a host.
    static std::optional<QUrl> siteLink(const QString& address);

    // The link, or nullptr when none shows.
    QWidget* link() const { return link_; }
    void openLink();

private:
    std::optional<QUrl> url_;
    OpenURL open_;
    QWidget* link_ = nullptr;
};

// The application's icon: the panel figure, a square crossed by its
// diagonals, on a yellow tile, drawn at `size` pixels.
QPixmap applicationIcon(int size, double pixelRatio = 1);

} // namespace bw
