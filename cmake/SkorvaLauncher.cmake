# The packer as a user gets it, and skorva_add_launcher().
#
# <build>/pack holds skorva-pack (a copy of the host-built tool) and beside it the folder
# skorva-kit: the prebuilt launcher (launcher.exe) and the default icon set. That folder is all
# that `skorva-pack build` needs; it runs no other program.
#
# skorva_add_launcher(<target> ROOT <dir> CHILD <name> COMPANY <text> PRODUCT <text>
#                     VERSION <a.b.c.d> [FILE_VERSION <v>] [PRODUCT_VERSION <v>]
#                     [DESCRIPTION <text>] [COPYRIGHT <text>] [TEMPLATE <template>] [LEVEL <n>]
#                     [OUTPUT_NAME <name>] [ICONS <ico or png>...] [ARGS <text>...] [WINDOWED]
#                     [UAC_ADMIN] [MANIFEST <file>] [CHILD_SURVIVES_LAUNCHER]
#                     [DEPENDS <files or targets>...])
# builds <OUTPUT_NAME or target>.exe in the current binary directory with `skorva-pack build`.
# ARGS are the fixed arguments (--arg each, in order); WINDOWED makes a windowed product. ICONS is
# one .ico file, one square PNG larger than 256 pixels, or a PNG per size. UAC_ADMIN asks to run
# elevated (--uac-admin); MANIFEST replaces the generated manifest (--manifest).
# CHILD_SURVIVES_LAUNCHER leaves the child running when the launcher is ended from outside.
if(NOT SKORVA_PACK)
  message(FATAL_ERROR "SKORVA_PACK must name the host-built skorva-pack (build the host preset first)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SKORVA_PACK_TOOL ${CMAKE_BINARY_DIR}/pack/skorva-pack)
add_custom_command(OUTPUT ${SKORVA_PACK_TOOL}
  COMMAND ${CMAKE_COMMAND} -E copy ${SKORVA_PACK} ${SKORVA_PACK_TOOL}
  DEPENDS ${SKORVA_PACK}
  COMMENT "Placing skorva-pack beside its kit" VERBATIM)
set(default_icons "")
foreach(size 16 24 32 48 64 128 256)
  list(APPEND default_icons ${SKORVA_KIT_DIR}/icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${default_icons}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/draw-icons
          ${CMAKE_SOURCE_DIR}/build/icons/default.drawing ${SKORVA_KIT_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/build/icons/default.drawing ${CMAKE_SOURCE_DIR}/scripts/draw-icons
  COMMENT "Drawing the default icon set" VERBATIM)
add_custom_target(skorva_pack_kit ALL DEPENDS ${SKORVA_PACK_TOOL} ${default_icons})
add_dependencies(skorva_pack_kit skorva_prebuilt_launcher)
set(SKORVA_KIT_FILES ${SKORVA_PACK_TOOL} ${default_icons}
    $<TARGET_FILE:skorva_prebuilt_launcher>)

function(skorva_add_launcher target)
  cmake_parse_arguments(arg "WINDOWED;UAC_ADMIN;CHILD_SURVIVES_LAUNCHER"
    "ROOT;CHILD;TEMPLATE;COMPANY;PRODUCT;VERSION;FILE_VERSION;PRODUCT_VERSION;DESCRIPTION;COPYRIGHT;LEVEL;OUTPUT_NAME;MANIFEST"
    "ICONS;ARGS;DEPENDS" ${ARGN})
  foreach(required ROOT CHILD COMPANY PRODUCT VERSION)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "skorva_add_launcher(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${target})
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_OUTPUT_NAME}.exe)
  set(command ${SKORVA_PACK_TOOL} build --root ${arg_ROOT} --child ${arg_CHILD} -o ${output}
    --company ${arg_COMPANY} --product ${arg_PRODUCT} --version ${arg_VERSION})
  foreach(option FILE_VERSION PRODUCT_VERSION DESCRIPTION COPYRIGHT TEMPLATE LEVEL MANIFEST)
    if(DEFINED arg_${option})
      string(TOLOWER ${option} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND command --${flag} ${arg_${option}})
    endif()
  endforeach()
  foreach(icon IN LISTS arg_ICONS)
    list(APPEND command --icon ${icon})
  endforeach()
  # As --arg=TEXT, so that a text that starts with a dash is never taken for an option.
  foreach(fixed IN LISTS arg_ARGS)
    list(APPEND command --arg=${fixed})
  endforeach()
  if(arg_WINDOWED)
    list(APPEND command --windowed)
  endif()
  if(arg_UAC_ADMIN)
    list(APPEND command --uac-admin)
  endif()
  if(arg_CHILD_SURVIVES_LAUNCHER)
    list(APPEND command --child-survives-launcher)
  endif()
  # No PATH at all: the build finds no compiler, linker or resource compiler, and needs none.
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E env --unset=PATH ${command}
    DEPENDS skorva_pack_kit ${SKORVA_KIT_FILES} ${arg_ICONS} ${arg_MANIFEST} ${arg_DEPENDS}
    COMMENT "Building the launcher ${arg_OUTPUT_NAME}.exe" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES SKORVA_LAUNCHER ${output})
endfunction()
