// SAVE and LOAD with their real dialogs, in a window on a real X server: ctest runs these under
// Xvfb, which has no window manager (tests/editor/under_xvfb.sh); elsewhere they are skipped.
#include "EditorTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace editortest;

namespace
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return done();
}

void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

template <typename ComponentType>
ComponentType* findInTree (juce::Component& root, const std::function<bool (ComponentType&)>& matches = nullptr)
{
    if (auto* typed = dynamic_cast<ComponentType*> (&root))
        if (matches == nullptr || matches (*typed))
            return typed;
    for (auto* child : root.getChildren())
        if (auto* found = findInTree<ComponentType> (*child, matches))
            return found;
    return nullptr;
}

juce::Component* topModal()
{
    return juce::ModalComponentManager::getInstance()->getModalComponent (0);
}

juce::Button* buttonIn (juce::Component* root, const juce::String& text)
{
    if (root == nullptr)
        return nullptr;
    return findInTree<juce::Button> (*root, [&] (juce::Button& b) { return b.getButtonText() == text && b.isShowing(); });
}

/** The screen's pixels in an area, read from the X server (what the user sees, not what JUCE drew). */
juce::Image screenPixels (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return image;

    XSync (display, False);
    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto p = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

/** The pointer to the screen's corner, off the windows, so that nothing is drawn hovered. */
void movePointerAway()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, 1, 1);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

struct Difference
{
    int pixels = 0;
    juce::Rectangle<int> area; // around every differing pixel
};

/** The pixels that differ by more than a few levels in any channel. */
Difference difference (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 6 || std::abs (p.getGreen() - q.getGreen()) > 6 || std::abs (p.getBlue() - q.getBlue()) > 6)
            {
                d.area = d.pixels == 0 ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
                ++d.pixels;
            }
        }
    return d;
}

void writePng (const juce::Image& image, const juce::String& name)
{
    juce::File dir (QUARRICK_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** An editor in a window of its own, with a private HOME. */
struct PresetDialogs : ::testing::Test
{
    void SetUp() override
    {
        // Not on the user's own desktop: the windows would pop up there and the screen reads would see theirs.
        if (std::getenv ("QUARRICK_UNDER_XVFB") == nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "runs under Xvfb only (tests/editor/under_xvfb.sh)";

        // JUCE leaves X errors to the host inside a plug-in; hosts ignore them, as this does. (An
        // X server without a window manager lacks atoms that JUCE asks about.)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        movePointerAway();

        home.emplace();
        editor = std::make_unique<QuarrickSpaceAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->centreWithSize (editor->getWidth(), editor->getHeight());
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); }));
        pumpFor (500);
    }

    void TearDown() override
    {
        editor.reset();
        pumpFor (100);
        home.reset();
    }

    juce::File presetFolder() const { return QuarrickSpaceAudioProcessor::getPresetFolder(); }

    juce::Image editorOnScreen() const { return screenPixels (editor->getScreenBounds()); }

    /** Clicks SAVE or LOAD and waits for its dialog. */
    juce::FileChooserDialogBox* openDialog (const char* button)
    {
        click (textButton (*editor, button));
        juce::FileChooserDialogBox* dialog = nullptr;
        pumpUntil ([&] { return (dialog = dynamic_cast<juce::FileChooserDialogBox*> (topModal())) != nullptr && dialog->isShowing(); });
        pumpFor (300);
        return dialog;
    }

    /** The window as shown once two reads 100 ms apart agree. */
    juce::Image steadyPicture() const
    {
        auto picture = editorOnScreen();
        pumpUntil ([&] {
            pumpFor (100);
            auto next = editorOnScreen();
            const bool same = difference (picture, next).pixels == 0;
            picture = next;
            return same;
        },
                   3000);
        return picture;
    }

    /** Waits until the dialogs' windows are gone, which is after their callbacks have run. */
    void waitForDialogsToClose()
    {
        EXPECT_TRUE (pumpUntil ([] {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)) != nullptr
                    || dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
                    return false;
            return true;
        }));
    }

    /** What still differs from the picture after up to two seconds (fewer than 50 pixels ends the
        wait), the mouse never moving. */
    Difference differenceOnScreenFrom (const juce::Image& expected) const
    {
        Difference d;
        pumpUntil ([&] {
            pumpFor (100);
            d = difference (expected, editorOnScreen());
            return d.pixels < 50;
        },
                   2000);
        return d;
    }

    std::optional<ScopedPrivateHome> home;
    QuarrickSpaceAudioProcessor processor;
    std::unique_ptr<QuarrickSpaceAudioProcessorEditor> editor;
};
} // namespace

