# Windows build: the prebuilt launcher (core + Win32 backend + entry point), the kit that
# skorva-pack builds products from, test programs and the launchers made from them; tests run
# under Wine.
# The libzstd decoder for MinGW that scripts/setup builds; scripts/bench also builds with the
# size-optimised one (SKORVA_MINGW_ZSTD=<source>/.cache/mingw-zstd-small) and with the whole
# decoder the launcher had before (.cache/mingw-zstd) to compare them.
set(SKORVA_MINGW_ZSTD ${CMAKE_SOURCE_DIR}/.cache/mingw-zstd-decoder CACHE PATH
    "libzstd decoder for MinGW")
set(mingw_zstd ${SKORVA_MINGW_ZSTD})
if(NOT EXISTS ${mingw_zstd}/lib/libzstd.a)
  message(FATAL_ERROR "libzstd for MinGW is missing: run scripts/setup")
endif()
add_library(mingw_zstd STATIC IMPORTED)
set_target_properties(mingw_zstd PROPERTIES
  IMPORTED_LOCATION ${mingw_zstd}/lib/libzstd.a
  INTERFACE_INCLUDE_DIRECTORIES ${mingw_zstd}/include)
set(mingw_deflate ${CMAKE_SOURCE_DIR}/.cache/mingw-deflate)
if(NOT EXISTS ${mingw_deflate}/lib/libdeflate.a)
  message(FATAL_ERROR "libdeflate for MinGW is missing: run scripts/setup")
endif()
add_library(mingw_deflate STATIC IMPORTED)
set_target_properties(mingw_deflate PROPERTIES
  IMPORTED_LOCATION ${mingw_deflate}/lib/libdeflate.a
  INTERFACE_INCLUDE_DIRECTORIES ${mingw_deflate}/include)
find_library(MINGW_ZLIB NAMES libz.a z REQUIRED)  # skorva-pack.exe's CRC, the benchmarks' reference

file(GLOB win32_sources CONFIGURE_DEPENDS platform/win32/*.cpp)

# The image every launcher gets: console subsystem, a stack for the deepest directory walk,
# address-space hardening, and no runtime DLLs beyond msvcrt.
set(SKORVA_LAUNCHER_LINK_OPTIONS
  -municode -static -static-libgcc -static-libstdc++
  -Wl,--subsystem,console "SHELL:-Xlinker --stack=0x968000,0x1000"
  -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
# (PE32+ images are large-address aware by default; the image test checks the flag.)

# The prebuilt launcher, linked once and stripped of symbols and debug information: every product
# is a copy of it with its data and resources added by skorva-pack.
set(SKORVA_KIT_DIR ${CMAKE_BINARY_DIR}/pack/skorva-kit)
add_executable(skorva_prebuilt_launcher ${core_sources} ${win32_sources} launcher/main.cpp)
target_include_directories(skorva_prebuilt_launcher PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(skorva_prebuilt_launcher PRIVATE ${launcher_flags})
target_link_libraries(skorva_prebuilt_launcher PRIVATE mingw_zstd mingw_deflate shell32)
target_link_options(skorva_prebuilt_launcher PRIVATE ${SKORVA_LAUNCHER_LINK_OPTIONS} -s)
# Every product carries these bytes: only what a decode-only launcher reaches is linked. Each
# function and datum in a section of its own, so that the linker drops those never called; no
# unwind tables, since nothing in it unwinds (a failure is returned, not thrown); and msvcrt's own
# printf, so that the runtime's portable printf and its floating-point conversion stay out.
# scripts/bench builds the launcher without it (OFF) to compare decoding speed with the launcher
# before it.
option(SKORVA_LAUNCHER_TRIMMED "Link the prebuilt launcher for size" ON)
if(SKORVA_LAUNCHER_TRIMMED)
  target_compile_options(skorva_prebuilt_launcher PRIVATE -ffunction-sections
                         -fno-asynchronous-unwind-tables -fno-unwind-tables)
  target_compile_definitions(skorva_prebuilt_launcher PRIVATE __USE_MINGW_ANSI_STDIO=0)
  target_link_options(skorva_prebuilt_launcher PRIVATE -Wl,--gc-sections)
endif()
set_target_properties(skorva_prebuilt_launcher PROPERTIES
  OUTPUT_NAME launcher RUNTIME_OUTPUT_DIRECTORY ${SKORVA_KIT_DIR})

# skorva-pack.exe: the same tool for Windows, beside the same kit. It compresses with the whole
# libzstd (worker threads included), so that its frames are the Linux tool's.
set(mingw_zstd_full ${CMAKE_SOURCE_DIR}/.cache/mingw-zstd-full)
if(NOT EXISTS ${mingw_zstd_full}/lib/libzstd.a)
  message(FATAL_ERROR "libzstd (whole) for MinGW is missing: run scripts/setup")
endif()
find_path(CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# Only CLI11's own folder joins the MinGW include path, never the host's whole /usr/include.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
# stb and RapidXML are header-only; their folders hold nothing else.
find_path(STB_HEADERS stb_image_resize.h PATHS /usr/include PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
find_path(RAPIDXML_HEADERS rapidxml.hpp PATHS /usr/include PATH_SUFFIXES rapidxml
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
include(${CMAKE_SOURCE_DIR}/packer/sources.cmake)
# Its Win32 calls are its own file-system host (packer/host/host_win32.cpp), apart from the
# launcher's platform/win32, which never takes them in.
add_executable(skorva_pack_windows ${skorva_packer_sources}
  ${CMAKE_SOURCE_DIR}/packer/cli/main_windows.cpp ${CMAKE_SOURCE_DIR}/packer/host/host_win32.cpp)
target_include_directories(skorva_pack_windows PRIVATE ${CMAKE_SOURCE_DIR} ${mingw_zstd_full}/include)
target_include_directories(skorva_pack_windows SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/cli11 ${STB_HEADERS}
                           ${RAPIDXML_HEADERS})
target_compile_definitions(skorva_pack_windows PRIVATE SKORVA_VERSION="${PROJECT_VERSION}")
target_compile_options(skorva_pack_windows PRIVATE -Wall -Wextra)
target_link_libraries(skorva_pack_windows PRIVATE ${mingw_zstd_full}/lib/libzstd.a mingw_deflate
                      ${MINGW_ZLIB})
target_link_options(skorva_pack_windows PRIVATE -municode -static -static-libgcc -static-libstdc++ -s)
set_target_properties(skorva_pack_windows PROPERTIES
  OUTPUT_NAME skorva-pack RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pack)

# Wine for the tests: a private prefix under out/, quiet, and no debugger for a crashing child
# (it would hold the test's output pipes open long after the test has ended).
find_program(WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(WINE_LOADER NAMES wine64 wine REQUIRED)
set(SKORVA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env WINEPREFIX=${SKORVA_WINEPREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=winedbg.exe=d ${WINE_LOADER})

include(cmake/SkorvaLauncher.cmake)
# What the Windows tests and the benchmarks share: programs started as a Windows parent starts
# them, their arguments quoted, the trees they leave removed.
add_library(skorva_windows_process STATIC harness/windows_process.cpp)
target_include_directories(skorva_windows_process PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(skorva_windows_process PRIVATE -Wall -Wextra)
target_link_libraries(skorva_windows_process PUBLIC shell32)

add_subdirectory(demo)
add_subdirectory(tests/windows)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/windows/CMakeLists.txt)
  add_subdirectory(bench/windows)
endif()

