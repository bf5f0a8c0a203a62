// This file alone sees JUCE's X11 declarations, which bring Xlib's macros with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "host/DesktopWindow.h"

#include <cstdlib>

namespace qirel::host
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The atoms JUCE reads once when it connects and then uses without checking.
constexpr const char* windowManagerAtomNames[] = { "WM_PROTOCOLS",        "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                                   "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                                   "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };

juce::X11Symbols* xlib()
{
    auto* symbols = juce::X11Symbols::getInstance();
    return symbols != nullptr && symbols->loadAllSymbols() ? symbols : nullptr;
}

/** JUCE's window system owns the symbol table while it lives; one made here without it goes here too. */
void releaseSymbolsIfUnowned (bool madeHere)
{
    if (madeHere)
        juce::X11Symbols::deleteInstance();
}
} // namespace

WindowManagerAtoms::WindowManagerAtoms()
{
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;

    const bool madeHere = juce::X11Symbols::getInstanceWithoutCreating() == nullptr;
    auto* x = xlib();
    auto* display = x != nullptr ? x->xOpenDisplay (name) : nullptr;
    if (display == nullptr)
    {
        releaseSymbolsIfUnowned (madeHere);
        return;
    }

    for (const auto* atom : windowManagerAtomNames)
        x->xInternAtom (display, atom, False);
    x->xSync (display, False);
    connection = display;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (connection == nullptr)
        return;

    // JUCE may have shut its window system down (and the symbol table with it) before this goes.
    const bool madeHere = juce::X11Symbols::getInstanceWithoutCreating() == nullptr;
    if (auto* x = xlib())
        x->xCloseDisplay (static_cast<::Display*> (connection));
    releaseSymbolsIfUnowned (madeHere || juce::XWindowSystem::getInstanceWithoutCreating() == nullptr);
}
#else
WindowManagerAtoms::WindowManagerAtoms() = default;
WindowManagerAtoms::~WindowManagerAtoms() = default;
#endif

bool hasDesktop()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would try ":0.0" without DISPLAY; a session without DISPLAY has no display to use.
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
   #endif
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

//==============================================================================
PluginWindow::PluginWindow (const juce::String& title, juce::Component& view)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentNonOwned (&view, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

PluginWindow::~PluginWindow()
{
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace qirel::host
