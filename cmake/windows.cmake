# Windows build: the prebuilt launcher (core + Win32 backend + entry point), the kit that
# skorva-pack builds products from, test programs and the launchers made from them; tests run
# under Wine.
# The libzstd decoder for MinGW that scripts/setup builds; scripts/bench also builds with the
# size-optimised one (SKORVA_MINGW_ZSTD=<source>/.cache/mingw-zstd-small) to compare them.
set(SKORVA_MINGW_ZSTD ${CMAKE_SOURCE_DIR}/.cache/mingw-zstd CACHE PATH "libzstd decoder for MinGW")
set(mingw_zstd ${SKORVA_MINGW_ZSTD})
if(NOT EXISTS ${mingw_zstd}/lib/libzstd.a)
  message(FATAL_ERROR "libzstd for MinGW is missing: run scripts/setup")
endif()
add_library(mingw_zstd STATIC IMPORTED)
set_target_properties(mingw_zstd PROPERTIES
  IMPORTED_LOCATION ${mingw_zstd}/lib/libzstd.a
  INTERFACE_INCLUDE_DIRECTORIES ${mingw_zstd}/include)
find_library(MINGW_ZLIB NAMES libz.a z REQUIRED)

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
target_link_libraries(skorva_prebuilt_launcher PRIVATE mingw_zstd ${MINGW_ZLIB} shell32)
target_link_options(skorva_prebuilt_launcher PRIVATE ${SKORVA_LAUNCHER_LINK_OPTIONS} -s)
set_target_properties(skorva_prebuilt_launcher PROPERTIES
  OUTPUT_NAME launcher RUNTIME_OUTPUT_DIRECTORY ${SKORVA_KIT_DIR})

# Wine for the tests: a private prefix under out/, quiet, and no debugger for a crashing child
# (it would hold the test's output pipes open long after the test has ended).
find_program(WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(WINE_LOADER NAMES wine64 wine REQUIRED)
set(SKORVA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env WINEPREFIX=${SKORVA_WINEPREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=winedbg.exe=d ${WINE_LOADER})

include(cmake/SkorvaLauncher.cmake)
add_subdirectory(demo)
add_subdirectory(tests/windows)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/windows/CMakeLists.txt)
  add_subdirectory(bench/windows)
endif()