TEST_F (PresetDialogs, SaveAsksBeforeReplacingAPreset)
{
    const auto existing = presetFolder().getChildFile ("Quarrick Space Preset.xml");
    ASSERT_TRUE (existing.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS programName=\"Old Hall\"/>\n"));
    const auto old = existing.loadFileAsString();

    // The dialog offers the existing default name; saving over it asks first, and "Cancel" keeps the old file.
    auto* dialog = openDialog ("SAVE");
    ASSERT_NE (dialog, nullptr);
    auto* save = buttonIn (dialog, "Save");
    ASSERT_NE (save, nullptr);
    click (*save);
    juce::AlertWindow* question = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (question = dynamic_cast<juce::AlertWindow*> (topModal())) != nullptr; }))
        << "no question before replacing " << existing.getFullPathName();
    EXPECT_EQ (question->getName(), "File already exists");
    click (*buttonIn (question, "Cancel"));
    ASSERT_TRUE (pumpUntil ([&] { return topModal() == dialog; }));
    EXPECT_EQ (existing.loadFileAsString(), old);

    // "Overwrite" replaces it with the current settings.
    click (*save);
    ASSERT_TRUE (pumpUntil ([&] { return (question = dynamic_cast<juce::AlertWindow*> (topModal())) != nullptr; }));
    click (*buttonIn (question, "Overwrite"));
    waitForDialogsToClose();
    EXPECT_TRUE (existing.loadFileAsString().contains ("programName=\"Default\""));

    // A new name is written at once, with the extension added.
    dialog = openDialog ("SAVE");
    ASSERT_NE (dialog, nullptr);
    findInTree<juce::FileBrowserComponent> (*dialog)->setFileName ("Warm Hall");
    click (*buttonIn (dialog, "Save"));
    waitForDialogsToClose();
    EXPECT_TRUE (presetFolder().getChildFile ("Warm Hall.xml").existsAsFile());
}

// Without a window manager nothing else repaints what a dialog covered: the editor must.
TEST_F (PresetDialogs, TheWindowIsRepaintedWhenADialogCloses)
{
    const auto before = steadyPicture();
    presetFolder().getChildFile ("broken.xml").replaceWithText ("<PRESET/>");

    struct Case
    {
        const char* what;
        const char* button;
        std::function<void (juce::FileChooserDialogBox&)> close;
    };
    const Case cases[] = {
        { "cancelled save", "SAVE", [] (auto& d) { click (*buttonIn (&d, "Cancel")); } },
        { "save", "SAVE", [] (auto& d) { click (*buttonIn (&d, "Save")); } },
        { "load of a file that does not load", "LOAD", [this] (auto& d) {
             auto* browser = findInTree<juce::FileBrowserComponent> (d);
             browser->setRoot (presetFolder());
             browser->setFileName ("broken.xml");
             click (*buttonIn (&d, "Open"));
         } },
        { "cancelled load", "LOAD", [] (auto& d) { click (*buttonIn (&d, "Cancel")); } },
    };

    for (const auto& c : cases)
    {
        auto* dialog = openDialog (c.button);
        ASSERT_NE (dialog, nullptr) << c.what;
        ASSERT_TRUE (dialog->getScreenBounds().intersects (editor->getScreenBounds())) << c.what;
        const auto covered = editorOnScreen();
        EXPECT_GT (difference (before, covered).pixels, 10000) << c.what << ": the dialog is not on screen";

        c.close (*dialog);
        waitForDialogsToClose();
        const auto stale = differenceOnScreenFrom (before);
        if (stale.pixels > 0)
        {
            writePng (editorOnScreen(), juce::String ("dialog-closed-") + c.button + ".png");
            writePng (before, "dialog-before.png");
        }
        // A dialog's leftover covers some 100000 pixels; a repaint in other pieces than before has
        // been seen to move a few edge pixels of one shape (8, around the MIX knob's pointer).
        EXPECT_LT (stale.pixels, 50) << c.what << ": " << stale.pixels << " pixels in " << stale.area.toString()
                                     << " differ from the window before the dialog";
    }
}
