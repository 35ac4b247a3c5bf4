/*
 * Builds the whole tray state in one pass from a snapshot of inputs. A hidden item returns the
 * default state, so two hidden states compare equal whatever the other inputs are.
 */
#include "app/MenuBarState.hpp"

#include "app/Display.hpp"

namespace bw {

std::string MenuBarState::tooltip() const { return title.empty() ? accessibility : title + "\n" + accessibility; }

MenuBarState menuBarState(const MenuBarInputs& in) {
    MenuBarState state;
    if (in.smoke || !in.showInMenuBar) return state;
    state.present = true;

    const std::optional<std::int64_t> available = in.volume ? in.volume->reportedAvailable() : std::nullopt;
    if (in.showMenuSize && in.volume) state.titleAvailable = available;
    if (state.titleAvailable) state.title = Display::bytes(*state.titleAvailable);
    state.dot = in.activeAlerts > 0;

    // With 2 alerts and a stale volume the summary has the form "Brimwell. <size> available as of
    // <date>. 2 alerts."; the date is added only when there is a volume to take it from.
    std::string label = "Brimwell. ";
    label += available ? Display::bytes(*available) + " available" : std::string("Available unknown");
    if (in.stale && in.volume) label += " as of " + Display::date(in.volume->sampledAt);
    label += ". ";
    if (in.activeAlerts == 0) label += "No alerts";
    else label += std::to_string(in.activeAlerts) + (in.activeAlerts == 1 ? " alert" : " alerts");
    label += ".";
    state.accessibility = std::move(label);

    state.dimmed = in.stale;
    return state;
}

} // namespace bw
