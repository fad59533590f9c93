# find_package(Skorva CONFIG): skorva_add_launcher() over the skorva-pack and skorva-kit of this
# release, three folders up from here (lib/cmake/Skorva). Products are built by running that
# tool; the project needs no compiler of its own for them (project(... LANGUAGES NONE) is enough).
get_filename_component(SKORVA_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(EXISTS "${SKORVA_PREFIX}/skorva-pack.exe")
  set(SKORVA_PACK_TOOL "${SKORVA_PREFIX}/skorva-pack.exe")
else()
  set(SKORVA_PACK_TOOL "${SKORVA_PREFIX}/skorva-pack")
endif()
set(SKORVA_KIT_DIR "${SKORVA_PREFIX}/skorva-kit")
if(NOT EXISTS "${SKORVA_PACK_TOOL}" OR NOT EXISTS "${SKORVA_KIT_DIR}/launcher.exe")
  set(Skorva_FOUND FALSE)
  set(Skorva_NOT_FOUND_MESSAGE
      "skorva-pack or skorva-kit is missing from ${SKORVA_PREFIX}")
  return()
endif()
file(GLOB SKORVA_PACK_DEPENDS "${SKORVA_KIT_DIR}/*")
list(APPEND SKORVA_PACK_DEPENDS "${SKORVA_PACK_TOOL}")
include("${CMAKE_CURRENT_LIST_DIR}/SkorvaAddLauncher.cmake")
