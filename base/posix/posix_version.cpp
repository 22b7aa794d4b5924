#include "base/version_info.h"
#include "version_record.h"

// The native build has no version resource: the same texts are compiled in
// from the record generated beside the resource script.
std::string VersionInfo::readVersionString(int index, const std::string& path) {
    static const char* const texts[] = {MT_VERSION_STRING_COMPANY,      MT_VERSION_STRING_DESCRIPTION,
                                        MT_VERSION_STRING_FILE_VERSION, MT_VERSION_STRING_COPYRIGHT,
                                        MT_VERSION_STRING_PRODUCT_NAME, MT_VERSION_STRING_PRODUCT_VERSION,
                                        MT_VERSION_STRING_COMMENTS};
    if (!path.empty() || index < 0 || index >= int(sizeof texts / sizeof texts[0])) return std::string();
    return texts[index];
}
