// The host's description of the track an instance sits on. Other libraries
// read a context only through ITrackContext, never through the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ITrackContext {
public:
    // Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7; alpha 0 means no colour.
    virtual uint32_t colour() = 0;
    // Positions from the outermost level inwards: entries is null and count 0
    // for an empty path. Returns trackPosition, the index of the track's own
    // entry, or -1 when the host did not say.
    virtual int32_t indexPath(const int32_t*& entries, int32_t& count, int32_t& trackPosition) = 0;
    virtual const char* name() = 0;
    virtual const char* projectName() = 0;

protected:
    ~ITrackContext() = default;
};

// GenericPlugin::TrackContext.
class GenericPluginTrackContext : public ITrackContext {
public:
    GenericPluginTrackContext() = default;
    GenericPluginTrackContext(const GenericPluginTrackContext& other) { assign(other); }
    GenericPluginTrackContext& operator=(const GenericPluginTrackContext& other) {
        assign(other);
        return *this;
    }
    virtual ~GenericPluginTrackContext() = default;

    uint32_t colour() override { return colourValue; }
    int32_t indexPath(const int32_t*& entries, int32_t& count, int32_t& position) override;
    const char* name() override { return nameText.c_str(); }
    const char* projectName() override { return projectNameText.c_str(); }

    // Copies all five members through the other context's operations.
    void assign(ITrackContext& other);
    void assign(const GenericPluginTrackContext& other);

    uint32_t colourValue = 0;
    std::string nameText;
    std::vector<int32_t> path;
    int32_t trackPosition = -1;
    std::string projectNameText;
};
