#pragma once
// The commands that views send back to the shell. Every callback runs on the
// main thread and reports nothing. A default-made bundle does nothing at all
// (offscreen renders and self-tests use it).

#include "app/AppScreen.hpp"

#include <functional>

namespace bw {

struct AppActions {
    std::function<void()> scan = [] {};
    std::function<void()> cancelScan = [] {};
    std::function<void()> openMain = [] {};
    std::function<void()> settings = [] {};
    std::function<void()> projectSettings = [] {};
    std::function<void()> quit = [] {};
    std::function<void(AppScreen)> screenChanged = [](AppScreen) {};
};

} // namespace bw
