#pragma once
// A sheet: a window-modal dialog over a screen's window that shows one panel
// (a PanelLayout) at a time. The main window shows the cleanup review and its
// result in one; other screens show their reviews and pairing panels the
// same way:
//
//     auto* sheet = new Sheet(window());
//     sheet->setPanel(new SomeReview(...));
//     sheet->setCloseRequest([&model] { if (model.busy()) return false; model.dismiss(); return true; });
//     sheet->open();
//
// Keys: Return and Enter click the default button only where the panel sets
// one (setDefaultButton) and it is enabled; otherwise they do nothing, since
// every button inside has autoDefault off. Escape and closing the window ask
// the host (setCloseRequest), which may refuse; without a host they close.
// The sheet is sized by its panel; the panel takes on the sheet's appearance.
// It opens centred over its parent's window (kept on that window's screen),
// whatever the desktop's scale and window manager.

#include "ui/Themed.hpp"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAbstractButton;

namespace bw {

class Sheet final : public QDialog, public Themed {
    Q_OBJECT
public:
    explicit Sheet(QWidget* parent = nullptr);

    // Replaces the shown panel (the old one is deleted later).
    void setPanel(QWidget* panel);
    QWidget* panel() const { return panel_; }

    // The button Return and Enter click; nullptr for none.
    void setDefaultButton(QAbstractButton* button);
    // Asked by Escape and by closing the window; true lets the sheet close.
    void setCloseRequest(std::function<bool()> request) { closeRequest_ = std::move(request); }

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;

    // Closes the sheet without asking (the host, once its panel is done).
    void finish() { QDialog::accept(); }
    void reject() override;
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void clearAutoDefaults();

    QPointer<QWidget> panel_;
    QPointer<QAbstractButton> default_;
    std::function<bool()> closeRequest_;
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
