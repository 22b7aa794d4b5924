// The frequency display behind the EQ bands: analyzer curves ticked on the
// animator's frames, an analyzer dB range, a frequency scale with labels along
// the bottom edge, a read-out of the frequency under the pointer, grid lines
// that fade toward the edges, and zoom and pan of the frequency range by
// dragging or wheeling on the scale strip.
//
// Threading: interface thread only, under the root lock. The curves' spectrum
// sources are written by the plug-in side; every visible source is locked
// before the first curve ticks and unlocked after the last, so a shared
// analyzer runs once per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/interval_timer.h"
#include "base/property.h"
#include "eq-display/display/frequency_display.h"
#include "gui/animation.h"
#include "gui/geometry.h"

class GenericPlugin;
class GenericPluginInterfaceBase;
class SpectrumSource;

namespace gui {
class Bitmap;
class FadeOverlay;
class Text;
class Timer;
} // namespace gui

// What the display needs of an analyzer curve (SpectrumPlotter): whether it
// is shown, the source to lock around its tick, the tick and the drawing.
class DisplayedSpectrum {
public:
    virtual bool isShown() const = 0;
    // Null when the curve reads no source of its own.
    virtual SpectrumSource* tickedSource() const = 0;
    // True when something visible changed.
    virtual bool tick(int32_t elapsedMs) = 0;
    virtual void draw(gui::Canvas* canvas, int32_t alpha) = 0;

protected:
    ~DisplayedSpectrum() = default;
};

class FrequencySpectrumDisplay : public FrequencyDisplay, public gui::AnimatedObject {
public:
    enum DragMode : int32_t { DragNone = 0, DragPan = 1, DragZoom = 2 };

    struct ScaleLabel {
        float frequency; // log2 Hz
        float textWidth;
    };

    explicit FrequencySpectrumDisplay(GenericPluginInterfaceBase* pluginInterface);
    // What the interface hands over: its window, its animator and the plug-in
    // whose sample rate the curves follow (may be null: 44.1 kHz).
    FrequencySpectrumDisplay(gui::UserInterface* ui, gui::Animator* animator, GenericPlugin* plugin);
    ~FrequencySpectrumDisplay() override;

    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    bool wheelStep(gui::Point p, int32_t flags, float value, int32_t axis) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;
    void drawGridLine(gui::Canvas* canvas, int32_t hz) override;

    // Not on the frequency scale strip.
    virtual bool inGraphArea(gui::Point p);
    virtual void drawFrequencyScale(gui::Canvas* canvas, int32_t alpha);
    // Every visible curve, in order.
    virtual void drawSpectra(gui::Canvas* canvas, int32_t alpha);
    // Alpha of a vertical grid line at column x.
    virtual int32_t edgeFadeAlpha(int32_t hz, float x);
    // True while any curve is visible.
    virtual bool spectraRunning();
    // True when any visible curve changed.
    virtual bool tickPlotters(int32_t elapsedMs);

    // gui::AnimatedObject: the per-frame step while a curve is visible.
    void tick() override;

    bool hitFrequencyScale(gui::Point p);
    void beginScaleDrag(gui::Point p, int32_t mode);
    // `anchor` (log2 Hz) stays at `fraction` of a view `span` octaves wide.
    void setVisibleRange(float anchor, float fraction, float span);
    // The first label within 20 px of f's column replaces f.
    float snapToLabel(float f);
    void drawZoomEdges(gui::Canvas* canvas);
    void updateMouseFrequency(gui::Point p);
    // Registers for frames exactly while a curve is visible.
    void updateAnimationRegistration();
    // Rows of `count` analyzer levels into values[2 .. count + 1]; the two
    // entries before repeat the first row, the two after are trunc(height).
    // True when any row lies above trunc(height).
    bool levelsToRows(const float* levels, int32_t count, float* values);
    void renderGridLineBitmap(gui::Bitmap* bitmap, bool vertical);

    // height - 2 margin - analyzerBottomInset - scaleHeight - topInset - 1.
    float analyzerPlotHeight() const;
    // The row of analyzer level `level` (dB) and the level at `row`.
    float analyzerRow(float level) const;
    float analyzerLevelAt(float row) const;
    // The plug-in's current sample rate in Hz.
    float pluginSampleRate() const;

