// Level read-outs drawn as bars. LevelDisplay maps levels to pixel positions
// along one axis and back; LevelMeterDisplay is the segmented meter of up to
// 16 channels, each fed by a primary and an optional secondary level source
// that give a bar and a held peak, ordered, grouped and labelled by the
// channel layout. Its lit and unlit images are rendered once into caches; a
// frame only reveals the lit image up to each level, so ticks and paints
// allocate nothing while the caches are valid.
//
// Threads: ticks run wherever the Animator ticks (the render thread of an
// accelerated window, under the root lock); sources are read only there.
// Everything else runs on the interface's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/chl/layout.h"
#include "dsp/fourier/level_meter.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/color.h"
#include "gui/control.h"

namespace gui {

class FadeOverlay;

// How a level is read: decibels (empty value -180) or linear (empty value 0).
enum LevelInterpretation : int32_t { DecibelLevels = 0, LinearLevels = 1 };

inline constexpr float kEmptyDecibels = -180.0f;

class LevelDisplay : public AnimatedControl, public AnimatedObject {
public:
    enum LevelDomain : int32_t { ScaleDomain = 0, RangeDomain = 1 };
    using LevelFunction = float (*)(float);

    LevelDisplay(UserInterface* ui, Animator* animator);
    ~LevelDisplay() override;

    // Recomputes what depends on the mapping; empty here.
    virtual void relayout();

    void propertyChanged(AbstractProperty* property) override;
    void childChanged(Control* child, int32_t kind) override;
    void tick() override {}

    float positionToLevel(float pos);
    // The threshold slider's scale: the threshold meter's warp pair.
    void useMeterTaper();
    // Pixels per unit that put -90 dB 98 pixels below the origin line.
    static float thresholdMeterScale();
    // False when the mapping cannot place a level: no pixels per unit, an
    // empty range or a meter one pixel long. Such a meter draws only its
    // background and maps every level to its quiet end.
    bool mappingUsable() const;
    bool isVertical() const { return orientation.value == Orientation::Vertical; }
    FadeOverlay* fadeOverlay() const { return overlay; }

    Property<LevelDomain> levelDomain;
    Property<float> maximum;
    Property<float> minimum;
    Property<Orientation> orientation;
    Property<float> pixelsPerUnit;
    Property<float> origin;

    LevelFunction levelToPositionFunction;
    LevelFunction positionToLevelFunction;

protected:
    // The control's length along the meter.
    float length() const { return isVertical() ? height.get() : width.get(); }

private:
    FadeOverlay* overlay;
};

class LevelMeterDisplay : public LevelDisplay {
public:
    enum ChannelGrouping : int32_t { GroupByLayout = 0, EachChannel = 1, OneBar = 2 };
    static constexpr int32_t kSlots = 32;
    static constexpr int32_t kPrimarySlot = 16;
    static constexpr int32_t kLabelCells = 22;

    // The shared look of a family of meters; registered with the interface,
    // which deletes it. Its creator loads the images and sets the gradients.
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);
        ~Style() override;

        // The lit and unlit images are full-length images of one size.
        bool meterAndBackgroundSameSize() const;

