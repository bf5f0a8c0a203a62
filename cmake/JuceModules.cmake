# JUCE 8 compiled once as a static library from the module sources.
set(QIREL_JUCE_MODULES_DIR "${PROJECT_SOURCE_DIR}/third_party/juce/modules" CACHE PATH
    "Folder holding the JUCE 8 modules (juce_core, juce_dsp, ...)")

if(NOT EXISTS "${QIREL_JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${QIREL_JUCE_MODULES_DIR}. "
                        "Run scripts/bootstrap.sh or set -DQIREL_JUCE_MODULES_DIR=<your JUCE 8 modules folder>.")
endif()

set(QIREL_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_audio_basics juce_audio_formats juce_audio_processors juce_dsp)

set(juce_sources
    "${QIREL_JUCE_MODULES_DIR}/juce_core/juce_core_CompilationTime.cpp"
    "${QIREL_JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Harfbuzz.cpp"
    "${QIREL_JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Sheenbidi.c")
set(juce_module_flags "")
foreach(module IN LISTS QIREL_JUCE_MODULES)
    list(APPEND juce_sources "${QIREL_JUCE_MODULES_DIR}/${module}/${module}.cpp")
    list(APPEND juce_module_flags "JUCE_MODULE_AVAILABLE_${module}=1")
endforeach()

add_library(juce_modules STATIC ${juce_sources})
target_include_directories(juce_modules SYSTEM PUBLIC "${QIREL_JUCE_MODULES_DIR}")
target_compile_definitions(juce_modules PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    # X extensions, loaded at run time only where the X server and its libraries offer them:
    # shared-memory blits, monitor areas and refresh rates (XRandR, or Xinerama), ARGB cursors.
    # XRender only serves semi-transparent windows, which the plug-in's window is not.
    JUCE_USE_XSHM=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_USE_XRENDER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    ${juce_module_flags})
# JUCE's assertions and leak detector: on Linux JUCE_DEBUG follows _DEBUG only. Every target that
# includes JUCE sees the same definitions, since JUCE classes change layout with them. Assertions are
# routed through juce::Logger, where the tests turn them into failures.
option(QIREL_JUCE_ASSERTIONS "Build JUCE with its assertions and leak detector (JUCE_DEBUG), as the tests do" OFF)
if(QIREL_JUCE_ASSERTIONS)
    target_compile_definitions(juce_modules PUBLIC _DEBUG=1 JUCE_LOG_ASSERTIONS=1)
endif()
target_compile_options(juce_modules PRIVATE -w -ffp-contract=off)
set_target_properties(juce_modules PROPERTIES POSITION_INDEPENDENT_CODE ON)

find_package(PkgConfig REQUIRED)
pkg_check_modules(QIREL_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)
target_include_directories(juce_modules PRIVATE ${QIREL_FONTS_INCLUDE_DIRS})
target_link_libraries(juce_modules PUBLIC PkgConfig::QIREL_FONTS ZLIB::ZLIB PNG::PNG JPEG::JPEG
                      Threads::Threads ${CMAKE_DL_LIBS} rt)
