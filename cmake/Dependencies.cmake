# Every library comes from Debian's packages; scripts/packages.txt installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# The desktop's trash (g_file_trash).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Secret Service (credential store).
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Zip archives with deflate (backup and restore).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# zlib comes with libzip-dev; the backup tests build deflated hostile archives byte by byte.
find_package(ZLIB REQUIRED)

add_library(qmrx_deps INTERFACE)
target_link_libraries(qmrx_deps INTERFACE
  Threads::Threads
  OpenSSL::Crypto
  SQLite::SQLite3
  fmt::fmt
  spdlog::spdlog
  nlohmann_json::nlohmann_json
  tomlplusplus::tomlplusplus
  ICU::uc ICU::i18n
  PkgConfig::UUID
  PkgConfig::GIO
  PkgConfig::SECRET
  PkgConfig::LIBZIP
  ZLIB::ZLIB)
# The sanitizers see the TOML parser only when it is compiled into our own code (the one file
# that reads TOML): the shared library's undefined behaviour on a hostile settings file would
# pass the tests unseen. Without its debug checks, as the shared library is built.
if(QMRX_SANITIZE)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/config/settings_toml.cpp PROPERTIES
    COMPILE_OPTIONS "-UTOML_SHARED_LIB;-UTOML_HEADER_ONLY;-DNDEBUG")
endif()
# libcurl's headers only: src/util/curl_on_demand.cpp loads the library at the first request.
target_include_directories(qmrx_deps INTERFACE ${CURL_INCLUDE_DIRS})
target_link_libraries(qmrx_deps INTERFACE ${CMAKE_DL_LIBS})
# spdlog must use the system fmt, not its bundled copy.
target_compile_definitions(qmrx_deps INTERFACE SPDLOG_FMT_EXTERNAL)

# The window: Dear ImGui (cmake/ImGui.cmake) and fontconfig to find the system's CJK face.
include(${CMAKE_CURRENT_LIST_DIR}/ImGui.cmake)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(qmrx_deps INTERFACE imgui PkgConfig::FONTCONFIG)

# The allocator. A sync pass and the local scan make and free a few small blocks per note;
# with tens of thousands of notes glibc's malloc spends a growing share of the pass merging
# freed blocks, while mimalloc's cost per block stays flat. The sanitizers bring their own.
if(NOT QMRX_SANITIZE)
  find_package(mimalloc 2.0 REQUIRED)
  # It replaces malloc only while it stays linked, whether or not anything calls it by name.
  set(CMAKE_LINK_LIBRARY_USING_QMRX_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
  set(CMAKE_LINK_LIBRARY_USING_QMRX_NO_AS_NEEDED_SUPPORTED TRUE)
  target_link_libraries(qmrx_deps INTERFACE "$<LINK_LIBRARY:QMRX_NO_AS_NEEDED,mimalloc>")
  # For its options (src/util/allocator.cpp).
  target_compile_definitions(qmrx_deps INTERFACE QMRX_MIMALLOC)
endif()
