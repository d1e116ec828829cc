# The Windows build: cross-compiled with Debian's mingw-w64 through
# cmake/windows-toolchain.cmake, against SDL2 and FreeType built from Debian's
# source packages (scripts/windows-deps.sh caches them and passes their
# prefixes). Only the desktop program and the generation report are built:
# quorvel-lab forks its workers and stays on Linux.

if(NOT WIN32 OR NOT MINGW)
  message(FATAL_ERROR "QUORVEL_WINDOWS needs the mingw-w64 toolchain: -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake")
endif()

set(QUORVEL_WINDOWS_SDL2 "" CACHE PATH "Install prefix of SDL2 built for Windows")
set(QUORVEL_WINDOWS_FREETYPE "" CACHE PATH "Install prefix of FreeType built for Windows")

include(cmake/cross.cmake)
quorvel_prebuilt_library(windows_sdl2 "${QUORVEL_WINDOWS_SDL2}" libSDL2.a include/SDL2 scripts/windows)
quorvel_prebuilt_library(windows_freetype "${QUORVEL_WINDOWS_FREETYPE}" libfreetype.a include/freetype2 scripts/windows)
# What SDL2's static library needs of Windows itself: all of it system DLLs.
set_property(TARGET windows_sdl2 PROPERTY INTERFACE_LINK_LIBRARIES
  m kernel32 user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32 dinput8)
set(PLATFORM_DEPENDENCIES windows_sdl2 windows_freetype)

# M_PI as glibc gives it; printf's C99 formatting (mingw's own, not the old
# msvcrt's), so reports read the same as on Linux.
add_compile_definitions(_USE_MATH_DEFINES __USE_MINGW_ANSI_STDIO=1)

# One exe that needs no DLL beyond Windows' own: the C++ and gcc runtimes and
# winpthread linked in.
add_link_options(-static-libgcc -static-libstdc++ -static -Wl,--gc-sections)
# Unused functions and data left out of the exe.
add_compile_options(-ffunction-sections -fdata-sections)

# The icon: 16 and 24 px drawn pixel by pixel (packaging/windows/*.xpm), the
# larger sizes from the Linux package's picture; with the manifest (per-monitor
# DPI awareness) and the version information it goes into the exe.
find_program(QUORVEL_CONVERT convert REQUIRED)
set(QUORVEL_ICO ${CMAKE_BINARY_DIR}/generated/quorvel.ico)
set(QUORVEL_ICON_ART ${CMAKE_SOURCE_DIR}/packaging/windows/quorvel-16.xpm ${CMAKE_SOURCE_DIR}/packaging/windows/quorvel-24.xpm)
add_custom_command(
  OUTPUT ${QUORVEL_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${QUORVEL_CONVERT} ${QUORVEL_ICON_ART}
          -background none -density 288 ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg
          ( -clone 2 -resize 32x32 ) ( -clone 2 -resize 48x48 ) ( -clone 2 -resize 64x64 )
          ( -clone 2 -resize 256x256 ) -delete 2 -depth 8 ${QUORVEL_ICO}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg ${QUORVEL_ICON_ART}
  VERBATIM)
add_custom_target(windows_icon DEPENDS ${QUORVEL_ICO})

# The version information's numbers and strings, from the project's.
set(QUORVEL_PUBLISHER "the Quorvel developers")
set(QUORVEL_URL "https://quorvel.org/")
set(QUORVEL_VERSION_QUAD "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND QUORVEL_VERSION_QUAD 0)
  else()
    list(APPEND QUORVEL_VERSION_QUAD ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE ";" "," QUORVEL_VERSION_COMMAS "${QUORVEL_VERSION_QUAD}")
string(REPLACE ";" "." QUORVEL_VERSION_QUAD "${QUORVEL_VERSION_QUAD}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)

function(quorvel_windows_program target)
  set(rc ${CMAKE_SOURCE_DIR}/packaging/windows/quorvel.rc)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${QUORVEL_ICO};${CMAKE_SOURCE_DIR}/packaging/windows/quorvel.manifest;${CMAKE_BINARY_DIR}/generated/version.rc")
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES
    ${CMAKE_BINARY_DIR}/generated ${CMAKE_SOURCE_DIR}/packaging/windows)
  add_dependencies(${target} windows_icon)
  # No console window on a double-click; started from a console, the program
  # attaches to it (src/platform/backends/windows/output.cpp).
  target_link_options(${target} PRIVATE -mwindows)
endfunction()

# The start-up and pacing harnesses of bench/, for bench/windows_measure.sh to
# run under Wine beside the Linux build's.
function(quorvel_windows_bench)
  add_executable(program_startup ${CMAKE_SOURCE_DIR}/bench/minimal_window/program_startup.cpp)
  add_executable(program_pacing ${CMAKE_SOURCE_DIR}/bench/pacing/program_pacing.cpp)
  foreach(harness program_startup program_pacing)
    target_link_libraries(${harness} PRIVATE quorvel_app)
    target_include_directories(${harness} PRIVATE ${CMAKE_SOURCE_DIR}/bench/minimal_window)
    add_dependencies(${harness} resources)
  endforeach()
endfunction()
