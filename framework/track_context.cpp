/*
 * Copies track descriptions, through another context's interface or directly between records, and
 * lends out the path without copying it.
 */
#include "framework/track_context.h"

int32_t GenericPluginTrackContext::indexPath(const int32_t*& entries, int32_t& count, int32_t& position) {
    // Points into this record's own vector, so it is valid only until path changes.
    entries = path.empty() ? nullptr : path.data();
    count = static_cast<int32_t>(path.size());
    position = trackPosition;
    return trackPosition;
}

void GenericPluginTrackContext::assign(ITrackContext& other) {
    // On self-assignment, path would be assigned from a range inside itself, which std::vector
    // forbids.
    if (&other == static_cast<ITrackContext*>(this)) return;
    colourValue = other.colour();
    const char* n = other.name();
    nameText = n ? n : "";
    const int32_t* entries = nullptr;
    int32_t count = 0;
    int32_t position = -1;
    other.indexPath(entries, count, position);
    if (entries && count > 0)
        path.assign(entries, entries + count);
    else
        path.clear();
    trackPosition = position;
    // A null text becomes an empty string.
    const char* p = other.projectName();
    projectNameText = p ? p : "";
}

void GenericPluginTrackContext::assign(const GenericPluginTrackContext& other) {
    if (&other == this) return;
    colourValue = other.colourValue;
    nameText = other.nameText;
    path = other.path;
    trackPosition = other.trackPosition;
    projectNameText = other.projectNameText;
}
