#pragma once

#include "foundation/processor_base.h"
#include "foundation/texts.h"
#include "platform/host_window.h"
#include "ui/host_param_menu.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "ui/splash.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>

namespace trobe::ui
{
// Zoom helpers shared by every scaled editor. The zoom z is 0.8 window pixels per design pixel
// per unit: a 1000 x 780 design opens at 800 x 624 at z = 1.
namespace zoom
{
constexpr float basePixels = 0.8f;
constexpr float minZoom = 0.7f, maxZoom = 1.8f;
constexpr int sideWidth = 290;
// The window-size menu's choices in percent, item ids 1..6.
constexpr int menuPercents[] { 70, 85, 100, 120, 145, 170 };

// z from a stored "uiZoom": 1 when missing or not a finite number, else clamped to 0.7..1.8.
float fromState (const juce::var& stored);
// Window size of a (design width, design height) at zoom z, halves away from zero.
juce::Rectangle<int> windowSize (int designWidth, int designHeight, float z);
// Resize limits for a design width W and height H, products in single precision, truncated.
juce::Rectangle<int> minimumSize (int w, int h);
juce::Rectangle<int> maximumSize (int w, int h);
// The zoom button's cycle: 0.85 -> 1.0 -> 1.2 -> 1.45 -> 0.85; anything else goes to 1.0.
float nextStep (float z);
// The button's text, "120%".
juce::String buttonText (float z);
// The window-size menu: a header in the interface language and six ticked-or-not sizes.
juce::PopupMenu sizeMenu (float z, bool french);
// True for a right press in the 28 px bottom-right square of a (width x height) editor.
bool inResizeCorner (juce::Point<int> pos, int width, int height, bool rightButton);

// The settings file's stamp as the theme watches of this process last saw it (0: missing).
extern std::int64_t lastSettingsStamp;
// Reads the theme again when settings.json changed since the last look; true when the theme
// changed (the palette is then refreshed and the generation bumped).
bool pollSettingsTheme();
} // namespace zoom

// An editor that lays its content out at a fixed design size and shows it scaled to the window.
// The content type T is built from (processor, design width, design height) and gives its zoom
// button through `juce::Button* zoomButton()` (null when it has none). Message thread.
template <typename T>
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    ScaledEditor (ProcessorBase& processor, int designW, int designH)
        : juce::AudioProcessorEditor (processor),
          proc (processor),
          designWidth (designW),
          designHeight (designH),
          content (processor, designW, designH),
          splash (processor.getName(), processor.splashDone()),
          paramMenu (processor.tree(), this),
          zoomMenu (*this),
          tooltips (this, 400),
          themeWatch (*this)
    {
        auto* t = proc.tree();
        z = t != nullptr ? zoom::fromState (t->state.getProperty ("uiZoom")) : 1.0f;

        setLookAndFeel (&lookAndFeel);
        setWantsKeyboardFocus (true);
        addAndMakeVisible (content);
        addChildComponent (splash);
        if (suiteLook)
            themeWatch.startTimer (500);
        addMouseListener (&paramMenu, true);
        addMouseListener (&zoomMenu, true);
        bindZoomButton();
        // Limits resize the empty editor, and every layout recomputes z: take the size first.
        const auto size = zoom::windowSize (designWidth, designHeight, z);
        setResizable (false, true);
        updateLimits();
        initialised = true;
        applySize (size.getWidth(), size.getHeight());
    }

    ~ScaledEditor() override
    {
        if (auto* flag = proc.splashDone(); flag != nullptr && *flag)
            if (auto* t = proc.tree())
                t->state.setProperty ("splash_done", true, nullptr);
        themeWatch.stopTimer();
        removeMouseListener (&paramMenu);
        removeMouseListener (&zoomMenu);
        setLookAndFeel (nullptr);
    }

    void applySize (int width, int height)
    {
        appliedWidth = width;
        appliedHeight = height;
        const auto previous = resizing;
        resizing = true;
        setBounds (getX(), getY(), width, height);
        resizing = previous;
    }

    void updateLimits()
    {
        const auto w = sideWide(), h = designHeight;
        const auto lo = zoom::minimumSize (w, h), hi = zoom::maximumSize (w, h);
        setResizeLimits (lo.getWidth(), lo.getHeight(), hi.getWidth(), hi.getHeight());
        getConstrainer()->setFixedAspectRatio ((double) w / (double) h);
    }

    void setSideComponent (juce::Component* c)
    {
        if (side != nullptr && side != c)
            removeChildComponent (side);
        side = c;
        if (side != nullptr)
            addChildComponent (*side);
    }

    void setSideOpen (bool open)
    {
        if (side == nullptr || open == sideOpen)
            return;
        // New limits reshape the window at once (to the old aspect ratio): keep the height taken before.
        // The scale as the layout reads it (from the width), so closing gives the width back.
        const auto h = appliedHeight > 0 ? appliedHeight : getHeight();
        const auto s = (float) (appliedWidth > 0 ? appliedWidth : getWidth()) / (float) sideWide();
        sideOpen = open;
        side->setVisible (open);
        const auto previous = resizing;
        resizing = true;
        updateLimits();
        resizing = previous;
        applySize ((int) std::lround ((float) ((open ? zoom::sideWidth : 0) + designWidth) * s), h);
    }

    bool isSideOpen() const noexcept { return sideOpen; }

