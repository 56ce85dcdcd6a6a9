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
    QT_NO_KEYWORDS)
target_include_directories(hoister_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(HOISTER_SANITIZE)
    target_compile_options(hoister_common INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(hoister_common INTERFACE -fsanitize=address,undefined)
endif()

# hoister_subsystem(folder CORE_LIBS ... GUI_LIBS ...)
# A subsystem folder gives two libraries: hoister_<folder>, its widget-free part (a piece of
# hoister_core, linked without Qt Widgets so that a widget header there does not compile), and
# hoister_<folder>_gui, its windows (a piece of hoister_gui). Files named frm*.cpp or gui*.cpp
# are windows; every other .cpp file of the folder is widget-free.
function(hoister_subsystem folder)
    cmake_parse_arguments(ARG "" "" "CORE_LIBS;GUI_LIBS" ${ARGN})
    file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(core_sources)
    set(gui_sources)
    foreach(src IN LISTS all_sources)
        get_filename_component(base ${src} NAME)
        if(base MATCHES "^(frm|gui)")
            list(APPEND gui_sources ${src})
        else()
            list(APPEND core_sources ${src})
        endif()
    endforeach()

    set(core hoister_${folder})
    if(core_sources)
        add_library(${core} STATIC ${core_sources})
        target_link_libraries(${core} PUBLIC hoister_common Qt6::Core ${ARG_CORE_LIBS})
        target_compile_definitions(${core} PRIVATE HOISTER_CORE)
    else()
        add_library(${core} INTERFACE)
        target_link_libraries(${core} INTERFACE hoister_common Qt6::Core ${ARG_CORE_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY HOISTER_CORE_PARTS ${core})

    set(gui hoister_${folder}_gui)
    if(gui_sources)
        add_library(${gui} STATIC ${gui_sources})
        target_link_libraries(${gui} PUBLIC hoister_common ${core} Qt6::Widgets ${ARG_GUI_LIBS})
    else()
        add_library(${gui} INTERFACE)
        target_link_libraries(${gui} INTERFACE hoister_common ${core} ${ARG_GUI_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY HOISTER_GUI_PARTS ${gui})
endfunction()
