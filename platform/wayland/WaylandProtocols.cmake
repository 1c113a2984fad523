# Wayland protocol code, generated from XML with wayland-scanner at build time.
#
# platform/wayland/protocols/ holds the definitions that no Debian package ships (the wlroots
# ones); the standard ones come from the wayland-protocols package. LUMAQUILL_WAYLAND says
# whether the Wayland client library, xkbcommon, the protocols and the scanner were found.

set(LUMAQUILL_WAYLAND OFF)
pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client xkbcommon)
pkg_check_modules(WAYLAND_PROTOCOLS QUIET wayland-protocols)
pkg_get_variable(WAYLAND_SCANNER_FROM_PKGCONFIG wayland-scanner wayland_scanner)
find_program(WAYLAND_SCANNER NAMES wayland-scanner HINTS ${WAYLAND_SCANNER_FROM_PKGCONFIG})
if(WAYLAND_CLIENT_FOUND AND WAYLAND_PROTOCOLS_FOUND AND WAYLAND_SCANNER)
  set(LUMAQUILL_WAYLAND ON)
  enable_language(C)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  message(STATUS "Wayland protocols: generated with ${WAYLAND_SCANNER}")
else()
  message(STATUS "Wayland protocols: skipped (wayland-client, xkbcommon, wayland-protocols or wayland-scanner missing)")
endif()

set(LUMAQUILL_WAYLAND_PROTOCOL_DIR ${CMAKE_CURRENT_LIST_DIR}/protocols)

# lumaquill_wayland_protocols(<target> <xml>...): generates the client header and the glue
# code of each protocol and builds them into <target>, whose sources then include
# "<name>-client-protocol.h". A bare file name is looked up in platform/wayland/protocols,
# a relative path under wayland-protocols' folder (such as unstable/xdg-output/...).
function(lumaquill_wayland_protocols target)
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-wayland-protocols)
  file(MAKE_DIRECTORY ${output_dir})
  foreach(xml ${ARGN})
    if(IS_ABSOLUTE ${xml})
      set(path ${xml})
    elseif(EXISTS ${LUMAQUILL_WAYLAND_PROTOCOL_DIR}/${xml})
      set(path ${LUMAQUILL_WAYLAND_PROTOCOL_DIR}/${xml})
    else()
      set(path ${WAYLAND_PROTOCOLS_DIR}/${xml})
    endif()
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "No Wayland protocol definition ${xml} (looked at ${path})")
    endif()
    get_filename_component(name ${path} NAME_WE)
    set(header ${output_dir}/${name}-client-protocol.h)
    set(code ${output_dir}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
      COMMAND ${WAYLAND_SCANNER} client-header ${path} ${header}
      DEPENDS ${path} VERBATIM)
    add_custom_command(OUTPUT ${code}
      COMMAND ${WAYLAND_SCANNER} private-code ${path} ${code}
      DEPENDS ${path} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
  endforeach()
  target_include_directories(${target} PRIVATE ${output_dir})
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
