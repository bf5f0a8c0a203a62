#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qirel::host
{
/** Gives a bare X server (one without a window manager, such as Xvfb) the window-manager atoms
    that JUCE's windows use: JUCE takes them to exist, and without them opening a window ends the
    process on an X error. Make one before JUCE first connects to the display; it keeps a
    connection of its own open while it lives, because an X server forgets its atoms when its
    last client leaves. Does nothing where there is no X server. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* connection = nullptr;
};

/** True when windows can be shown: there is a display to show them on. */
bool hasDesktop();

/** A top-level window on the desktop around a plug-in view that it shows but does not own. It
    follows the view's size; closing it (the close button or the window manager) calls onClose. */
class PluginWindow final : public juce::DocumentWindow
{
public:
    PluginWindow (const juce::String& title, juce::Component& view);
    ~PluginWindow() override;

    std::function<void()> onClose;

private:
    void closeButtonPressed() override;
};
} // namespace qirel::host
