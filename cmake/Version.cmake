# Generates, from the version set in the top-level CMakeLists.txt, both the
# Windows version resource script and the record compiled into the native
# build (which has no version resource).
set(MT_PRODUCT_VERSION_TEXT "${MT_VERSION_MAJOR}.${MT_VERSION_MINOR}${MT_VERSION_PATCH}")
set(MT_FILE_VERSION_TEXT "${MT_VERSION_MAJOR}.${MT_VERSION_MINOR}.${MT_VERSION_PATCH}.0")
set(MT_FILE_DESCRIPTION "Marrowick ${MT_PRODUCT_NAME} ${MT_VERSION_MAJOR} equalizer")
set(MT_RESOURCE_PRODUCT_NAME "Marrowick ${MT_PRODUCT_NAME} ${MT_VERSION_MAJOR}")
set(MT_COMMENTS "24-band parametric equalizer")
set(MT_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/version_record.h.in" "${MT_GENERATED_DIR}/version_record.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.rc.in" "${MT_GENERATED_DIR}/version.rc" @ONLY)
