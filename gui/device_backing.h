// How many device pixels a logical unit covers. The scale is always one of
// eight steps, chosen from the system's display scale through two override
// tables (window and full screen) that the user can set.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/property.h"

namespace gui {

class IDeviceBacking {
public:
    // floor(x * scale + 0.7) / scale: the logical position of x's device pixel.
    virtual float snap(float x) = 0;

protected:
    ~IDeviceBacking() = default;
};

class DeviceBacking : public PropertyOwner, public IDeviceBacking {
public:
    static constexpr int32_t stepCount = 8;

    class BackingScaleListener {
    public:
        virtual void backingScaleChanged() = 0;

    protected:
        ~BackingScaleListener() = default;
    };

    DeviceBacking();
    DeviceBacking(const DeviceBacking&) = delete;
    DeviceBacking& operator=(const DeviceBacking&) = delete;
    virtual ~DeviceBacking() = default;

    static int32_t quantize(float scale);
    static float stepFactor(int32_t step);
    // Step factor x 100, nearest integer.
    static int32_t stepPercent(int32_t step);
    // The device pixel of a logical coordinate: floor(x * scale + 0.7).
    // Clamped so that absurd coordinates cannot overflow the conversion.
    static int32_t toDevice(float x, float scale) {
        const double v = std::floor(double(x * scale + 0.7f));
        if (!(v > -1073741824.0)) return -1073741824;
        if (v > 1073741824.0) return 1073741824;
        return int32_t(v);
    }

    float snap(float x) override;

    void setSystemScale(float scale);
    int32_t effectiveStep() const;
    void updateScale();

    void addListener(BackingScaleListener* listener);
    void removeListener(BackingScaleListener* listener);

    std::string formatOverrides() const;
    void parseOverrides(const std::string& text);

    void propertyChanged(AbstractProperty* property) override;

    float scale() const { return currentScale; }
    int32_t systemStep() const { return systemStepIndex; }

    Property<bool> fullScreen;
    // Step to use instead of each system step, or -1.
    std::array<int32_t, stepCount> normalOverrides;
    std::array<int32_t, stepCount> fullScreenOverrides;
    // Used in full screen when the full-screen table has no entry; -1 for none.
    // Not part of the override text.
    int32_t fullScreenFallbackStep = -1;

private:
    float currentScale = 1.0f;
    std::vector<BackingScaleListener*> listeners;
    int32_t systemStepIndex = 0;
};

} // namespace gui
