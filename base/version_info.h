// The product's name and version as the library's version resource states
// them, and every name derived from them. One instance per process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The maker's web site and support page: placeholders under a reserved
// domain, used by every place that shows or hands out an address.
inline constexpr char kMakerWebSite[] = "https://www.marrowick.example";
inline constexpr char kMakerSupportPage[] = "https://www.marrowick.example/support";

class VersionInfo {
public:
    struct Version {
        int32_t beta = 0; // 0 for a release
        int32_t major = 1;
        int32_t minor = 0;
        bool pressPreview = false;
        int32_t patch = 0;
    };
    struct BuildDate {
        int month = 0; // 0..11
        int day = 1;
        int year = 0; // years since 1900
    };
    // Names of the version resource's strings, by index.
    enum StringIndex {
        CompanyName,
        FileDescription,
        FileVersion,
        LegalCopyright,
        ProductName,
        ProductVersion,
        Comments
    };

    explicit VersionInfo(const std::string& productName);
    virtual ~VersionInfo() = default;

    // String `index` of the version resource of the file at path, or of the
    // library itself when path is empty; empty when it cannot be read.
    static std::string readVersionString(int index, const std::string& path);
    // "4.13 beta 2" -> 4.1.3 beta 2; false (record unchanged) when there is
    // no major version above 0 or no minor digit.
    static bool parseVersion(const std::string& text, Version& out);

    std::string toString() const;
    std::string majorSuffix() const;
    std::vector<std::string> pluginNameVariants(const std::string& extra) const;

    std::string legalNotice;
    int32_t baseMajor = 1;
    std::string displayName;
    std::string productName;
    Version version;
    BuildDate buildDate;          // the library's compile date
    std::string pluginFormatText; // set by the format's library; may stay empty
};

// documentsFolder + "Marrowick\Presets\" + product name + major suffix + "\".
std::string userPresetFolder(const VersionInfo& info);
