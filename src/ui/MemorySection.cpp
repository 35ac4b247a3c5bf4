/*
 * Lays out the memory card in one pass from a presentation computed in its constructor; no method
 * updates it afterwards. Texts and controls come from that presentation, while the process handed
 * to the quit callback comes from the stored inputs, matched by index. The pressure label is a
 * text widget with a margin at its left, into which the label paints the dot itself.
 */
#include "ui/MemorySection.hpp"

#include "ui/ActionButton.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/PlainText.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bw {
namespace {

StyledText* captionLine(const std::string& text, QWidget* parent, AdaptiveColor color = Theme::primary) {
    return new StyledText(QString::fromStdString(text), TextStyle::of(Theme::caption(), color), parent);
}

// One figure under its label, with the source as tooltip. The expanding policy, with the equal
// stretch given by the caller, shares the card's width among the tiles.
QWidget* tile(const MemoryTile& shown, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(new LabelText(QString::fromStdString(shown.label), box));
    column->addWidget(new StyledText(QString::fromStdString(shown.value), TextStyle::of(Theme::number(13)), box));
    box->setToolTip(plainTooltip(QString::fromStdString(shown.help)));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return box;
}

} // namespace

MemoryPressureLabel::MemoryPressureLabel(std::optional<MemoryPressure> pressure, QFont font, QWidget* parent)
    : ThemedWidget(parent), pressure_(pressure) {
    auto* row = new QHBoxLayout(this);
    // Keeps 7 + 6 = 13 pixels free for the dot, which is painted and not part of the layout. With
    // unknown pressure there is no dot and the text starts at the left edge.
    row->setContentsMargins(pressure_ ? dot + spacing : 0, 0, 0, 0);
    label_ = new StyledText(QString::fromStdString(pressureText(pressure_)), TextStyle::of(std::move(font)), this);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MemoryPressureLabel::text() const { return label_->text(); }

AdaptiveColor MemoryPressureLabel::dotColor(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::normal: return Theme::green;
    case MemoryPressure::warning: return Theme::buttonEdge;
    case MemoryPressure::critical: return {Theme::alertRed, Theme::alertRed};
    }
    // Reached only by a value outside the enumerators.
    return Theme::green;
}

void MemoryPressureLabel::paintEvent(QPaintEvent*) {
    if (!pressure_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(dotColor(*pressure_)));
    // Dividing by 2.0 keeps the half pixel: at a height of 16 the dot's top is at 4.5, where
    // integer division would put it at 4.
    painter.drawEllipse(QRectF(0, (height() - dot) / 2.0, dot, dot));
}

// The members are initialised in their declared order, so inputs_ is filled before presentMemory()
// reads it. Putting shown_ first in the class would present inputs that are not yet constructed.
MemorySection::MemorySection(MemoryInputs inputs, Quit quit, QWidget* parent)
    : Card(parent), inputs_(std::move(inputs)), shown_(presentMemory(inputs_)), quit_(std::move(quit)) {
    contentLayout()->setSpacing(9);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new HeadingText(QStringLiteral("Memory"), 20, header));
    headerRow->addStretch(1);
    pressure_ = new MemoryPressureLabel(shown_.pressure, Theme::callout(), header);
    pressure_->setToolTip(plainTooltip(QString::fromUtf8(pressureHelp.data(), int(pressureHelp.size()))));
    headerRow->addWidget(pressure_, 0, Qt::AlignVCenter);
    addContent(header);

    auto* metrics = new QWidget(this);
    auto* metricsRow = new QHBoxLayout(metrics);
    metricsRow->setContentsMargins(0, 0, 0, 0);
    metricsRow->setSpacing(14);
    for (const MemoryTile& shown : shown_.tiles) metricsRow->addWidget(tile(shown, metrics), 1);
    addContent(metrics);

    addContent(new Divider(this));
    addContent(
        new StyledText(QStringLiteral("Top memory users"), TextStyle::of(Theme::callout(QFont::DemiBold)), this));
    // The outcome of the last quit ("… quit.") keeps its line while there is
    // none, and a row is as high with its Quit button as without: what
    // stands below the card stays put while processes come and go.
    StyledText* result = captionLine(shown_.result.value_or(std::string()), this);
    result->setMaximumLines(1);
    result->setMinimumHeight(result->minimumSizeHint().height());
    addContent(result);
    // Waiting means that there are no users at all, so this line and the rows below never appear
    // together.
    if (shown_.waiting) addContent(captionLine(std::string(waitingForProcesses), this, Theme::muted));

    // A temporary button, never shown, is measured for its height.
    const int rowHeight = ActionButton(QStringLiteral("Quit")).sizeHint().height();
    for (std::size_t i = 0; i < shown_.rows.size(); ++i) {
        const MemoryUserRow& user = shown_.rows[i];
        auto* row = new QWidget(this);
        row->setMinimumHeight(rowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new StyledText(QString::fromStdString(user.name), TextStyle::of(Theme::callout()), row);
        // Ignoring the name's own width keeps a long name from widening the card. It gets what the
        // size and the controls leave over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setMaximumLines(1);
        line->addWidget(name, 1, Qt::AlignVCenter);
        line->addWidget(new StyledText(QString::fromStdString(user.size), TextStyle::of(Theme::number()), row), 0,
                        Qt::AlignVCenter);
        // Stacks the control above the failure text. A row with neither keeps an empty column
        // here.
        auto* controls = new QVBoxLayout;
        controls->setSpacing(3);
        if (user.control == QuitControl::requested) {
            controls->addWidget(captionLine("Quit requested", row), 0, Qt::AlignRight);
        } else if (user.control == QuitControl::quit) {
            auto* button = new ActionButton(QStringLiteral("Quit"), false, row);
            // Rows are the leading users in unchanged order, so index i names the same user in
            // both lists. The copy gives the click handler its own sample.
            const ProcessSample process = inputs_.users[i].process;
            connect(button, &ActionButton::clicked, this, [this, process] {
                // Calling an empty std::function would throw; without a callback the click does
                // nothing.
                if (quit_) quit_(process);
            });
            // Kept for lookup by user id only; the row widget owns the button.
            quitButtons_.emplace_back(user.id, button);
            controls->addWidget(button, 0, Qt::AlignRight);
        }
        // Independent of the control, so a failure can stand under a Quit button that is offered
        // again.
        if (user.failure) controls->addWidget(captionLine(*user.failure, row), 0, Qt::AlignRight);
        line->addLayout(controls);
        addContent(row);
    }

    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(3);
    for (std::string_view text : memoryFooter)
        footerColumn->addWidget(captionLine(std::string(text), footer, Theme::muted));
    addContent(footer);
}

// Returns nullptr for a user beyond the shown rows and for a shown one without a Quit button.
ActionButton* MemorySection::quitButton(const std::string& id) const {
    for (const auto& [shownID, button] : quitButtons_)
        if (shownID == id) return button;
    return nullptr;
}

} // namespace bw
