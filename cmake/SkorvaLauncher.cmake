# The launcher kit and skorva_add_launcher().
#
# The kit (<build>/kit) is what `skorva-pack build` links a product with: the launcher library and
# libzstd, the product header, the link options, the toolchain's names, the resource templates and
# the default icon set.
#
# skorva_add_launcher(<target> ROOT <dir> CHILD <name> COMPANY <text> PRODUCT <text>
#                     VERSION <a.b.c.d> [FILE_VERSION <v>] [PRODUCT_VERSION <v>]
#                     [DESCRIPTION <text>] [TEMPLATE <template>] [LEVEL <n>]
#                     [OUTPUT_NAME <name>] [ICONS <png>...] [DEPENDS <files or targets>...])
# builds <OUTPUT_NAME or target>.exe in the current binary directory with `skorva-pack build`.
if(NOT SKORVA_PACK)
  message(FATAL_ERROR "SKORVA_PACK must name the host-built skorva-pack (build the host preset first)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SKORVA_KIT_DIR ${CMAKE_BINARY_DIR}/kit)
set(kit_stamp ${SKORVA_KIT_DIR}/kit.stamp)
set(kit_link_options "")
foreach(option IN LISTS SKORVA_LAUNCHER_LINK_OPTIONS)
  string(REGEX REPLACE "^SHELL:" "" option "${option}")
  separate_arguments(words UNIX_COMMAND "${option}")
  list(APPEND kit_link_options ${words})
endforeach()
list(JOIN kit_link_options "\n" kit_link_options)
file(GENERATE OUTPUT ${SKORVA_KIT_DIR}/link-options.txt CONTENT "${kit_link_options}\n")
file(GENERATE OUTPUT ${SKORVA_KIT_DIR}/toolchain.txt
  CONTENT "${CMAKE_CXX_COMPILER}\n${CMAKE_RC_COMPILER}\n")
set(default_icons icon-16.png icon-24.png icon-32.png icon-48.png icon-64.png icon-128.png icon-256.png)
list(JOIN default_icons "\n" default_icon_list)
file(GENERATE OUTPUT ${SKORVA_KIT_DIR}/icons/default.list CONTENT "${default_icon_list}\n")
add_custom_command(OUTPUT ${kit_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKORVA_KIT_DIR}/lib ${SKORVA_KIT_DIR}/include/launcher
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:skorva_launcher> ${SKORVA_KIT_DIR}/lib/libskorva_launcher.a
  COMMAND ${CMAKE_COMMAND} -E copy ${mingw_zstd}/lib/libzstd.a ${SKORVA_KIT_DIR}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/launcher/product.h ${SKORVA_KIT_DIR}/include/launcher/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/build/manifest.xml.in
          ${CMAKE_SOURCE_DIR}/build/resources.rc.in ${SKORVA_KIT_DIR}/
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/draw-icons
          ${CMAKE_SOURCE_DIR}/build/icons/default.drawing ${SKORVA_KIT_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E touch ${kit_stamp}
  DEPENDS skorva_launcher ${CMAKE_SOURCE_DIR}/launcher/product.h
          ${CMAKE_SOURCE_DIR}/build/manifest.xml.in ${CMAKE_SOURCE_DIR}/build/resources.rc.in
          ${CMAKE_SOURCE_DIR}/build/icons/default.drawing ${CMAKE_SOURCE_DIR}/scripts/draw-icons
  COMMENT "Assembling the launcher kit" VERBATIM)
add_custom_target(launcher_kit ALL DEPENDS ${kit_stamp})

function(skorva_add_launcher target)
  cmake_parse_arguments(arg ""
    "ROOT;CHILD;TEMPLATE;COMPANY;PRODUCT;VERSION;FILE_VERSION;PRODUCT_VERSION;DESCRIPTION;LEVEL;OUTPUT_NAME"
    "ICONS;DEPENDS" ${ARGN})
  foreach(required ROOT CHILD COMPANY PRODUCT VERSION)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "skorva_add_launcher(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${target})
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_OUTPUT_NAME}.exe)
  set(command ${SKORVA_PACK} build --root ${arg_ROOT} --child ${arg_CHILD} -o ${output}
    --company ${arg_COMPANY} --product ${arg_PRODUCT} --version ${arg_VERSION} --kit ${SKORVA_KIT_DIR})
  foreach(option FILE_VERSION PRODUCT_VERSION DESCRIPTION TEMPLATE LEVEL)
    if(DEFINED arg_${option})
      string(TOLOWER ${option} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND command --${flag} ${arg_${option}})
    endif()
  endforeach()
  foreach(icon IN LISTS arg_ICONS)
    list(APPEND command --icon ${icon})
  endforeach()
  add_custom_command(OUTPUT ${output} COMMAND ${command}
    DEPENDS ${kit_stamp} launcher_kit ${SKORVA_PACK} ${arg_ICONS} ${arg_DEPENDS}
    COMMENT "Building the launcher ${arg_OUTPUT_NAME}.exe" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES SKORVA_LAUNCHER ${output})
endfunction()
