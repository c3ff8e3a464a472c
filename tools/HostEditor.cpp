// The test host's "screenshot" command: opens the plug-in's editor in a window
// of its own and saves what the window shows as PNG files.
//
// The editor lives inside the plug-in module, behind the VST 3 view, in a
// native X window of the module's own that is embedded into ours. Nothing of
// it can be reached as a JUCE component from here, so the pictures are read
// back from the X server (XGetImage on our window, which includes the
// embedded child), and the page buttons are pressed with synthetic pointer
// events (XTest) at the places where the editor lays them out.

#include "HostEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <set>

#if KORVANI_HOST_X11
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #if KORVANI_HOST_XTEST
  #include <X11/extensions/XTest.h>
 #endif
#endif

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "screenshot: %s\n", message.toRawUTF8());
    return 1;
}

#if KORVANI_HOST_X11
constexpr int referenceWidth = 840;
constexpr int referenceHeight = 610;
constexpr int smallWidth = 420;
constexpr int smallHeight = 305;
constexpr int largeWidth = 1680;
constexpr int largeHeight = 1220;

// Centres of the editor's buttons at 840 x 610; other widths scale them.
struct ButtonSpot
{
    const char* name;
    int x, y;
};
constexpr ButtonSpot mainButton { "MAIN", 332, 223 };
constexpr ButtonSpot modMatrixButton { "MOD MATRIX", 420, 223 };
constexpr ButtonSpot sequencerButton { "SEQUENCER", 509, 223 };
constexpr ButtonSpot keyboardButton { "KEYBOARD", 62, 471 };
constexpr ButtonSpot effectsButton { "EFFECTS", 186, 471 };
// The first SOURCE box of the modulation matrix, and a place without a
// control (the maker's logo) whose click closes an open list.
constexpr ButtonSpot firstSourceBox { "SOURCE 1", 344, 263 };
constexpr ButtonSpot emptySpot { "logo", 120, 60 };
// An open list reaches below the window; this much of the screen is kept.
constexpr int popupPictureWidth = 640;
constexpr int popupPictureHeight = 720;

/** Lets the host's message loop run, which also drives the plug-in's own
    events and timers (they are registered with the host's run loop). */
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

/** The top-level window that carries the hosted editor at its origin and
    follows its size. */
