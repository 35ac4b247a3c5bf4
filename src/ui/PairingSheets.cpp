/*
 * Builds the two sheets that pass a pairing code between computers: one takes a pasted code and
 * asks the model to add the peer, the other shows a code to select or copy. In the first, busy_
 * and problem_ hold the state of the request; add() and its answer change them, and refresh()
 * turns them into the button and the status line. The second places the code in a box that
 * computes its own height from the wrapped text. Each sheet has a clear() that empties the widgets
 * holding the code.
 */
#include "ui/PairingSheets.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "platform/WhiteSpaceTrim.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CopyButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace bw {
namespace {

constexpr int codePadding = 12;
constexpr double codeRadius = 6;

// The height of `text` set in `font` at `width`, broken at any character.
int wrappedCodeHeight(const QString& text, const QFont& font, double width) {
    // Empty text is measured as one space, so the box keeps the height of a line.
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The padding can exceed the width of a very narrow box, so a zero or negative width is
        // raised to 1.
        line.setLineWidth(std::max(1.0, width));
        height += line.height();
    }
    layout.endLayout();
    // Rounded up, because cutting off a fraction could clip the last line.
    return static_cast<int>(std::ceil(height));
}

// The code on the raised fill, as tall as its wrapped lines. It places the
// text itself rather than through a layout of its own: a parent layout asks a
// widget with a layout for that layout's height at a width, never for the
// widget's, and a text edit has none, so a sheet gave the box no height.
class CodeBox final : public ThemedWidget {
public:
    CodeBox(QTextEdit* text, QWidget* parent) : ThemedWidget(parent), text_(text) {
        text_->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Layouts consult the size policy before asking for a height at a width, so without this
        // flag heightForWidth would be ignored.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The text gets the width less the padding on both sides, and the box adds that padding
        // and 2 spare pixels to the height. At width 400 the text wraps at 376; if it is then 34
        // high, the box is 60 high.
        return wrappedCodeHeight(text_->toPlainText(), text_->font(), width - 2 * codePadding) + 2 * codePadding + 2;
    }
    QSize sizeHint() const override {
        // Gives the size at the panel's inner width, so the height already suits the wrapped code
        // before the first resize.
        return {PairingCodeView::panelWidth - 2 * PanelLayout::padding,
                heightForWidth(PairingCodeView::panelWidth - 2 * PanelLayout::padding)};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemedWidget::resizeEvent(event);
        // The editor's height comes from the wrapped text, not from the box's actual height. For
        // 34 pixels of text it is 36, so the 2 spare pixels go to the editor.
        text_->setGeometry(codePadding, codePadding, std::max(0, width() - 2 * codePadding),
                           std::max(0, heightForWidth(width()) - 2 * codePadding));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), codeRadius, codeRadius);
        painter.fillPath(shape, color(Theme::raised));
    }

private:
    QTextEdit* text_;
};

void setCodeTextColour(QWidget* widget, Appearance appearance) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, Theme::primary.in(appearance));
    // A transparent base lets the raised fill painted by CodeBox show behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

} // namespace

void PairingCode::wipe() {
    // Overwrites the characters when this is the last copy of them.
    if (!value.isDetached()) {
        // Filling a shared string would first detach it, writing the zeros to a new copy and
        // leaving the shared characters as they were. Here only this reference is dropped.
        value.clear();
        return;
    }
    // Must come before clear(), which would give up the buffer with the characters still in it.
    value.fill(QChar(u'\0'));
    value.clear();
}

// --- Add a computer ---

AddComputerView::AddComputerView(AppModel& model, QObject* context, std::function<void()> added,
                                 std::function<void()> dismiss, QWidget* parent)
    : ThemedWidget(parent), model_(model), context_(context), added_(std::move(added)), dismiss_(std::move(dismiss)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(6);
    for (const char* step : {"1. On the other computer open Brimwell, Fleet, and turn on Share this computer.",
                             "2. Choose Show pairing code and copy it.", "3. Paste it here."})
        steps->addWidget(new StyledText(QString::fromUtf8(step), TextStyle::of(Theme::body()), content));
    column->addLayout(steps);

    code_ = new QLineEdit(content);
    code_->setEchoMode(QLineEdit::Password);
    code_->setPlaceholderText(QStringLiteral("Pairing code"));
    code_->setAccessibleName(QStringLiteral("Pairing code"));
    code_->setFont(Theme::mono(13));
    code_->setClearButtonEnabled(false);
    column->addWidget(code_);
    name_ = new QLineEdit(content);
    name_->setPlaceholderText(QStringLiteral("Name for that computer (optional)"));
    name_->setAccessibleName(QStringLiteral("Name for that computer"));
    column->addWidget(name_);
    status_ = new StyledText(QString(), TextStyle::of(Theme::body(), Theme::muted), content);
    column->addWidget(status_);

    cancel_ = new ActionButton(QStringLiteral("Cancel"));
    add_ = new ActionButton(QStringLiteral("Add computer"), true);
    auto* panel = new PanelLayout({QStringLiteral("Add a computer")}, content, {cancel_, add_}, this);
    panel->setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    for (QLineEdit* field : {code_, name_}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            // An edit in either field makes the last error out of date, so it goes as soon as the
            // user types.
            problem_.reset();
            refresh();
        });
    }
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
    // Sets the starting state: Add is disabled and the empty status line is hidden.
    refresh();
}

