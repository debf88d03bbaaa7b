# Dear ImGui 1.92.2b from Debian's source package (fetched into the build folder, never
# committed), built as its own library without our warning flags, with 32-bit characters,
# FreeType glyph rendering and the GLFW + OpenGL 3 back ends.
set(QMRX_IMGUI_CACHE ${CMAKE_BINARY_DIR}/_imgui)
set(QMRX_IMGUI_DIR ${QMRX_IMGUI_CACHE}/imgui-1.92.2b)

if(NOT EXISTS ${QMRX_IMGUI_DIR}/imgui.h)
  message(STATUS "Fetching the Dear ImGui source into ${QMRX_IMGUI_CACHE}")
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch_imgui.sh ${QMRX_IMGUI_CACHE}
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Fetching the Dear ImGui source failed")
  endif()
endif()

find_package(Freetype REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)

add_library(imgui STATIC
  ${QMRX_IMGUI_DIR}/imgui.cpp
  ${QMRX_IMGUI_DIR}/imgui_draw.cpp
  ${QMRX_IMGUI_DIR}/imgui_tables.cpp
  ${QMRX_IMGUI_DIR}/imgui_widgets.cpp
  ${QMRX_IMGUI_DIR}/imgui_demo.cpp
  ${QMRX_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${QMRX_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${QMRX_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
# SYSTEM: the toolkit's headers do not trip our warnings-as-errors.
target_include_directories(imgui SYSTEM PUBLIC
  ${QMRX_IMGUI_DIR}
  ${QMRX_IMGUI_DIR}/backends
  ${QMRX_IMGUI_DIR}/misc/freetype)
target_compile_definitions(imgui PUBLIC
  IMGUI_USE_WCHAR32
  IMGUI_ENABLE_FREETYPE
  IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
find_package(OpenGL REQUIRED)
target_link_libraries(imgui PUBLIC Freetype::Freetype PkgConfig::GLFW3 OpenGL::GL ${CMAKE_DL_LIBS})
