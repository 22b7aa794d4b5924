// The band panel's dynamic range knob. It edits the active band's Dynamic
// Range and draws, around the band's gain (the Gain knob's position), the
// range as an arc from the gain to where the range ends, with the band's
// live dynamic gain as a level bar inside it and a marker at each end; a
// negative range lies on the other side of the gain, drawn mirrored. At a
// range of 0 only a plain pointer at the gain shows; the arc fades in and
// the pointer out when the range leaves 0.
//
// The turned layers and the pie masks are cached and drawn again only when
// their positions change; the per-frame tick repaints only when the dynamic
// gain or the gain it is drawn around moved.
//
// Interface thread only (paint also on the render thread, under the root
// lock, like every control).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "gui/animation.h"
#include "gui/widgets/knob.h"

class GenericPluginInterfaceBase;
class ILevelSource;

class DynamicRangeKnob : public gui::Knob, public gui::AnimatedObject {
public:
    enum Image : int32_t {
        RangeMarker = 0,
        GainMarker = 1,
        LevelBack = 2,
        Level = 3,
        MirroredRangeMarker = 4,
        MirroredGainMarker = 5,
        MirroredLevelBack = 6,
        PointerLayer = 7,
        RangeMarkerLayer = 8,
        GainMarkerLayer = 9,
        LevelBackLayer = 10,
        LevelBackMask = 11,
        LevelMask = 12,
        ImageCount = 13
    };
    static constexpr int32_t kFadeMs = 200;
    // The dynamic gain that moves the level bar by the whole range.
    static constexpr float kLevelSpanDb = 60.0f;
    // A dynamic gain closer than this to the one drawn repaints nothing.
    static constexpr float kGainEpsilon = 1.1920929e-7f;

    // Loads its images and joins the interface's animator; `owner` is not owned.
    explicit DynamicRangeKnob(GenericPluginInterfaceBase* owner);
    ~DynamicRangeKnob() override;

    // ---- gui::Control
    void componentUnlinked(gui::Component* other) override;
    int32_t alphaAt(gui::Point p) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    // ---- gui::ValueControl
    void valuePropertyChanged(AbstractProperty* property) override;
    // ---- gui::AnimatedObject
    void tick() override;

    // The Gain knob whose position the arc starts from; forgotten when it goes.
    void setPeer(gui::ValueControl* peer);
    // The band's live dynamic gain in dB (not owned; null: no level bar).
    void setDynamicGainSource(ILevelSource* source);

    gui::Bitmap* image(int32_t index) const;
    int32_t rangeFade() const { return fade; }
    // The positions the mask of the level back (0) or the level (1) was
    // last built for; {-1, -1} before the first.
    std::pair<float, float> maskPositions(int32_t mask) const;

    // Counts of turned layers and masks built (tests read them).
    int32_t layerRenders = 0;
    int32_t maskRenders = 0;

private:
    struct LayerCache {
        float position = -1.0f;
        bool mirrored = false;
    };

    // A control's value as a position in [0, 1], through its taper.
    static float positionOf(const gui::ValueControl& control, int32_t v);
    // This knob's value at a position.
    int32_t valueAt(float position) const;
    // The arc's origin: the peer's position (its default while this knob is
    // disabled and shows defaults); `arc` false when no arc is drawn.
    float origin(bool& arc) const;
    void buildMirrors();
    void invalidateCaches();
    // Layer 7 to 10: the source turned to the position.
    void renderLayer(int32_t layer, const gui::Bitmap* source, float position, bool mirrored);
    // Mask 0 or 1: the pie between two positions.
    void renderMask(int32_t mask, float from, float to);

    std::array<gui::Bitmap*, ImageCount> images{};
    ILevelSource* dynamicGainSource = nullptr; // not owned
    float dynamicGainDb = 0.0f;
    gui::ValueControl* peer = nullptr; // not owned
    GenericPluginInterfaceBase* owner; // not owned
    int32_t fade = 0;
    std::array<std::pair<float, float>, 2> masks{};
    std::array<LayerCache, 4> layers{};
    // The origin the last paint used; a tick repaints when it moved.
    float paintedOrigin = -1.0f;
    bool registered = false;
};
