// Knobs that show their value as a coloured arc: a mask holds the pie slice
// between an origin value and the current value, and the arc knob draws its
// arc image through it, with a turning indicator and a centre image.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/widgets/knob.h"

namespace gui {

class MaskedKnobBase : public Knob {
public:
    // The value spans the mask fills; fractions of the range become whole
    // steps by truncation.
    struct ArcSpans {
        int32_t start = 0;
        int32_t end = 0;
        // The moving end after the cap and gap are taken off.
        int32_t value = 0;
        bool cap = false;
        int32_t capLow = 0;
        int32_t capHigh = 0;
    };

    MaskedKnobBase(UserInterface* ui, Animator* animator, Style* style);
    ~MaskedKnobBase() override;

    ArcSpans arcSpans() const;
    // Rebuilds the mask when the value or the look changed since it was built.
    void updateMask();
    Bitmap* mask() const { return maskBitmap; }

    void setStyle(Style* style) override;
    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    void paint(Canvas* canvas) override;
    void paintInState(Canvas* canvas, int32_t state) override;

    // Width of a separate cap at the arc's moving end, as a range fraction.
    Property<float> capWidth;
    // Between the cap and the arc, as a range fraction.
    Property<float> gap;
    // The smallest arc, as a range fraction.
    Property<float> minArc;
    // Where the arc starts; below the minimum the arc is centred on the default value.
    Property<int32_t> arcOrigin;

private:
    void fillWedge(int32_t from, int32_t to, bool snapMiddle);
    Bitmap* maskBitmap;
    bool maskStale = true;
    int32_t maskValue = 0;
};

class ArcKnob : public MaskedKnobBase {
public:
    // The pointer slots hold the arc image for the normal and hover looks.
    class ArcStyle : public Knob::Style {
    public:
        explicit ArcStyle(UserInterface* ui);
        ~ArcStyle() override;

        Property<float> capWidth;
        Property<float> gap;
        Property<int32_t> centreAlpha;
        Property<float> minArc;
        Property<int32_t> hitThreshold;
        BitmapHolder indicatorHover;
        BitmapHolder indicatorNormal;
    };

    ArcKnob(UserInterface* ui, Animator* animator, Style* style);
    ~ArcKnob() override;

    // An arc knob is always dragged linearly.
    bool rotaryGrabAllowed(int32_t) override { return false; }
    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    void paintInState(Canvas* canvas, int32_t state) override;

    // Controls whose enabled state follows the knob's (not owned).
    void addDependent(Control* control) { dependents.push_back(control); }
    Bitmap* indicatorCache() const { return indicator; }

    Property<PaintState> paintState;
    // Opacity base of the centre image in the normal look.
    Property<int32_t> centreAlpha;
    BitmapHolder centreImage;

private:
    Bitmap* indicator = nullptr;
    bool indicatorStale = true;
    int32_t indicatorValue = 0;
    bool indicatorHovered = false;
    std::vector<Control*> dependents;
};

} // namespace gui
