// The loaders report a missing file or a REX library error from whichever
// thread loads (the message thread, the host's state thread, a file dialog's
// callback), often inside the loading hand-over. The message box itself
// always waits for the message thread, so no load and no block is ever held
// up by a user who has not yet pressed OK.
#include "ErrorBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void showOnMessageThread(const std::string& title, const std::string& text)
{
    const juce::String t = juce::String::fromUTF8(title.c_str());
    const juce::String m = juce::String::fromUTF8(text.c_str());
    juce::MessageManager::callAsync([t, m] {
        if (!platform::showSystemErrorBox(t.toStdString(), m.toStdString()))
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
