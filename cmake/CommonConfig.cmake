# Compile settings shared by every target of the project.
add_library(hoister_common INTERFACE)
target_compile_features(hoister_common INTERFACE cxx_std_20)
target_compile_options(hoister_common INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_compile_definitions(hoister_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
target_include_directories(hoister_common INTERFACE ${PROJECT_SOURCE_DIR}/src
                                                    ${PROJECT_BINARY_DIR}/generated)
# The version, written once in project(VERSION), as a header for the program and the tests.
configure_file(${CMAKE_CURRENT_LIST_DIR}/hoisterversion.h.in
               ${PROJECT_BINARY_DIR}/generated/hoisterversion.h @ONLY)

if(HOISTER_SANITIZE)
    target_compile_options(hoister_common INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(hoister_common INTERFACE -fsanitize=address,undefined)
endif()
if(HOISTER_TSAN)
    target_compile_options(hoister_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(hoister_common INTERFACE -fsanitize=thread)
endif()

# hoister_subsystem(folder CORE files... WINDOWS files... CORE_LIBS ... WINDOWS_LIBS ...)
# A subsystem folder gives two libraries from the files it lists (sources and headers):
# hoister_<folder>, its widget-free part (a piece of hoister_core, linked without Qt Widgets), and
# hoister_<folder>_gui, its windows (a piece of hoister_gui). The widget-free files are also
# recorded for the test that keeps Qt Widgets headers out of them.
function(hoister_subsystem folder)
    cmake_parse_arguments(ARG "" "" "CORE;WINDOWS;CORE_LIBS;WINDOWS_LIBS" ${ARGN})
    list(TRANSFORM ARG_CORE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(TRANSFORM ARG_WINDOWS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    hoister_widgetfree_files(${ARG_CORE})
    hoister_windows_files(${ARG_WINDOWS})

    set(core hoister_${folder})
    set(core_sources ${ARG_CORE})
    list(FILTER core_sources INCLUDE REGEX "\\.cpp$")
    if(core_sources)
        add_library(${core} STATIC ${ARG_CORE})
        target_link_libraries(${core} PUBLIC hoister_common Qt6::Core ${ARG_CORE_LIBS})
    else()
        add_library(${core} INTERFACE ${ARG_CORE})
        target_link_libraries(${core} INTERFACE hoister_common Qt6::Core ${ARG_CORE_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY HOISTER_CORE_PARTS ${core})

    set(gui hoister_${folder}_gui)
    set(gui_sources ${ARG_WINDOWS})
    list(FILTER gui_sources INCLUDE REGEX "\\.cpp$")
    if(gui_sources)
        add_library(${gui} STATIC ${ARG_WINDOWS})
        target_link_libraries(${gui} PUBLIC hoister_common ${core} Qt6::Widgets ${ARG_WINDOWS_LIBS})
    else()
        add_library(${gui} INTERFACE ${ARG_WINDOWS})
        target_link_libraries(${gui} INTERFACE hoister_common ${core} ${ARG_WINDOWS_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY HOISTER_GUI_PARTS ${gui})
endfunction()

# The files (absolute paths) of a widget-free library, and of a library or program with windows.
# The layout test reads both: the first may not include a Qt Widgets header, and every file below
# src/ must be in one of them.
function(hoister_widgetfree_files)
    set_property(GLOBAL APPEND PROPERTY HOISTER_WIDGETFREE_FILES ${ARGN})
endfunction()

function(hoister_windows_files)
    set_property(GLOBAL APPEND PROPERTY HOISTER_WINDOWS_FILES ${ARGN})
endfunction()
