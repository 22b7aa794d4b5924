// The summed response of the bands that share a stereo placement, speaker set
// and channel group: the line and fill that show what the equalizer does to
// one kind of signal. A phase view sums the phases of the All Pass bands and
// spreads them over the whole gain axis.
//
// The controller creates, orders, recolours and deletes these curves; they
// are painted only under the root lock (also from an OpenGL render thread),
// so the graph buffer is never touched from anywhere else.
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/curve.h"

namespace gui {
class Bitmap;
class Canvas;
} // namespace gui

// The rows of the EQ Match target: the difference curve (reference minus
// input, as the owner computes it) spread over width + 4 columns, plus the
// response of every active band on the main curve of channel 0 that was
// not switched on while matching, as y.
void updateMatchCurveRows(EQController::MatchCurve& match);

class EQController::ResultCurve : public PropertyOwner {
public:
    static constexpr int32_t kGraphMargin = 2;
    static constexpr int32_t kEmphasisOffAlpha = 110;
    static constexpr int32_t kSideFillAlpha = 30;

    // Colours come from the owner's colour table (channel, placement).
    ResultCurve(EQController* owner, int32_t placement, int32_t speakerSet, int32_t channel);

    // Virtual operations in slot order.
    void propertyChanged(AbstractProperty* property) override;
    virtual ~ResultCurve();
    virtual float gainToY(float db);
    // The sum of the contributing bands' buffers; false when none contributes.
    virtual bool sumBands(AlignedBuffer<float>& buffer);
    virtual void draw(gui::Canvas* canvas);
    virtual float lineWidth();
    virtual int32_t fillAlpha();
    // dB to rows, in place.
    virtual void toY(float* values, int32_t count);

    // Brings the graph up to date unless nothing it depends on changed.
    void update();
    void drawNewBandPreview(gui::Canvas* canvas);
    // The key by which curves of one channel are layered, smaller first.
    int32_t layerOrder() const;
    static bool drawOrderLess(const ResultCurve* a, const ResultCurve* b);
    // The row of the graph at a display column.
    float yAt(float x) const;

    // What dims a curve when it is drawn.
    struct DrawState {
        // The owner's opacity for this curve (resultCurveAlpha): the curve's
        // animated visibility, with whatever the owner multiplies in. Applied
        // once: the owner's figure already holds the visibility.
        int32_t visibility = 255;
        bool fillDimmed = true;
        // The owner's result-fill alpha (fillAlpha).
        int32_t resultFillAlpha = 255;
        // 255 while a band is soloed.
        int32_t soloDim = 0;
        // The EQ Match fade in analyze mode, else the grab overlay level.
        int32_t overlayLevel = 0;
    };
    // Line and fill alphas (0..255) after every dimming of the draw.
    static void dimAlphas(const DrawState& state, uint32_t& line, uint32_t& fill);
    // A summed phase (radians), wrapped into -pi..pi, as a gain spanning -range..+range.
    static float phaseToDecibels(float phase, float range);
    static int32_t layerOrderFor(int32_t placement, int32_t speakerSet, int32_t channelLayout);
    // The fill alpha factor of a curve: the owner's main fill alpha for the
    // Stereo curves of speaker set 0 or 1, else kSideFillAlpha.
    static int32_t fillAlphaFactor(EQController* owner, int32_t placement, int32_t speakerSet);

    Property<gui::Color> colour;
    Property<gui::Color> fillColour;
    // The fill alpha follows the owner's result-fill alpha.
    Property<bool> fillDimmed;
    Property<bool> pickable;
    Property<EQController::ResultCurveView> view;

    EQController* owner;
    const int32_t placement;
    const int32_t speakerSet;
    const int32_t channel;
    // Position in the owner's list; -1 until the owner sets it.
    int32_t index = -1;

    // Rows over width + 4 columns (entry i is column i - 2).
    gui::Graph graph;
    bool valid = false;
    // The display range the rows were computed for.
    float computedRange = 0.0f;

    // Animated by the owner: the opacity towards targetAlpha (the opacity the
    // curve is asked to show at; animatedTarget is the one last animated to),
    // and the drawn width towards the last lineWidth (currentLineWidth).
    int32_t visibilityAlpha = 255;
    int32_t targetAlpha = 255;
    int32_t animatedTarget = 255;
    float currentLineWidth = 2.0f;
    float animatedLineWidth = 2.0f;
    // 110 .. 255, on while no other curve is hovered.
    int32_t emphasisAlpha = 255;
    gui::AnimatedBool<int32_t, int32_t> emphasis;
    // Used by the owner's ordering and hit tests.
    bool shown = true;

    // The owner's preview image tinted to `colour` (owned).
    gui::Bitmap* previewImage = nullptr;
    bool previewTinted = false;
};
