# Platform layer: raylib/raygui-shaped calls on SDL2 and FreeType.

set(QUORVEL_FONT_DIR /usr/share/fonts/truetype/dejavu)
# The fonts' files; the web build brings smaller copies of its own.
if(NOT QUORVEL_FALLBACK_FONT_FILE)
  set(QUORVEL_FALLBACK_FONT_FILE ${QUORVEL_FONT_DIR}/DejaVuSansMono.ttf)
endif()
if(NOT QUORVEL_PROGRAM_FONT_FILE)
  set(QUORVEL_PROGRAM_FONT_FILE ${QUORVEL_FONT_DIR}/DejaVuSansMono-Bold.ttf)
endif()
# Every build's fonts are these or copies cut down from them.
foreach(font ${QUORVEL_FONT_DIR}/DejaVuSansMono.ttf ${QUORVEL_FONT_DIR}/DejaVuSansMono-Bold.ttf)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} not found: install fonts-dejavu-core (scripts/deps.sh lists what the build needs)")
  endif()
endforeach()

# Tiny build-time tool: turns a file into a C++ byte array.
# (The web and Windows builds bring their own, built for the host.)
if(NOT QUORVEL_WEB AND NOT QUORVEL_WINDOWS)
  add_executable(embed_file ${CMAKE_SOURCE_DIR}/tools/build/embed_file.cpp)
endif()

# The built-in font, used whenever a font fails to load. Generated, never committed.
set(FALLBACK_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/fallback_font.cpp)
add_custom_command(
  OUTPUT ${FALLBACK_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_file ${QUORVEL_FALLBACK_FONT_FILE} ${FALLBACK_FONT_SOURCE} fallbackFontData
  DEPENDS embed_file ${QUORVEL_FALLBACK_FONT_FILE}
  COMMENT "Embedding the built-in fallback font"
  VERBATIM)

# WAV files alone (their checks and the streaming reader), with the file
# opening and the warning line they use: the WAV fuzz target links only this.
set(PLATFORM_DIR ${CMAKE_SOURCE_DIR}/src/platform)
# Resource files are opened the POSIX way, on Windows through its C runtime.
if(QUORVEL_WINDOWS)
  set(PLATFORM_RESOURCE_FILE ${PLATFORM_DIR}/backends/windows/files.cpp)
else()
  set(PLATFORM_RESOURCE_FILE ${PLATFORM_DIR}/resource_file.cpp)
endif()
set(PLATFORM_WAV_SOURCES
  ${PLATFORM_DIR}/audio/wav.cpp
  ${PLATFORM_RESOURCE_FILE}
  ${PLATFORM_DIR}/warn.cpp)
add_library(platform_wav STATIC ${PLATFORM_WAV_SOURCES})
target_include_directories(platform_wav PUBLIC ${PLATFORM_DIR})
target_link_libraries(platform_wav PUBLIC ${PLATFORM_DEPENDENCIES})

# The shared files, then each world's own (see src/platform/backend.h): a build
# compiles the shared files and the backend of its world.
set(PLATFORM_SHARED_SOURCES
  ${PLATFORM_DIR}/audio/audio.cpp
  ${PLATFORM_DIR}/audio/convert.cpp
  ${PLATFORM_DIR}/audio/device.cpp
  ${PLATFORM_DIR}/audio/gate.cpp
  ${PLATFORM_DIR}/canvas.cpp
  ${PLATFORM_DIR}/core.cpp
  ${PLATFORM_DIR}/gui.cpp
  ${PLATFORM_DIR}/gui_controls.cpp
  ${PLATFORM_DIR}/layer.cpp
  ${PLATFORM_DIR}/mixer.cpp
  ${PLATFORM_DIR}/scale.cpp
  ${PLATFORM_DIR}/shapes.cpp
  ${PLATFORM_DIR}/text.cpp
  ${PLATFORM_DIR}/text_format.cpp
  ${PLATFORM_DIR}/world.cpp)
# What both desktops share: the SDL window, its size, the slow reader's lines.
set(PLATFORM_SDL_WINDOW_SOURCES
  ${PLATFORM_DIR}/backends/sdl_window/lines.cpp
  ${PLATFORM_DIR}/backends/sdl_window/sdl_window.cpp
  ${PLATFORM_DIR}/backends/sdl_window/window_size.cpp)
set(PLATFORM_DESKTOP_SOURCES
  ${PLATFORM_SDL_WINDOW_SOURCES}
  ${PLATFORM_DIR}/backends/desktop/desktop.cpp
  ${PLATFORM_DIR}/backends/desktop/fullscreen.cpp
  ${PLATFORM_DIR}/backends/desktop/output.cpp)
# Windows: Direct3D, the output relay on threads and handles, the parent's
# console attached (its resource files are PLATFORM_RESOURCE_FILE above).
set(PLATFORM_WINDOWS_SOURCES
  ${PLATFORM_SDL_WINDOW_SOURCES}
  ${PLATFORM_DIR}/backends/windows/output.cpp
  ${PLATFORM_DIR}/backends/windows/windows.cpp)
set(PLATFORM_WEB_SOURCES
  ${PLATFORM_DIR}/backends/web/web.cpp)
if(QUORVEL_WEB)
  set(PLATFORM_BACKEND_SOURCES ${PLATFORM_WEB_SOURCES})
elseif(QUORVEL_WINDOWS)
  set(PLATFORM_BACKEND_SOURCES ${PLATFORM_WINDOWS_SOURCES})
else()
  set(PLATFORM_BACKEND_SOURCES ${PLATFORM_DESKTOP_SOURCES})
endif()
add_library(platform STATIC ${PLATFORM_SHARED_SOURCES} ${PLATFORM_BACKEND_SOURCES} ${FALLBACK_FONT_SOURCE})
target_include_directories(platform PUBLIC ${PLATFORM_DIR})
target_link_libraries(platform PUBLIC platform_wav ${PLATFORM_DEPENDENCIES})

# Testing mode: an offscreen backend and the recorder, for the tests, benchmarks
# and tools that link it; built only for them, never part of the program.
if(NOT QUORVEL_WEB AND NOT QUORVEL_WINDOWS)
  add_library(platform_testing STATIC EXCLUDE_FROM_ALL
    ${PLATFORM_DIR}/backends/testing/offscreen.cpp
    ${PLATFORM_DIR}/backends/testing/testing.cpp)
  target_include_directories(platform_testing PUBLIC ${PLATFORM_DIR}/backends/testing)
  target_link_libraries(platform_testing PUBLIC platform)
endif()

# The program's font, copied next to the executable. The program opens it by the
# name consolab.ttf; what it holds is DejaVu Sans Mono Bold.
add_custom_command(
  OUTPUT ${RESOURCE_DIR}/consolab.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_PROGRAM_FONT_FILE} ${RESOURCE_DIR}/consolab.ttf
  DEPENDS ${QUORVEL_PROGRAM_FONT_FILE}
  VERBATIM)
add_custom_target(resources_font DEPENDS ${RESOURCE_DIR}/consolab.ttf)
