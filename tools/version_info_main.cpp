// Shows what the base library reads from this program's version resource.
#include <cstdio>

#include "base/version_info.h"

int main() {
    // The position of each label is the index passed to readVersionString, so the order must
    // follow the library's numbering and the loop bound must equal the number of labels.
    static const char* const names[] = {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                                        "ProductName", "ProductVersion",  "Comments"};
    for (int i = 0; i < 7; ++i) std::printf("%-16s %s\n", names[i], VersionInfo::readVersionString(i, "").c_str());

    VersionInfo info("Tarn");
    std::printf("%-16s %s\n", "Display name", info.displayName.c_str());
    std::printf("%-16s %s\n", "Version", info.toString().c_str());
    std::printf("%-16s %s\n", "Legal notice", info.legalNotice.c_str());
    std::printf("%-16s", "Name variants");
    // Variants are quoted so that spaces inside or around a name show up in the output.
    for (const auto& name : info.pluginNameVariants("")) std::printf(" \"%s\"", name.c_str());
    std::printf("\n");
    return 0;
}
