/*
 * Ties the equalizer's options to named keys in the two settings groups. Each value is handed to
 * the serializer and replaced by what comes back, so one list of keys serves both directions. The
 * key strings are the stored format: renaming one cuts it off from values saved earlier.
 */
#include "engine/tarn_settings.h"

namespace {

void serializeKey(SettingSerializer& s, const char* name, Property<bool>& p) {
    p.assign(s.serializeBool(name, p.get(), p.get()));
}

} // namespace

void TarnPlugin::TarnSettings::serialize(SettingSerializer& s) {
    GenericPlugin::Settings::serialize(s);
    serializeKey(s, "GainQInteraction", gainQInteraction);
    serializeKey(s, "PianoRoll", pianoRoll);
    serializeKey(s, "ShowOutputLevelMeter", showOutputLevelMeter);
}

TarnPlugin::TarnSharedSettings::TarnSharedSettings(VersionInfo* info) : GenericPlugin::SharedSettings(info) {}

void TarnPlugin::TarnSharedSettings::serialize(SettingSerializer& s) {
    GenericPlugin::SharedSettings::serialize(s);
    serializeKey(s, "AutoAdjustDisplayRange", autoAdjustDisplayRange);
    serializeKey(s, "AutoEQSketch", autoEQSketch);
    serializeKey(s, "InstanceListAutoZoom", instanceListAutoZoom);
    // The enum travels as an integer, so the numeric values of KeyAction belong to the stored
    // format and must not be renumbered.
    const int32_t action = static_cast<int32_t>(instanceListKeyAction.get());
    instanceListKeyAction.assign(
        static_cast<TarnPlugin::KeyAction>(s.serializeInt("InstanceListKeyAction", action, action)));
    // The limited property clamps a stored level outside its range.
    const int32_t zoom = instanceListZoomLevel.get();
    instanceListZoomLevel.assign(s.serializeInt("InstanceListZoomLevel", zoom, zoom));
    serializeKey(s, "InstanceListShowMinimap", instanceListShowMinimap);
    serializeKey(s, "ShowMouseFrequency", showMouseFrequency);
    serializeKey(s, "UseAccessibleColors", useAccessibleColors);
}
