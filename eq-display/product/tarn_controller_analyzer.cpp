// The analyzer curves of the product's EQ display over the interface's
// spectrum analyzer: three curves in the product's colours and the collision
// strip over the second and third.
#include <algorithm>

#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/product/tarn_controller.h"

// Each curve is held twice: analyzerPlotters owns it, and plotters gets the raw pointer. Both
// lists must change together, or plotters would keep a dangling pointer.
void TarnController::createAnalyzerPlotters(RealTimeFrequencyAnalyzer* analyzer) {
    if (!analyzer || !analyzerPlotters.empty()) return;
    const int32_t count = int32_t(analyzer->measurements.size());
    for (int32_t i = 0; i < kAnalyzerCurveCount; ++i) {
        // With two measurements, curves 0, 1 and 2 read 0, 1 and 1. With none, the curves are
        // still created, over a null source.
        SpectrumSource* source = count > 0 ? analyzer->measurements[std::size_t(std::min(i, count - 1))] : nullptr;
        auto plotter = std::make_unique<SpectrumPlotter>(this, source);
        plotters.push_back(plotter.get());
        updateAnimationRegistration();
        plotter->lineColor.assign(kAnalyzerLineColours[i]);
        plotter->fillColor.assign(kAnalyzerFillColours[i]);
        analyzerPlotters.push_back(std::move(plotter));
    }
    // Indexes 1 and 2 exist only because the loop above has already moved its three curves in.
    auto collision =
        std::make_unique<CollisionSpectrumPlotter>(this, analyzerPlotters[1].get(), analyzerPlotters[2].get());
    collision->visible.assign(true);
    collision->fillColor.assign(gui::Color());
    collisionPlotter = collision.get();
    plotters.push_back(collision.get());
    analyzerPlotters.push_back(std::move(collision));
    updateAnimationRegistration();
}

void TarnController::setAnalyzerSpeedAndTilt(float fallTime, float tilt) {
    // Stops before the collision strip at index 3. Called before the curves exist, it does nothing
    // and the values are not kept for later.
    for (int32_t i = 0; i < kAnalyzerCurveCount && i < int32_t(analyzerPlotters.size()); ++i) {
        SpectrumPresenter& presenter = analyzerPlotters[std::size_t(i)]->presenter;
        presenter.fallTime.assign(fallTime);
        presenter.tilt.assign(tilt);
    }
}
