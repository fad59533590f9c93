# The released Linux skorva-pack: the packer alone, every library linked statically and the
# symbols stripped, so that it needs no shared object at all and runs on any Linux of its
# architecture (glibc or musl). Its libraries are the static ones that scripts/setup builds for
# each architecture into .cache/<architecture>-linux-libs.
find_package(Threads REQUIRED)
find_path(CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
set(SKORVA_RELEASE_LIBS ${CMAKE_SOURCE_DIR}/.cache/${CMAKE_SYSTEM_PROCESSOR}-linux-libs
    CACHE PATH "Static libzstd, libdeflate and zlib for the released skorva-pack")
foreach(library zstd deflate z)
  find_library(static_${library} NAMES lib${library}.a PATHS ${SKORVA_RELEASE_LIBS}/lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endforeach()
set(release_headers ${SKORVA_RELEASE_LIBS}/include)
# Header-only, their own folders only: stb (large icons scaled down) and RapidXML (manifests).
find_path(STB_HEADERS stb_image_resize.h PATHS /usr/include PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
find_path(RAPIDXML_HEADERS rapidxml.hpp PATHS /usr/include PATH_SUFFIXES rapidxml
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

include(${CMAKE_SOURCE_DIR}/packer/sources.cmake)
add_executable(skorva-pack ${skorva_packer_sources} ${CMAKE_SOURCE_DIR}/packer/host/host_posix.cpp
  ${CMAKE_SOURCE_DIR}/packer/cli/main.cpp)
target_include_directories(skorva-pack PRIVATE ${CMAKE_SOURCE_DIR} ${release_headers})
target_include_directories(skorva-pack SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/cli11 ${STB_HEADERS}
                           ${RAPIDXML_HEADERS})
target_compile_definitions(skorva-pack PRIVATE SKORVA_VERSION="${PROJECT_VERSION}")
target_compile_options(skorva-pack PRIVATE -Wall -Wextra)
target_link_libraries(skorva-pack PRIVATE ${static_zstd} ${static_deflate} ${static_z}
                      Threads::Threads)
target_link_options(skorva-pack PRIVATE -static -s)