        // Alpha of the unlit image between channel columns.
        int32_t alpha = 128;
        ChannelGrouping channelGrouping = GroupByLayout;
        BitmapHolder background;
        Gradient backgroundGradient;
        // Colours the unlit segments when `background` holds no image.
        Gradient unlitGradient;
        // The speaker labels: 22 equal cells.
        BitmapHolder labels;
        // One segment, or a full-length image the size of `background`.
        BitmapHolder meter;
        Gradient litGradient;
        // Drawn at the loud end.
        BitmapHolder endImage;
    };

    // A meter without a style: load the full lit image into barCache().
    LevelMeterDisplay(UserInterface* ui, Animator* animator);
    LevelMeterDisplay(Style* style, Animator* animator);
    // For callers that hold the interface too; the style must belong to it.
    LevelMeterDisplay(UserInterface* ui, Style* style, Animator* animator);
    ~LevelMeterDisplay() override;

    // Virtual operations, in slot order.
    void relayout() override;
    virtual int32_t channelGroup(int32_t position);
    virtual int32_t channelOffset(int32_t position);
    virtual int32_t channelOrder(int32_t position);

    void propertyChanged(AbstractProperty* property) override;
    void tick() override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void resized() override;
    void backingScaleChanged() override;
    void paint(Canvas* canvas) override;

    // Slot 16 + c is channel c's primary source, slot c its secondary.
    void setSource(int32_t slot, ILevelSource* source);
    ILevelSource* source(int32_t slot) const { return validSlot(slot) ? slots[slot].source : nullptr; }
    // The bar (0) or peak (1) value a slot holds now.
    float value(int32_t slot, int32_t which) const;
    int32_t channelCount();
    // The layout the tables are read with: -1 for any index outside them.
    chl::Layout effectiveLayout() const;
    // The cell of the labels image for a display position; empty for none.
    Rect speakerLabelRect(int32_t position);
    // The cell index (0..21) of a display position, -1 for none.
    int32_t speakerLabelCell(int32_t position);
    float levelToPixel(float level);
    void readSources();

    Bitmap* barCache() const { return bars; }
    Bitmap* backgroundCache() const { return backgroundImage; }
    Style* currentStyle() const { return style; }
    bool cacheIsValid() const { return cacheValid; }
    int32_t cacheRebuildCount() const { return rebuilds; }
    float highLevel() const { return high; }
    float lowLevel() const { return low; }
    struct ColourStep {
        float position;
        float level;
    };
    const std::vector<ColourStep>& colourSteps() const { return steps; }

    Property<float> labelOffset;
    Property<chl::Layout> channelLayout;
    Property<int32_t> gap;
    // Silent: decibel meters stretch a peak beyond the origin line back to it.
    bool peakToOrigin = true;
    Property<LevelInterpretation> levelInterpretation;
    Property<int32_t> alpha;
    Property<int32_t> margin;
    Property<float> segmentLength;
    // Silent: alpha factor of the secondary sources' bars.
    int32_t secondaryAlpha = 100;
    // Silent: decibel meters stop bars and markers at the origin line.
    bool clipAtOrigin = false;

private:
    struct Styled {};
    LevelMeterDisplay(UserInterface* ui, Style* style, Animator* animator, Styled);

    struct Slot {
        ILevelSource* source = nullptr;
        float values[2] = {kEmptyDecibels, kEmptyDecibels};
    };
    static bool validSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }

    void createCaches();
    void takeLoadedImage(void* sender);
    void applyStyleShape();
    float emptyValue() const;
    // segmentLength, or 1 where it cannot divide.
    float segment() const;
    bool isLinear() const { return levelInterpretation.value == LinearLevels; }
    bool sameSizeImages() const { return style && style->meterAndBackgroundSameSize(); }
    ChannelGrouping grouping() const { return style ? style->channelGrouping : EachChannel; }
    void rebuildCaches();
    Rect barArea() const;
    void renderBlock(Bitmap* target, const Rect& block, const Gradient& gradient, float start, bool recordSteps);
    void drawSegment(Bitmap* target, const Rect& segmentRect, float blockLength, float along, Color colour);
    void drawChannel(Canvas* canvas, const float values[2], float x, float w, int32_t channelAlpha);
    void drawLabels(Canvas* canvas);

    Slot slots[kSlots];
    Style* style = nullptr;
    Bitmap* bars = nullptr;
    Bitmap* backgroundImage = nullptr;
    // Working images of a cache rebuild, kept so that rebuilds reuse them.
    Bitmap* unlitImage = nullptr;
    Bitmap* piece = nullptr;
    Bitmap* tinted = nullptr;
    Color meterMean;
    bool cacheValid = false;
    int32_t rebuilds = 0;
    float high = 0.0f;
    float low = 0.0f;
    std::vector<ColourStep> steps;
};

} // namespace gui
