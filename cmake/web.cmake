# The browser build: configured with emcmake, against SDL2 and FreeType built
# for WebAssembly from Debian's source packages (scripts/web-deps.sh puts them
# in a cache and passes their prefixes). Emscripten's ports are never used:
# they would download.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "QUORVEL_WEB needs emscripten's toolchain: emcmake cmake -S . -B build-web -DQUORVEL_WEB=ON")
endif()

set(QUORVEL_WEB_SDL2 "" CACHE PATH "Install prefix of SDL2 built for WebAssembly")
set(QUORVEL_WEB_FREETYPE "" CACHE PATH "Install prefix of FreeType built for WebAssembly")

# Plain imported libraries: the toolchain's find_package looks only inside
# emscripten's own sysroot.
function(quorvel_web_library name prefix library include)
  if(NOT EXISTS ${prefix}/lib/${library})
    message(FATAL_ERROR "${prefix}/lib/${library} not found: run scripts/web, which builds it")
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/${library}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/${include})
endfunction()
quorvel_web_library(web_sdl2 "${QUORVEL_WEB_SDL2}" libSDL2.a include/SDL2)
quorvel_web_library(web_freetype "${QUORVEL_WEB_FREETYPE}" libfreetype.a include/freetype2)
set(PLATFORM_DEPENDENCIES web_sdl2 web_freetype)

# The page's download is mostly the music: its content lies below 5 kHz, so
# 22.05 kHz loses nothing and halves the bytes (the mixer resamples it to 48 kHz).
set(QUORVEL_MUSIC_RATE 22050)

# The build-time tools run here, not in the browser: built with the host's
# compiler when configuring (again whenever their sources change).
find_program(QUORVEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(QUORVEL_HOST_TOOL_DIR ${CMAKE_BINARY_DIR}/host-tools)
file(MAKE_DIRECTORY ${QUORVEL_HOST_TOOL_DIR})
foreach(tool embed_file synth_sounds)
  set(source ${CMAKE_SOURCE_DIR}/tools/${tool}.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(
    COMMAND ${QUORVEL_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -ffp-contract=off ${source}
            -o ${QUORVEL_HOST_TOOL_DIR}/${tool}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot build the host tool ${tool}")
  endif()
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES
    IMPORTED_LOCATION ${QUORVEL_HOST_TOOL_DIR}/${tool}
    CROSSCOMPILING_EMULATOR "")
endforeach()

# The page: quorvel.js, quorvel.wasm, quorvel.data (the resources) and our own
# index.html, all in dist/, served as plain files.
file(WRITE ${CMAKE_BINARY_DIR}/web-library-functions.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
function(quorvel_web_page target)
  set(dist ${CMAKE_BINARY_DIR}/dist)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dist} OUTPUT_NAME quorvel SUFFIX .js)
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=0
    # SDL's audio for the web calls these from the page's JavaScript (named in a
    # file: their leading $ does not survive the build tool's quoting).
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/web-library-functions.json
    "SHELL:--preload-file ${RESOURCE_DIR}@/resources")
  # Packed in at link time: a changed resource links again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARGN})
  add_custom_command(
    OUTPUT ${dist}/index.html
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${dist}/index.html
    DEPENDS ${CMAKE_SOURCE_DIR}/web/index.html
    VERBATIM)
  add_custom_target(web_page ALL DEPENDS ${dist}/index.html)
endfunction()