class EditorWindow : public juce::Component,
                     private juce::ComponentListener
{
public:
    explicit EditorWindow(std::unique_ptr<juce::AudioProcessorEditor> e)
        : editor(std::move(e))
    {
        setOpaque(true);
        addAndMakeVisible(*editor);
        editor->addComponentListener(this);
        setBounds(0, 0, std::max(1, editor->getWidth()), std::max(1, editor->getHeight()));
    }

    ~EditorWindow() override
    {
        editor->removeComponentListener(this);
        removeFromDesktop();
        editor.reset();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void resizeEditor(int width, int height)
    {
        editor->setSize(width, height);
        setSize(editor->getWidth(), editor->getHeight());
    }

    juce::AudioProcessorEditor& getEditor() { return *editor; }

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize(editor->getWidth(), editor->getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The plug-in's editor in a window of our own at the screen's top-left
    corner, shown and given time to come up; null, with the reason, when it
    did not. */
std::unique_ptr<EditorWindow> openEditorWindow(juce::AudioPluginInstance& plugin, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in made no editor";
        return nullptr;
    }
    auto window = std::make_unique<EditorWindow>(std::move(editor));
    window->setTopLeftPosition(0, 0);
    window->addToDesktop(0);
    window->setVisible(true);
    pump(1500);
    if (window->getPeer() == nullptr)
    {
        error = "the window has no native peer";
        return nullptr;
    }
    return window;
}

Window nativeWindowOf(EditorWindow& window)
{
    return static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(window.getPeer()->getNativeHandle()));
}

/** A connection of our own to the X server, only for reading pixels and
    sending pointer events. */
class XConnection
{
public:
    XConnection() : display(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    Display* get() const { return display; }

private:
    Display* display;
};

int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int maskBits(unsigned long mask)
{
    int bits = 0;
    for (; mask != 0; mask >>= 1)
        bits += static_cast<int>(mask & 1);
    return bits;
}

juce::uint8 channel(unsigned long pixel, unsigned long mask)
{
    const int bits = maskBits(mask);
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> maskShift(mask);
    return static_cast<juce::uint8>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

/** The pixels of the window as the screen shows them, children included,
    from its top-left corner. The root window gives what the screen shows
    there, other windows such as an open list included. */
juce::Image grabWindow(Display* display, Window window, int width, int height)
{
    XSync(display, False);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    width = std::min(width, attributes.width);
    height = std::min(height, attributes.height);

    XImage* xImage = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, width, height, false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned long p = XGetPixel(xImage, x, y);
                pixels.setPixelColour(x, y, juce::Colour(channel(p, xImage->red_mask),
                                                         channel(p, xImage->green_mask),
                                                         channel(p, xImage->blue_mask)));
            }
    }
    XDestroyImage(xImage);
    return image;
}

bool windowOrigin(Display* display, Window window, int& x, int& y)
{
    Window child = 0;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
}

/** Clicks the left button at a place given at the reference width (the
    window keeps the editor's aspect ratio), then moves the pointer away from
    every button again, so that no hover shading stays. */
void clickAt(Display* display, Window window, int windowWidth, int x, int y)
{
#if KORVANI_HOST_XTEST
    int originX = 0, originY = 0;
    windowOrigin(display, window, originX, originY);
    const int sx = originX + x * windowWidth / referenceWidth;
    const int sy = originY + y * windowWidth / referenceWidth;
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, sx, sy, CurrentTime);
    XFlush(display);
    pump(150);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    pump(80);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    pump(200);
    XTestFakeMotionEvent(display, screen, originX + windowWidth / 2, originY + 5, CurrentTime);
    XFlush(display);
    pump(150);
#else
    juce::ignoreUnused(display, window, windowWidth, x, y);
#endif
}

/** How many different colours the picture holds (up to a limit): a window
    that shows only a fill or nothing at all has one or two. */
int colourVariety(const juce::Image& image, int limit = 4096)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            colours.insert(image.getPixelAt(x, y).getARGB());
            if (static_cast<int>(colours.size()) >= limit)
                return limit;
        }
    return static_cast<int>(colours.size());
}

bool samePicture(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

#if KORVANI_HOST_XTEST
/** "Mode: Duophonic" with note names in both rows of every step, set as a
    host sets parameters: the rows seen running together, the widest names,
    ties and rests, and the highest notes. */
bool setDuophonicSteps(juce::AudioPluginInstance& plugin)
{
    const std::pair<int, int> rows[] = { { 14, 19 }, { 16, 25 }, { 19, 34 },  { 88, 88 },
                                         { 128, 0 }, { 0, 128 }, { 110, 127 }, { 1, 12 } };
    int found = 0;
    for (auto* parameter : plugin.getParameters())
    {
        const auto name = parameter->getName(64);
        const int step = name.fromFirstOccurrenceOf(" ", false, false).getIntValue() - 1;
        if (name == "Arp Mode")
            parameter->setValueNotifyingHost(1.0f / 5.0f);  // the second of six modes
        else if (name.startsWith("Key ") && step >= 0 && step < 32)
            parameter->setValueNotifyingHost(static_cast<float>(rows[step % 8].first) / 128.0f);
        else if (name.startsWith("Vel ") && step >= 0 && step < 32)
            parameter->setValueNotifyingHost(static_cast<float>(rows[step % 8].second) / 129.0f);
        else
            continue;
        ++found;
    }
    return found == 65;
}
#endif

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}
#endif
} // namespace

