# skorva_add_launcher(<target> ROOT <dir> CHILD <name> COMPANY <text> PRODUCT <text>
#                     VERSION <a.b.c.d> [FILE_VERSION <v>] [PRODUCT_VERSION <v>]
#                     [DESCRIPTION <text>] [COPYRIGHT <text>] [TEMPLATE <template>...] [LEVEL <n>]
#                     [OUTPUT_NAME <name>] [ICONS <ico or png>...] [ARGS <text>...] [WINDOWED]
#                     [UAC_ADMIN] [MANIFEST <file>] [CHILD_SURVIVES_LAUNCHER]
#                     [KEEP_VERSIONS <n>] [KEEP_RUN_TREES] [VERIFY full|stamp]
#                     [NO_PROGRESS_WINDOW] [DEPENDS <files or targets>...])
# builds <OUTPUT_NAME or target>.exe in the current binary directory with `skorva-pack build`.
# TEMPLATE takes one or more templates (--template each, in order: the later ones are the places to
# fall back on); ARGS are the fixed arguments (--arg each, in order); WINDOWED makes a windowed product. ICONS is
# one .ico file, one square PNG larger than 256 pixels, or a PNG per size. UAC_ADMIN asks to run
# elevated (--uac-admin); MANIFEST replaces the generated manifest (--manifest).
# CHILD_SURVIVES_LAUNCHER leaves the child running when the launcher is ended from outside.
# KEEP_VERSIONS and KEEP_RUN_TREES are --keep-versions and --keep-run-trees.
# VERIFY stamp lets later starts trust the recorded attributes of unchanged files (--verify).
# NO_PROGRESS_WINDOW keeps a windowed product from showing its progress window in a long first
# start (--no-progress-window).
#
# Shared by this repository's build (cmake/SkorvaLauncher.cmake) and the released CMake package
# (find_package(Skorva)); the includer sets SKORVA_PACK_TOOL, the skorva-pack to run, and
# SKORVA_PACK_DEPENDS, the tool, its kit and whatever target makes them.
function(skorva_add_launcher target)
  cmake_parse_arguments(arg "WINDOWED;UAC_ADMIN;CHILD_SURVIVES_LAUNCHER;KEEP_RUN_TREES;NO_PROGRESS_WINDOW"
    "ROOT;CHILD;COMPANY;PRODUCT;VERSION;FILE_VERSION;PRODUCT_VERSION;DESCRIPTION;COPYRIGHT;LEVEL;OUTPUT_NAME;MANIFEST;KEEP_VERSIONS;VERIFY"
    "TEMPLATE;ICONS;ARGS;DEPENDS" ${ARGN})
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
  foreach(option FILE_VERSION PRODUCT_VERSION DESCRIPTION COPYRIGHT LEVEL MANIFEST KEEP_VERSIONS VERIFY)
    if(DEFINED arg_${option})
      string(TOLOWER ${option} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND command --${flag} ${arg_${option}})
    endif()
  endforeach()
  foreach(template IN LISTS arg_TEMPLATE)
    list(APPEND command --template ${template})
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
  if(arg_KEEP_RUN_TREES)
    list(APPEND command --keep-run-trees)
  endif()
  if(arg_NO_PROGRESS_WINDOW)
    list(APPEND command --no-progress-window)
  endif()
  # No PATH at all: the build finds no compiler, linker or resource compiler, and needs none.
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E env --unset=PATH ${command}
    DEPENDS ${SKORVA_PACK_DEPENDS} ${arg_ICONS} ${arg_MANIFEST} ${arg_DEPENDS}
    COMMENT "Building the launcher ${arg_OUTPUT_NAME}.exe" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES SKORVA_LAUNCHER ${output})
endfunction()
