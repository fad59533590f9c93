# Host build: the core over the fake platform, skorva-pack, unit tests and micro-benchmarks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_library(skorva_core STATIC ${core_sources})
target_include_directories(skorva_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(skorva_core PRIVATE ${launcher_flags})
target_link_libraries(skorva_core PUBLIC PkgConfig::ZSTD PkgConfig::DEFLATE)

add_library(skorva_fake STATIC platform/fake/machine.cpp platform/fake/seam.cpp
  platform/fake/threads.cpp)
target_include_directories(skorva_fake PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(skorva_fake PUBLIC Threads::Threads)
target_compile_options(skorva_fake PRIVATE -Wall -Wextra)

if(SKORVA_FUZZ)
  target_compile_options(skorva_core PUBLIC -fsanitize=address,undefined -fsanitize=fuzzer-no-link)
  target_compile_options(skorva_fake PUBLIC -fsanitize=address,undefined -fsanitize=fuzzer-no-link)
  target_link_options(skorva_core PUBLIC -fsanitize=address,undefined)
  add_subdirectory(tests/fuzz)
  return()
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/packer/CMakeLists.txt)
  add_subdirectory(packer)
endif()
add_subdirectory(tests/host)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
