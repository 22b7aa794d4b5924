// The spectrum display with a gain axis: a symmetric range of +-R dB around
// 0 dB that animates when R changes, horizontal dB grid lines, a strip of
// gain labels at the right and one of analyzer labels, and analyzer grid
// lines below the gain range. R follows a bound Display Range parameter
// through a table and steps up and back down by itself while bands are
// dragged beyond it. Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eq-display/display/analyzer_display.h"
#include "gui/text_editor.h"

class AbstractPluginParameter;

class FrequencyGainDisplay : public FrequencySpectrumDisplay {
public:
    static constexpr float kGainStripWidth = 24.0f;
    static constexpr float kRightAnalyzerStripWidth = 30.0f;
    static constexpr float kLeftAnalyzerStripWidth = 56.0f;
    static constexpr int32_t kRangeAnimationMs = 250;

    explicit FrequencyGainDisplay(GenericPluginInterfaceBase* pluginInterface);
    FrequencyGainDisplay(gui::UserInterface* ui, gui::Animator* animator, GenericPlugin* plugin);
    ~FrequencyGainDisplay() override;

    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // A plug-in parameter changed (-1: all of them).
    virtual void parameterChanged(int32_t parameterIndex);
    virtual void drawScales(gui::Canvas* canvas, int32_t gainAlpha, int32_t analyzerAlpha);
    virtual int32_t gainGridAlpha(float dB, float y);
    // The bound parameter's current value.
    virtual float displayRangeIndex();
    virtual int32_t spectrumGridAlpha(float y);

    // Called while bands are dragged or changed with the largest absolute
    // gain of the selected bands: steps the range up past it, or back down
    // within the same press.
    void autoAdjustDisplayRange(float maxGain);

    // Binds the parameter and table (and optional index map) and shows the
    // table's range for the parameter's value at once.
    void bindDisplayRange(AbstractPluginParameter* parameter, std::vector<float> table,
                          std::vector<int32_t> indexMap = {});

    // trunc((height - 2 margin - gainBottomInset - topInset - scaleHeight - 1) / 2).
    float gainPlotHalfHeight() const;
    // +R at the top of the gain area, 0 dB in its middle, -R at its bottom.
    float gainToY(float dB) const;
    void drawGainGrid(gui::Canvas* canvas);
    // The dB step of the gain grid and labels for the current range.
    int32_t gainGridStep() const;

    gui::Bitmap* gainStripBitmap() const { return gainStrip; }
    gui::Bitmap* analyzerStripBitmap() const { return analyzerStrip; }

    Property<bool> autoRange;                    // silent
    Property<bool> analyzerScaleOnlyWhenRunning; // silent
    Property<float> gainBottomInset;
    Property<gui::Color> gainLabelColor;
    Property<float> displayRange;
    Property<bool> scalesVisible;
    // AlignLeft: analyzer labels left-aligned in a 56 px strip at the left
    // edge; otherwise right-aligned in a 30 px strip at the right.
    Property<gui::Alignment> analyzerScaleAlignment;
    // 0: analyzer labels at the gain lines; N: analyzer lines and labels every N dB.
    Property<int32_t> analyzerLabelStep;

    // The range actually drawn; trails displayRange by its animation.
    float animatedRange = 30.0f;
    AbstractPluginParameter* displayRangeParameter = nullptr; // not owned
    std::vector<float> displayRangeTable;
    std::vector<int32_t> displayRangeIndexMap;
    std::vector<float> rangeStack;
    bool adjustingRange = false;
    float rangeAtPress = 30.0f;

protected:
    void renderScaleLabels(bool force);
    void renderScaleLabel(gui::Bitmap* bitmap, float y, bool rightAligned, const std::string& label);
    // Label strips are rendered again at the next paint.
    void forceScaleLabels() { renderedRange = 0.0f; }

private:
    gui::Bitmap* gainStrip = nullptr;
    gui::Bitmap* analyzerStrip = nullptr;
    // The range the strips were rendered for; 0 renders them again.
    float renderedRange = 0.0f;
};
