// The equalizer's own keys in the two persistent settings groups: per
// instance (editor options) and shared by every instance of the process.
// Each group reads and writes through one serialize routine, base keys first.
#pragma once

#include "engine/tarn_plugin.h"

class TarnPlugin::TarnSettings : public GenericPlugin::Settings {
public:
    explicit TarnSettings(GenericPlugin* plugin) : GenericPlugin::Settings(plugin) {}
    void serialize(SettingSerializer& serializer) override;

    Property<bool> gainQInteraction{this, false};
    Property<bool> pianoRoll{this, false};
    Property<bool> showOutputLevelMeter{this, true};
};

class TarnPlugin::TarnSharedSettings : public GenericPlugin::SharedSettings {
public:
    static constexpr int32_t kMaximumZoomLevel = 7;

    explicit TarnSharedSettings(VersionInfo* info);
    void serialize(SettingSerializer& serializer) override;

    Property<bool> autoEQSketch{this, true};
    Property<bool> autoAdjustDisplayRange{this, true};
    Property<bool> instanceListAutoZoom{this, false};
    Property<TarnPlugin::KeyAction> instanceListKeyAction{this, TarnPlugin::KeyAction(1)};
    LimitedProperty<int32_t> instanceListZoomLevel{this, 2, 0, kMaximumZoomLevel};
    Property<bool> instanceListShowMinimap{this, true};
    Property<bool> showMouseFrequency{this, true};
    Property<bool> useAccessibleColors{this, false};
};
