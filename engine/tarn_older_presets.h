// The preset loader of the equalizer: the product's own presets through the
// framework, and presets of the three earlier generations ("MRTr", "MT2p",
// "MT3p") through their own layouts, converted after the values are in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/tarn_plugin.h"
#include "framework/preset_loader.h"

class TarnPresetLoader : public CustomPresetLoader {
public:
    // Each older signature is accepted with exactly one version.
    static constexpr int32_t kFirstGenerationVersion = 2;  // "MRTr"
    static constexpr int32_t kSecondGenerationVersion = 2; // "MT2p"
    static constexpr int32_t kThirdGenerationVersion = 4;  // "MT3p"

    explicit TarnPresetLoader(TarnPlugin* plugin);

    // Builds the value layout of the loaded signature.
    void beginLoad(int32_t version) override;
    // Converts what changed in meaning since the older generation.
    void finishLoad(int32_t version) override;

    // The Q that an "MRTr" cut band of 18 or 36 dB/oct gets for its stored Q.
    static float convertFirstGenerationQ(float q);

    TarnPlugin* tarn; // not owned
    float bandCount = 0.0f;
    float legacyMode = 0.0f;
    float soloBand = 0.0f;
    std::array<float, TarnParameters::kBandCount> bandSlope{};
    std::array<float, TarnParameters::kBandCount> bandState{};
    float ignored = 0.0f;

private:
    void mapThirdGeneration();
    void mapSecondGeneration();
    void mapFirstGeneration();
    void convertBandStates();
    void convertFirstGenerationBands();
    void applyPlacementAndSolo(int32_t band);
};
