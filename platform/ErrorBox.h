#pragma once

#include <functional>
#include <string>

// Error messages for the user. The loaders run on the message thread, the
// host's state thread or a test, so they never show anything themselves: they
// hand the message to the installed handler. The plug-in installs one that
// shows an alert asynchronously on the message thread, or writes the message
// to stderr where no window can be shown; tests install one that records.
// Without a handler the message goes to stderr.
namespace platform
{
using ErrorHandler = std::function<void(const std::string& title, const std::string& text)>;

// Installs handler (an empty one restores the default) and returns the one it
// replaces. The handler may be called from any thread except the audio thread,
// so it must not block for long and must not refer to an object that can go
// away while it stays installed.
ErrorHandler setErrorHandler(ErrorHandler handler);

// The handler used while none is installed: the plug-in sets one that posts
// the message to the message thread. Tests install their own with
// setErrorHandler and so are never shown a box.
void setFallbackErrorHandler(ErrorHandler handler);

// Passes one message to the installed handler (or the fallback).
void showError(const std::string& title, const std::string& text);

// False where this process cannot show a window at all: on Linux when
// DISPLAY names no X display (unset or empty), on Windows when the process's
// window station is not interactive (a service, a render server). A display
// that is named but cannot be opened only shows once a window system tries
// it, so a true answer is no promise.
bool canShowWindows();

// Writes the message to stderr as the one line "title: text", line breaks
// turned into spaces: what every message becomes where no box can be shown.
void writeErrorLine(const std::string& title, const std::string& text);

// Shows a modal system message box (no owner window, OK button, error icon)
// and returns when the user closes it. Only for the message thread, never
// inside a loading hand-over. Returns false where the system has none
// (Linux), so the caller shows the text its own way.
bool showSystemErrorBox(const std::string& title, const std::string& text);
} // namespace platform
