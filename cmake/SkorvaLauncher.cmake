# The packer as a user gets it, and skorva_add_launcher() (cmake/SkorvaAddLauncher.cmake) over it.
#
# <build>/pack holds skorva-pack (a copy of the host-built tool) and beside it the folder
# skorva-kit: the prebuilt launcher (launcher.exe) and the default icon set. That folder is all
# that `skorva-pack build` needs; it runs no other program.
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
set(SKORVA_PACK_DEPENDS skorva_pack_kit ${SKORVA_PACK_TOOL} ${default_icons}
    $<TARGET_FILE:skorva_prebuilt_launcher>)

include(${CMAKE_CURRENT_LIST_DIR}/SkorvaAddLauncher.cmake)
