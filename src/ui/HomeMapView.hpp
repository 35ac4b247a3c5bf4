#pragma once
// The treemap of the home folder's folders, laid out afresh by HomeMapLayout
// at every resize: a row of main tiles, a side column of smaller tiles and a
// folded strip that opens a popup list of the folders too small for a tile.
// Every fill is the tint (ink in light mode, line white in dark) at a fixed
// opacity; the whole map is clipped to one rounded rectangle. Tiles take no
// clicks; each reads "name, size" to assistive technologies and as tooltip.

#include "model/DiskStatus.hpp"
#include "ui/HomeMapLayout.hpp"
#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QAbstractButton>
#include <QPointer>

#include <vector>

namespace bw {

class HomeMapView : public ThemedWidget {
public:
    static constexpr int mapHeight = 146;
    static constexpr double radius = 6;
    static constexpr double mainOpacity = 0.2;
    static constexpr double sideOpacity = 0.13;
    static constexpr double stripOpacity = 0.08;
    static constexpr int popupWidth = 300;

    explicit HomeMapView(std::vector<HomeFootprint> folders, QWidget* parent = nullptr);
    ~HomeMapView() override;

    void setFolders(std::vector<HomeFootprint> folders);
    const HomeMapLayout& layout() const { return layout_; }

    // The size label of one folder: tiles, rows, tooltips and names alike.
    static std::string sizeLabel(const HomeFootprint& folder);
    // "1 more folder", "5 more folders".
    static QString foldedTitle(std::size_t count);
    static int popupHeight(std::size_t folded);
    static QColor tint(Appearance appearance);

    // The folded list's popup while it is open, else null.
    QWidget* popup() const { return popup_; }
    bool showsFolded() const { return popup_ != nullptr; }
    void toggleFolded();
    // The popup's content, for drawing it elsewhere (a gallery, a test).
    static QWidget* makeFoldedList(const std::vector<HomeFootprint>& folded, Appearance appearance);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void appearanceChanged() override;

private:
    void rebuild();

    std::vector<HomeFootprint> folders_;
    HomeMapLayout layout_;
    QPointer<QWidget> popup_;
    QAbstractButton* strip_ = nullptr;
};

} // namespace bw