    const std::vector<ScaleLabel>& labels() const { return labelList; }
    int32_t readoutAlpha() const { return readoutOpacity; }
    // The column the mouse-frequency read-out follows.
    float mouseReadoutX() const { return mouseColumn; }
    int32_t scaleOpacityValue() const { return scaleOpacity; }
    bool isRegisteredForFrames() const { return registeredForFrames; }
    int32_t dragMode() const { return drag.mode; }
    gui::Bitmap* labelStripBitmap() const { return labelStrip; }
    gui::Bitmap* readoutBitmapValue() const { return readoutBitmap; }
    gui::Bitmap* verticalGridLineBitmap() const { return verticalGridLine; }
    gui::Bitmap* horizontalGridLineBitmap() const { return horizontalGridLine; }
    gui::FadeOverlay* fadeOverlay() const { return overlay; }
    std::string readoutText();
    // The backdrop's pixels changed: the images cut from it are made again.
    void backdropChanged();

    Property<float> scaleHeight;
    Property<bool> zoomEnabled;
    Property<float> edgeFadeWidth;
    Property<int32_t> edgeFadeOpacity;
    Property<float> fadeRightInset;
    Property<float> scaleBottomOffset;
    Property<gui::Color> scaleLabelColor;
    Property<float> scaleBackdropOverlap;
    Property<int32_t> scaleIdleOpacity;
    Property<float> maxLabelFrequency;
    Property<float> analyzerTop;
    Property<float> analyzerBottom;
    Property<gui::Color> mouseFrequencyColor; // silent
    Property<bool> showMouseFrequency;        // silent
    Property<float> analyzerBottomInset;
    Property<float> topInset;

    // The picture behind the display (not owned) and where the display lies in it.
    gui::Bitmap* backdrop = nullptr;
    gui::Point backdropOffset;
    // Drawn in order; not owned. Owners call updateAnimationRegistration after adding one.
    std::vector<DisplayedSpectrum*> plotters;

protected:
    // Sizes and clears a cache bitmap, its canvas ready to draw over all of it.
    static gui::Canvas* prepareBitmap(gui::Bitmap* b, float w, float h);
    // The label strip's height: a text line plus the renderer's correction.
    float labelLineHeight();
    void renderFrequencyScale();
    void drawScaleBackdrop(gui::Canvas* canvas);
    void renderZoomEdges();
    void renderGridLines();
    // Labels and read-out are rendered again at the next paint.
    void invalidateScaleCache();
    void setScaleHovered(bool hovered);
    void hideReadout();
    void fadeReadout(int32_t target);

    gui::Text* text = nullptr;
    GenericPlugin* plugin = nullptr;

private:
    struct DragState {
        int32_t mode = DragNone;
        gui::Point pressPoint;
        gui::Point lastPoint;
        float smoothX = 0.0f;
        float smoothY = 0.0f;
        float spanAtPress = 0.0f;
        float anchor = 0.0f;
        float anchorFraction = 0.0f;
    };

    void readoutTimerTick(void* sender);
    void overlayChanged(void* sender);
    void drawLabelStrip(gui::Canvas* canvas, float y, float from, float to, int32_t alpha);

    IntervalTimer* frameClock = nullptr;
    gui::Bitmap* horizontalGridLine = nullptr;
    gui::Bitmap* verticalGridLine = nullptr;
    gui::Bitmap* scaleBackdrop = nullptr;
    gui::Bitmap* labelStrip = nullptr;
    gui::Bitmap* readoutBitmap = nullptr;
    gui::Bitmap* leftZoomEdge = nullptr;
    gui::Bitmap* rightZoomEdge = nullptr;
    gui::FadeOverlay* overlay = nullptr;
    gui::Timer* readoutTimer = nullptr;
    std::vector<ScaleLabel> labelList;
    int32_t scaleOpacity = 255;
    int32_t readoutOpacity = 0;
    float mouseColumn = -1.0f;
    float readoutAnchor = -1.0e9f;
    bool scaleHovered = false;
    bool readoutShown = false;
    // Sources locked around one tick; kept so that ticking allocates nothing.
    std::vector<SpectrumSource*> lockedSources;
    // The grid lines' edge fade, kept so that an edge-fade animation that
    // renders the lines every frame allocates nothing. A member, not a
    // thread-local: a thread-local with a destructor pins this library for
    // the life of the thread that drew, and the host's UI thread draws the
    // compact displays of other libraries' instances.
    gui::Gradient gridFade;
    DragState drag;
    bool labelsRendered = false;
    bool readoutRendered = false;
    bool zoomEdgesRendered = false;
    bool registeredForFrames = false;
    bool invalidationPending = false;
};