    void bindZoomButton()
    {
        if (auto* b = content.zoomButton())
        {
            juce::Component::SafePointer<ScaledEditor> self (this);
            b->onClick = [self]
            {
                if (self != nullptr)
                    self->applyZoom (zoom::nextStep (self->z));
            };
        }
    }

    // The window at zoom z (the menu's and the zoom button's action).
    void applyZoom (float newZoom)
    {
        const auto w = (float) sideWide() * zoom::basePixels * newZoom;
        const auto h = (float) designHeight * zoom::basePixels * newZoom;
        applySize ((int) std::lround (w), (int) std::lround (h));
    }

    void showZoomMenu()
    {
        juce::Component::SafePointer<ScaledEditor> self (this);
        zoom::sizeMenu (z, isFrench())
            .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [self] (int k)
                            {
                                if (self != nullptr && k >= 1 && k <= 6)
                                    self->applyZoom ((float) zoom::menuPercents[k - 1] / 100.0f);
                            });
    }

    float zoom() const noexcept { return z; }
    T& panel() noexcept { return content; }
    Splash& splashOverlay() noexcept { return splash; }
    int appliedThemeGeneration() const noexcept { return themeWatch.generation; }
    // One look of the theme watch, as its timer does it.
    void checkTheme() { themeWatch.timerCallback(); }
    // How often a space press was handed to the host (for tests of the key-repeat rule).
    int spaceForwards() const noexcept { return forwards; }

    void resized() override
    {
        if (! resizing && appliedWidth > 0 && (getWidth() != appliedWidth || getHeight() != appliedHeight))
        {
            if (cornerDragged())
            {
                appliedWidth = getWidth();
                appliedHeight = getHeight();
            }
            else
            {
                // A size from outside: ours goes back once the host's call has returned.
                juce::Component::SafePointer<ScaledEditor> self (this);
                juce::MessageManager::callAsync (
                    [self]
                    {
                        if (self != nullptr
                            && (self->getWidth() != self->appliedWidth || self->getHeight() != self->appliedHeight))
                            self->applySize (self->appliedWidth, self->appliedHeight);
                    });
            }
        }

        const auto s = (float) (appliedWidth > 0 ? appliedWidth : getWidth()) / (float) sideWide();
        z = s / zoom::basePixels;
        content.setTransform (juce::AffineTransform::scale (s));
        content.setBounds (0, 0, designWidth, designHeight);
        if (side != nullptr)
        {
            side->setTransform (juce::AffineTransform::scale (s));
            side->setBounds (designWidth, 0, zoom::sideWidth, designHeight);
        }
        splash.setBounds (getLocalBounds());
        if (auto* b = content.zoomButton())
            b->setButtonText (zoom::buttonText (z));

        if (initialised)
            if (auto* t = proc.tree())
                t->state.setProperty ("uiZoom", (double) z, nullptr);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getKeyCode() != juce::KeyPress::spaceKey
            || key.getModifiers().isAnyModifierKeyDown())
            return false;
        const auto now = juce::Time::getMillisecondCounter();
        if (! spaceHeld || now - lastSpace > 1200)
        {
            ++forwards;
            platform::forwardKeyToHost (getPeer() != nullptr ? getPeer()->getNativeHandle() : nullptr,
                                        juce::KeyPress::spaceKey);
        }
        lastSpace = now;
        spaceHeld = true;
        return true;
    }

    bool keyStateChanged (bool isKeyDown) override
    {
        if (! isKeyDown && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
            spaceHeld = false;
        return false;
    }

    void paint (juce::Graphics& g) override { g.fillAll (palette (Colour::background)); }

private:
    struct ZoomMenu : juce::MouseListener
    {
        explicit ZoomMenu (ScaledEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent& e) override
        {
            const auto pos = e.getEventRelativeTo (&editor).getPosition();
            if (zoom::inResizeCorner (pos, editor.getWidth(), editor.getHeight(), e.mods.isRightButtonDown()))
                editor.showZoomMenu();
        }
        ScaledEditor& editor;
    };

    struct ThemeWatch : juce::Timer
    {
        explicit ThemeWatch (ScaledEditor& e) : editor (e), generation (themeGeneration) {}
        void timerCallback() override
        {
            zoom::pollSettingsTheme();
            if (generation == themeGeneration)
                return;
            generation = themeGeneration;
            editor.lookAndFeel.applyColours();
            editor.sendLookAndFeelChange();
            editor.repaint();
        }
        ScaledEditor& editor;
        int generation;
    };

    int sideWide() const noexcept { return designWidth + (sideOpen ? zoom::sideWidth : 0); }

    bool cornerDragged() const
    {
        for (auto* child : getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr && child->isMouseButtonDown())
                return true;
        return false;
    }

    juce::Component* side = nullptr;
    bool sideOpen = false;
    int appliedWidth = 0, appliedHeight = 0;
    bool resizing = false;
    juce::uint32 lastSpace = 0;
    bool spaceHeld = false;
    int forwards = 0;
    ProcessorBase& proc;
    int designWidth, designHeight;
    float z = 1.0f;
    bool initialised = false;
    LookAndFeel lookAndFeel;
    T content;
    Splash splash;
    HostParamMenu paramMenu;
    ZoomMenu zoomMenu;
    juce::TooltipWindow tooltips;
    ThemeWatch themeWatch;
};
} // namespace trobe::ui