// Derives the button and the status line from busy_, problem_ and the typed code, so it has to be
// called after any of them changes. While a request runs, the progress text takes precedence over
// a problem.
void AddComputerView::refresh() {
    const std::string code = code_->text().toStdString();
    // A code made only of white space counts as empty and leaves the button disabled.
    add_->setEnabled(!busy_ && !trimWhiteSpace(code).empty());
    if (busy_) {
        status_->setText(QStringLiteral("Adding computer..."));
    } else {
        status_->setText(problem_ ? QString::fromStdString(*problem_) : QString());
    }
    // A hidden label takes no room, so an empty status leaves no gap above the buttons.
    status_->setVisible(!status_->text().isEmpty());
}

void AddComputerView::add() {
    // Repeats the button's conditions, so a direct call cannot start a second request while one is
    // running.
    if (busy_ || trimWhiteSpace(code_->text().toStdString()).empty()) return;
    busy_ = true;
    problem_.reset();
    refresh();
    // The answer may arrive after the sheet or the screen behind it has been deleted. QPointer
    // turns null in that case, and the two are tracked apart because the sheet can close first.
    QPointer<AddComputerView> self(this);
    QPointer<QObject> context(context_);
    // The code is passed as typed; trimming serves only to tell whether there is one.
    model_.addPeer(code_->text().toStdString(), name_->text().toStdString(),
                   [self, context, added = added_](Result<void, FleetError> answer) {
                       // The screen that asked is gone: nobody to tell.
                       if (!context) return;
                       if (answer) {
                           // Runs from the lambda's own copy of the callback, so the screen hears
                           // of the new computer even when the sheet has already closed.
                           if (added) added();
                           if (self) {
                               if (self->dismiss_) self->dismiss_();
                               self->busy_ = false;
                               self->refresh();
                           }
                           return;
                       }
                       // A failure is shown only in the sheet's status line, so without the sheet
                       // there is nothing to update.
                       if (!self) return;
                       self->problem_ = Display::error(answer.error());
                       self->busy_ = false;
                       // The fields keep their text, so the user can correct the code and try
                       // again.
                       self->refresh();
                   });
}

// Closes the sheet without stopping a request under way; its answer is still handled by the lambda
// in add().
void AddComputerView::cancel() {
    if (dismiss_) dismiss_();
}

void AddComputerView::clear() {
    for (QLineEdit* field : {code_, name_}) {
        // Blocks textChanged, so emptying the fields runs no refresh and leaves the status line as
        // it is.
        const QSignalBlocker quiet(field);
        field->clear();
    }
}

// --- Pairing code ---

PairingCodeView::PairingCodeView(const PairingCode& code, DesktopActions& desktop, std::function<void()> done,
                                 QWidget* parent)
    : ThemedWidget(parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new StyledText(
        QStringLiteral("Paste this code into Add a computer on your other computer. Do not share it with anyone else."),
        TextStyle::of(Theme::body()), content));

    // Created without a parent because CodeBox adopts it.
    code_ = new QTextEdit;
    code_->setAcceptRichText(false);
    // Keeps the document from recording an undo history of the code.
    code_->setUndoRedoEnabled(false);
    code_->setReadOnly(true);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    code_->setFrameShape(QFrame::NoFrame);
    // The box grows to fit the code, so scroll bars are not needed, and one appearing would narrow
    // the text and change its wrapping.
    code_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    code_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping, font and the zero document margin must agree with what wrappedCodeHeight measures,
    // or the box would come out too short or too tall for the code.
    code_->setWordWrapMode(QTextOption::WrapAnywhere);
    code_->setLineWrapMode(QTextEdit::WidgetWidth);
    code_->document()->setDocumentMargin(0);
    code_->setFont(Theme::mono(codeSize));
    code_->setPlainText(code.value);
    code_->viewport()->setAutoFillBackground(false);
    code_->setAccessibleName(QStringLiteral("Pairing code"));
    codeBox_ = new CodeBox(code_, content);
    column->addWidget(codeBox_);

    done_ = new ActionButton(QStringLiteral("Done"));
    // The button receives the code separately from the text edit. Its callback refers to
    // `desktop`, which therefore has to outlive this view.
    copy_ = new CopyButton(
        code.value, [&desktop](const QString& value, bool concealed) { desktop.copy(value.toStdString(), concealed); },
        true, true);
    auto* panel = new PanelLayout({QStringLiteral("Pairing code")}, content, {done_, copy_}, this);
    panel->setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    connect(done_, &QAbstractButton::clicked, this, [done = std::move(done)] {
        if (done) done();
    });
    setCodeTextColour(code_, appearance());
}

void PairingCodeView::appearanceChanged() { setCodeTextColour(code_, appearance()); }

// Both holders of the code are emptied, the visible text and the copy button's value. The
// PairingCode given to the constructor belongs to the caller and is not touched.
void PairingCodeView::clear() {
    code_->clear();
    copy_->setValue(QString());
}

} // namespace bw
