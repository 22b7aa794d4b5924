// The push button every button of the editor derives from: a background that
// stretches by slices, an overlay for the off and on states, an icon and a
// row of text segments. It fades to its hover look, shows a pressed look
// while held, and can toggle, latch or act momentarily, or open a menu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/bitmap_resources.h"
#include "gui/text_editor.h"
#include "gui/widgets/rollover_value_control.h"

class IntervalTimer;

namespace gui {

class Canvas;
class PopupMenu;
class Text;

// The look values that a button copies from its style when it is built.
struct ButtonLookProperties {
    enum BackgroundStyle : int32_t { BackgroundSliced = 0, BackgroundCentred = 1, BackgroundHalves = 2 };
    enum OverlayStyle : int32_t { OverlayNatural = 0, OverlayStretched = 1 };

    explicit ButtonLookProperties(PropertyOwner* owner);
    ButtonLookProperties(const ButtonLookProperties&) = delete;
    ButtonLookProperties& operator=(const ButtonLookProperties&) = delete;

    // Takes every value of `other`; each property notifies when it changes.
    void assignLook(const ButtonLookProperties& other);

    Property<BackgroundStyle> backgroundStyle;
    Property<float> sliceSize;
    Property<Alignment> overlayAlignment;
    // Distance of a left- or right-aligned overlay from the edge.
    Property<float> overlayMargin;
    // Overlay opacity in the normal look; it fades to 255 on hover.
    Property<int32_t> overlayAlpha;
    // Fixed overlay opacity while on; -1 none.
    Property<int32_t> onOverlayAlpha;
    Property<OverlayStyle> overlayStyle;
    Property<Alignment> textAlignment;
    // Colour of the first text segment.
    Property<Color> textColour;
    // Text and icon opacity in the normal look.
    Property<int32_t> textAlpha;
    Property<float> textOffsetX;
    // Icon opacity base while on; -1 as textAlpha.
    Property<int32_t> onIconAlpha;
    Property<float> textOffsetY;
    // Inset of the content rectangle and of the rectangular hit area, then
    // the margins (left, top, right, bottom).
    Property<float> inset;
    Property<Rect> margins;
};

class Button : public RolloverValueControl, public ButtonLookProperties {
public:
    // 0: label and overlay shift while pressed; 1: the pressed look stays
    // outside the button until the release; 2: neither.
    enum ButtonStyle : int32_t { PressShifts = 0, PressHolds = 1, PressPlain = 2 };
    enum Look : int32_t { LookNormal = 0, LookHover = 1, LookPressed = 2 };

    static constexpr int32_t kMaxLines = 16;
    // A momentary press held longer than this switches off at the release.
    static constexpr int32_t kMomentaryHoldMs = 500;

    // The shared look of a family of buttons; a button copies its values when
    // it is built. Registered with the interface, which deletes it.
    class Style : public Component, public ButtonLookProperties {
    public:
        enum Slot : int32_t { SlotNormal = 0, SlotHover = 1, SlotPressed = 2, SlotOverlayOff = 3, SlotOverlayOn = 4 };
        static constexpr int32_t kSlotCount = 5;

        explicit Style(UserInterface* ui);
        ~Style() override;

        // Indices into the interface's bitmap list; -1, an empty entry or an
        // index outside the list give the empty bitmap.
        void setBitmaps(int32_t normal, int32_t hover, int32_t pressed, int32_t overlay);
        // Loads an image resource by name into one slot (owned); an empty
        // name leaves the slot empty. Call updateSizeFromBitmaps after.
        void loadSlot(int32_t slot, const std::string& name);
        // The source's looks; its overlays recoloured from `a` relative to `b`
        // (again after a change of the backing scale).
        void copyTinted(const Style& source, Color a, Color b);
        void updateSizeFromBitmaps();
        Bitmap* bitmap(int32_t slot) const;

        Property<float> height;
        Property<float> width;
        Property<int32_t> normalAlpha;
        Property<int32_t> maximumRolloverAlpha;

        // Puts a bitmap the caller keeps owning into one slot (null: empty).
        void setSlotBitmap(int32_t slot, Bitmap* shared) {
            if (slot < 0 || slot >= kSlotCount) return;
            if (slot >= SlotOverlayOff) tintSource = nullptr;
            setSlot(slot, shared);
        }

    private:
        void setSlot(int32_t slot, Bitmap* shared);
        void retint() const;
        std::vector<BitmapHolder> slots;
        const Style* tintSource = nullptr;
        Color tintColour;
        Color tintReference;
        // The scale the tinted overlays were made at.
        mutable float tintScale = 0;
    };

    // Without a style the button makes a default one.
    Button(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~Button() override;

    // Virtual operations added by the button.
    virtual void setStyle(Style* style);
    virtual void drawBitmap(Canvas* canvas, Bitmap* bitmap, int32_t alpha);
    virtual void drawTextLines(Canvas* canvas, Point origin);
    virtual void styleChanged(void* sender = nullptr);

    void propertyChanged(AbstractProperty* property) override;
    void performAction(int32_t kind) override;
    Rect contentRect() override;
    void paintInState(Canvas* canvas, int32_t state) override;
    int32_t alphaAt(Point p) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    void paint(Canvas* canvas) override;

    // Indices into the interface's bitmap list (-1 none).
    void setOverlayBitmaps(int32_t off, int32_t on);
    void loadOverlayBitmaps(const std::string& off, const std::string& on);
    void loadIconBitmaps(const std::string& off, const std::string& on);

    // Null outside 0..lineCount-1.
    Text* segment(int32_t index) const;
    // 0 the off icon, 1 the on icon; the empty bitmap when none was loaded.
    Bitmap* iconBitmap(int32_t index) const { return icons[std::size_t(index == 1 ? 1 : 0)].bitmap; }
    Style* currentStyle() const { return style; }
    int32_t currentLook() const { return look; }
    bool isPressed() const { return pressed; }

    Property<ButtonStyle> buttonStyle;
    Property<bool> on;
    Property<bool> hitByRectangle;
    Property<bool> toggleOnClick;
    Property<bool> momentary;
    LimitedProperty<int32_t> lineCount;
    Property<float> textPadding;
    Property<float> spacing;
    // Shown by a left press instead of the ordinary press; not owned.
    PopupMenu* popupMenu = nullptr;

protected:
    // The background and the overlay for the state, without the label.
    void paintLooks(Canvas* canvas, int32_t state);
    // The icon and the text segments.
    void drawLabel(Canvas* canvas);

private:
    // Tells code still on the stack of a press that the button went away.
    struct Liveness {
        bool alive = true;
    };

    void ensureTextLines();
    void enterLook();
    void exitLook();
    void pressLook();
    Rect insetRect();
    // `base` faded towards 255 by the rollover amount.
    int32_t faded(int32_t base) const;
    void drawOverlay(Canvas* canvas);
    Text* makeSegment(Color colour);

    Style* style = nullptr;
    std::vector<BitmapHolder> icons;
    std::vector<BitmapHolder> overlays;
    int32_t overlayIndex = 0;
    int32_t look = LookNormal;
    bool pressed = false;
    bool momentaryPress = false;
    std::vector<Text*> segments;
    IntervalTimer* pressTimer;
    std::shared_ptr<Liveness> liveness;
};

} // namespace gui
