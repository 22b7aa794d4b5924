/*
 * Picks the display scale from eight fixed steps and tells listeners when the resulting factor
 * changes. A new system scale, a change of fullScreen and each parsed override entry lead to
 * updateScale, which gets the step from effectiveStep and compares its factor with the stored one.
 * snap works on that stored factor, so its results hold only until the next change.
 */
#include "gui/device_backing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gui {

namespace {
constexpr float kStepFactors[DeviceBacking::stepCount] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 3.0f};

// Reads a leading decimal integer as "%d" would: optional blanks and sign.
bool readInt(const std::string& text, int32_t& out) { return std::sscanf(text.c_str(), "%d", &out) == 1; }
} // namespace

DeviceBacking::DeviceBacking() : fullScreen(this, false) {
    // -1 marks a slot without an override; 0 would not do, as it is the valid step for 100
    // percent.
    normalOverrides.fill(-1);
    fullScreenOverrides.fill(-1);
}

// Each step factor lies above its own threshold and below the next, so it maps back to its own
// index: 1.75 passes 1.6 but not 1.8 and gives 3. NaN fails every test and gives 0.
int32_t DeviceBacking::quantize(float x) {
    if (x > 2.6f) return 7;
    if (x > 2.4f) return 6;
    if (x > 2.2f) return 5;
    if (x > 1.8f) return 4;
    if (x > 1.6f) return 3;
    if (x > 1.4f) return 2;
    if (x > 1.2f) return 1;
    return 0;
}

float DeviceBacking::stepFactor(int32_t step) { return kStepFactors[std::clamp(step, 0, stepCount - 1)]; }

int32_t DeviceBacking::stepPercent(int32_t step) { return int32_t(std::lround(double(stepFactor(step)) * 100.0)); }

float DeviceBacking::snap(float x) { return std::floor(x * currentScale + 0.7f) / currentScale; }

void DeviceBacking::setSystemScale(float scale) {
    const int32_t step = quantize(scale);
    if (step == systemStepIndex) return;
    systemStepIndex = step;
    currentScale = 0.0f; // the next update always reports
    updateScale();
}

// The table entry wins over the fallback, and the fallback over the system's own step. Window
// overrides have no effect in full screen.
int32_t DeviceBacking::effectiveStep() const {
    const auto& table = fullScreen.value ? fullScreenOverrides : normalOverrides;
    const int32_t entry = table[std::size_t(systemStepIndex)];
    if (entry != -1) return entry;
    if (fullScreen.value && fullScreenFallbackStep != -1) return fullScreenFallbackStep;
    return systemStepIndex;
}

void DeviceBacking::updateScale() {
    const float factor = stepFactor(effectiveStep());
    // Factors of different steps are at least 0.25 apart, so this stops only an unchanged factor.
    if (!(std::fabs(factor - currentScale) > 1.0f / 8388608.0f)) return;
    // Stored before the callbacks, so that scale() and snap() already answer with the new factor
    // inside them.
    currentScale = factor;
    // Last registered first; a copy, because a listener may unregister itself.
    const std::vector<BackingScaleListener*> snapshot = listeners;
    // A listener added during this loop waits for the next change; one removed during it is still
    // called and must live until the loop ends.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) (*it)->backingScaleChanged();
}

void DeviceBacking::addListener(BackingScaleListener* listener) { listeners.push_back(listener); }

void DeviceBacking::removeListener(BackingScaleListener* listener) {
    // Takes out every registration of the listener, even if it was added twice.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void DeviceBacking::propertyChanged(AbstractProperty* property) {
    if (property == &fullScreen) updateScale();
}

// normalOverrides[2] = 0 and fullScreenOverrides[4] = 2 give "150:100,F200:150".
std::string DeviceBacking::formatOverrides() const {
    std::string text;
    auto appendTable = [&](const std::array<int32_t, stepCount>& table, const char* prefix) {
        for (int32_t j = 0; j < stepCount; ++j) {
            if (table[std::size_t(j)] == -1) continue;
            if (!text.empty()) text += ',';
            text += prefix;
            text += std::to_string(stepPercent(j));
            text += ':';
            text += std::to_string(stepPercent(table[std::size_t(j)]));
        }
    };
    appendTable(normalOverrides, "");
    appendTable(fullScreenOverrides, "F");
    return text;
}

// Reads the text of formatOverrides. Parsing stops at the first malformed entry and keeps those
// before it.
void DeviceBacking::parseOverrides(const std::string& text) {
    normalOverrides.fill(-1);
    fullScreenOverrides.fill(-1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t colon = text.find(':', pos);
        if (colon == std::string::npos) return;
        std::string item = text.substr(pos, colon - pos);
        auto* table = &normalOverrides;
        if (!item.empty() && item[0] == 'F') {
            item.erase(0, 1);
            table = &fullScreenOverrides;
        }
        int32_t systemPercent = 0, chosenPercent = 0;
        if (!readInt(item, systemPercent)) return;
        const std::size_t comma = text.find(',', colon + 1);
        const std::string value =
            text.substr(colon + 1, comma == std::string::npos ? std::string::npos : comma - colon - 1);
        if (!readInt(value, chosenPercent)) return;
        (*table)[std::size_t(quantize(float(systemPercent) * 0.01f))] = quantize(float(chosenPercent) * 0.01f);
        updateScale();
        if (comma == std::string::npos) return;
        // After a trailing comma pos equals the text's size, which ends the loop.
        pos = comma + 1;
    }
}

} // namespace gui
