// The loaders report a missing file or a REX library error from whichever
// thread loads (the message thread, the host's state thread, a file dialog's
// callback), often inside the loading hand-over. The message box itself
// always waits for the message thread, so no load and no block is ever held
// up by a user who has not yet pressed OK. Where no window can be shown (a
// render server, a CI job, a host exporting from the command line) the
// message goes to stderr instead, and the load goes on as after a box.
#include "ErrorBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void showOnMessageThread(const std::string& title, const std::string& text)
{
    if (!platform::canShowWindows())
    {
        platform::writeErrorLine(title, text);
        return;
    }
    const juce::String t = juce::String::fromUTF8(title.c_str());
    const juce::String m = juce::String::fromUTF8(text.c_str());
    juce::MessageManager::callAsync([t, m] {
        if (platform::showSystemErrorBox(t.toStdString(), m.toStdString()))
            return;
        // DISPLAY may name a display that cannot be opened; the window
        // system then knows no screen, and placing a window would crash.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            platform::writeErrorLine(t.toStdString(), m.toStdString());
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, t, m);
    });
}

} // namespace

// Called by every new processor; the handler holds no reference to any
// instance, so it stays valid for as long as the module is loaded.
void installErrorMessages()
{
    platform::setFallbackErrorHandler(showOnMessageThread);
}
