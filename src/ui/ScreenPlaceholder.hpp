#pragma once
// A stand-in for a screen that is not built yet: the screen's name as a
// heading on the window's background, so navigation, menus and the periodic
// work that follows the visible screen can run and be seen.

#include "ui/Themed.hpp"

#include <QString>

namespace bw {

class ScreenPlaceholder final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ScreenPlaceholder(QString name, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    void setName(QString name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

} // namespace bw
