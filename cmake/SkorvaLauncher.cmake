# skorva_add_launcher(<target> ROOT <dir> CHILD <name> [TEMPLATE <template>] [COMPANY <text>]
#                     [PRODUCT <text>] [VERSION <a.b.c.d>] [DEPENDS <targets or files>...])
#
# Packs every file below ROOT (CHILD first) into a payload at build time and links it, with the
# product's constants, into the launcher executable <target>.exe.
if(NOT SKORVA_PACK)
  message(FATAL_ERROR "SKORVA_PACK must name the host-built skorva-pack (build the host preset first)")
endif()
set(SKORVA_TEMPLATES_DIR ${CMAKE_CURRENT_LIST_DIR}/templates)

function(skorva_escape_wide out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(skorva_add_launcher target)
  cmake_parse_arguments(arg "" "ROOT;CHILD;TEMPLATE;COMPANY;PRODUCT;VERSION;LEVEL" "DEPENDS" ${ARGN})
  if(NOT arg_TEMPLATE)
    set(arg_TEMPLATE "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}")
  endif()
  if(NOT arg_COMPANY)
    set(arg_COMPANY "Skorva Test")
  endif()
  if(NOT arg_PRODUCT)
    set(arg_PRODUCT "${target}")
  endif()
  if(NOT arg_VERSION)
    set(arg_VERSION "1.0.0.0")
  endif()
  if(NOT arg_LEVEL)
    set(arg_LEVEL 3)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.product)
  set(payload ${dir}/payload.bin)
  add_custom_command(OUTPUT ${payload}
    COMMAND ${SKORVA_PACK} payload --root ${arg_ROOT} --child ${arg_CHILD} -o ${payload}
            --level ${arg_LEVEL}
    DEPENDS ${arg_DEPENDS} ${SKORVA_PACK}
    COMMENT "Packing ${arg_ROOT} for ${target}" VERBATIM)
  foreach(field TEMPLATE COMPANY PRODUCT VERSION)
    skorva_escape_wide(SKORVA_${field} "${arg_${field}}")
  endforeach()
  set(SKORVA_PAYLOAD_FILE ${payload})
  configure_file(${SKORVA_TEMPLATES_DIR}/product.cpp.in ${dir}/product.cpp @ONLY)
  configure_file(${SKORVA_TEMPLATES_DIR}/payload.S.in ${dir}/payload.S @ONLY)
  set_source_files_properties(${dir}/payload.S PROPERTIES OBJECT_DEPENDS ${payload})
  add_executable(${target} ${dir}/product.cpp ${dir}/payload.S)
  target_link_libraries(${target} PRIVATE skorva_launcher)
  target_link_options(${target} PRIVATE ${SKORVA_LAUNCHER_LINK_OPTIONS})
endfunction()