int saveEditorScreenshots(juce::AudioPluginInstance& plugin, const juce::File& folder, const juce::StringArray&)
{
#if !KORVANI_HOST_X11
    juce::ignoreUnused(plugin, folder);
    return fail("this build of the host has no X11 support");
#else
    XConnection x;
    Display* display = x.get();
    if (display == nullptr)
        return fail("no X display (run under xvfb-run)");

    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    if (screenWidth < largeWidth || screenHeight < largeHeight)
        return fail(juce::String::formatted("the screen is %dx%d; the large picture needs %dx%d "
                                            "(xvfb-run -s \"-screen 0 1920x1280x24\")",
                                            screenWidth, screenHeight, largeWidth, largeHeight));

    if (!folder.createDirectory())
        return fail("cannot create " + folder.getFullPathName());

    juce::String error;
    auto window = openEditorWindow(plugin, error);
    if (window == nullptr)
        return fail(error);
    const auto xWindow = nativeWindowOf(*window);

    int failures = 0;
    juce::Image previous;

    const auto resize = [&](int width, int height)
    {
        window->resizeEditor(width, height);
        pump(1000);
    };

    // The picture once the window has settled: two reads 250 ms apart agree
    // (a busy machine may take a while to paint), or 8 s have passed.
    const auto grabSettled = [&]
    {
        pump(250);
        auto image = grabWindow(display, xWindow, window->getWidth(), window->getHeight());
        for (int tries = 0; tries < 32 && image.isValid(); ++tries)
        {
            pump(250);
            auto again = grabWindow(display, xWindow, window->getWidth(), window->getHeight());
            if (samePicture(image, again))
                break;
            image = again;
        }
        return image;
    };

    const auto save = [&](const juce::String& name, int width, int height) -> bool
    {
        const auto image = grabSettled();
        if (!image.isValid())
        {
            ++failures;
            std::fprintf(stderr, "screenshot: %s: the window could not be read\n", name.toRawUTF8());
            return false;
        }
        const int variety = colourVariety(image);
        const auto file = folder.getChildFile(name + ".png");
        const bool written = writePng(image, file);
        std::printf("saved %s %dx%d colours=%d\n", file.getFileName().toRawUTF8(), image.getWidth(),
                    image.getHeight(), variety);
        bool ok = written;
        if (!written)
            std::fprintf(stderr, "screenshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
        if (image.getWidth() != width || image.getHeight() != height)
        {
            std::fprintf(stderr, "screenshot: %s is %dx%d, wanted %dx%d\n", name.toRawUTF8(), image.getWidth(),
                         image.getHeight(), width, height);
            ok = false;
        }
        if (variety < 64)
        {
            std::fprintf(stderr, "screenshot: %s looks blank (%d colours)\n", name.toRawUTF8(), variety);
            ok = false;
        }
        if (previous.isValid() && samePicture(previous, image))
        {
            std::fprintf(stderr, "screenshot: %s shows the same as the picture before it\n", name.toRawUTF8());
            ok = false;
        }
        previous = image;
        if (!ok)
            ++failures;
        return ok;
    };

    const auto click = [&](const ButtonSpot& spot) { clickAt(display, xWindow, window->getWidth(), spot.x, spot.y); };

#if !KORVANI_HOST_XTEST
    std::fprintf(stderr, "screenshot: built without XTest: only the opening page can be shown\n");
#endif

    resize(referenceWidth, referenceHeight);
    save("editor_840x610", referenceWidth, referenceHeight);

#if KORVANI_HOST_XTEST
    // Every page with the keyboard strip, then every page with the effects,
    // at each of the three sizes.
    const std::pair<int, int> sizes[] = {
        { referenceWidth, referenceHeight },
        { largeWidth, largeHeight },
        { smallWidth, smallHeight },
    };
    const std::pair<const ButtonSpot*, const char*> pages[] = {
        { &modMatrixButton, "mod_matrix" },
        { &sequencerButton, "sequencer" },
        { &mainButton, "main" },
    };
    const std::pair<const ButtonSpot*, const char*> bottoms[] = {
        { &keyboardButton, "keyboard" },
        { &effectsButton, "effects" },
    };
    // Every button pressed here changes the picture; a click that a busy
    // machine lost leaves it as it was, and is made once more.
    const auto press = [&](const ButtonSpot& spot)
    {
        const auto before = grabSettled();
        click(spot);
        if (before.isValid() && samePicture(before, grabSettled()))
        {
            std::fprintf(stderr, "screenshot: %s showed no change; pressing it again\n", spot.name);
            click(spot);
        }
    };

    // The editor opens on the main page with the keyboard strip.
    const ButtonSpot* shownBottom = &keyboardButton;
    for (const auto& [width, height] : sizes)
    {
        if (width != referenceWidth)
        {
            previous = {};
            resize(width, height);
        }
        const auto suffix = juce::String::formatted("_%dx%d", width, height);
        for (const auto& [bottom, bottomName] : bottoms)
        {
            if (bottom != shownBottom)
                press(*bottom);
            shownBottom = bottom;
            for (const auto& [page, pageName] : pages)
            {
                press(*page);
                save(juce::String("page_") + pageName + "_" + bottomName + suffix, width, height);
            }
        }
    }

    // An open list at the smallest size, where its rows used to be a few
    // pixels high: read from the screen, since the list is a window of its own.
    press(modMatrixButton);
    click(firstSourceBox);
    pump(500);
    {
        int originX = 0, originY = 0;
        windowOrigin(display, xWindow, originX, originY);
        const auto image = grabWindow(display, DefaultRootWindow(display), originX + popupPictureWidth,
                                      originY + popupPictureHeight)
                               .getClippedImage({ originX, originY, popupPictureWidth, popupPictureHeight });
        const auto file = folder.getChildFile("popup_mod_matrix_420x305.png");
        if (!image.isValid() || !writePng(image, file))
        {
            ++failures;
            std::fprintf(stderr, "screenshot: the open list could not be saved\n");
        }
        else
        {
            std::printf("saved %s %dx%d colours=%d\n", file.getFileName().toRawUTF8(), image.getWidth(),
                        image.getHeight(), colourVariety(image));
        }
    }
    click(emptySpot);
    juce::PopupMenu::dismissAllActiveMenus();
    pump(200);

    // The sequencer in "Mode: Duophonic", with its two columns of note names
    // side by side, at each size.
    if (!setDuophonicSteps(plugin))
    {
        ++failures;
        std::fprintf(stderr, "screenshot: the sequencer's parameters were not found\n");
    }
    pump(500);
    for (const auto& [width, height] : sizes)
    {
        previous = {};
        resize(width, height);
        press(sequencerButton);
        save(juce::String::formatted("page_sequencer_duophonic_%dx%d", width, height), width, height);
    }
#else
    previous = {};
    resize(largeWidth, largeHeight);
    save("editor_1680x1220", largeWidth, largeHeight);
#endif

    window.reset();
    pump(200);

    if (failures > 0)
        return fail(juce::String(failures) + " picture(s) failed");
    return 0;
#endif
}

//==============================================================================
struct HostedEditor::Impl
{
#if KORVANI_HOST_X11
    XConnection x;
    std::unique_ptr<EditorWindow> window;
#endif
};

HostedEditor::HostedEditor(juce::AudioPluginInstance& plugin) : impl(std::make_unique<Impl>())
{
#if KORVANI_HOST_X11
    if (impl->x.get() == nullptr)
        error = "no X display (run under xvfb-run)";
    else
        impl->window = openEditorWindow(plugin, error);
#else
    juce::ignoreUnused(plugin);
    error = "this build of the host has no X11 support";
#endif
}

HostedEditor::~HostedEditor()
{
#if KORVANI_HOST_X11
    if (impl->window != nullptr)
    {
        impl->window.reset();
        pump(200);
    }
#endif
}

bool HostedEditor::isOpen() const
{
#if KORVANI_HOST_X11
    return impl->window != nullptr;
#else
    return false;
#endif
}

bool HostedEditor::click(int x, int y)
{
#if KORVANI_HOST_X11 && KORVANI_HOST_XTEST
    if (impl->window == nullptr)
        return false;
    clickAt(impl->x.get(), nativeWindowOf(*impl->window), impl->window->getWidth(), x, y);
    return true;
#else
    juce::ignoreUnused(x, y);
    return false;
#endif
}
