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

# hoister_add_core(name sources... LIBS deps...): a widget-free piece of hoister_core.
function(hoister_add_core name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC hoister_common Qt6::Core ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY HOISTER_CORE_PARTS ${name})
endfunction()

# hoister_add_gui(name sources... LIBS deps...): a piece of hoister_gui (windows).
function(hoister_add_gui name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC hoister_common hoister_core Qt6::Widgets ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY HOISTER_GUI_PARTS ${name})
endfunction()
