# The browser build: configured with emcmake, against SDL2 and FreeType built
# for WebAssembly from Debian's source packages (scripts/web-deps.sh puts them
# in a cache and passes their prefixes). Emscripten's ports are never used:
# they would download.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "QUORVEL_WEB needs emscripten's toolchain: emcmake cmake -S . -B build-web -DQUORVEL_WEB=ON")
endif()

set(QUORVEL_WEB_SDL2 "" CACHE PATH "Install prefix of SDL2 built for WebAssembly")
set(QUORVEL_WEB_FREETYPE "" CACHE PATH "Install prefix of FreeType built for WebAssembly")

include(cmake/cross.cmake)
quorvel_prebuilt_library(web_sdl2 "${QUORVEL_WEB_SDL2}" libSDL2.a include/SDL2 scripts/web)
quorvel_prebuilt_library(web_freetype "${QUORVEL_WEB_FREETYPE}" libfreetype.a include/freetype2 scripts/web)
set(PLATFORM_DEPENDENCIES web_sdl2 web_freetype)

# The music is not packed: the page fetches it after its first frame, as Ogg
# Opus made from the desktop's WAV (opusenc), and the browser decodes it.
find_program(QUORVEL_OPUSENC opusenc REQUIRED)
find_program(QUORVEL_GZIP gzip REQUIRED)
find_program(QUORVEL_BROTLI brotli)
find_program(QUORVEL_RSVG rsvg-convert REQUIRED)
set(QUORVEL_WEB_URL "" CACHE STRING "The page's address when served (https://.../): its preview's address for Open Graph")

# The page: quorvel.js, quorvel.wasm, quorvel.data (the resources but the
# music), music.opus and our own index.html, quorvel-audio.js (the sound
# output), the icon and the preview picture, all in dist/, served as plain files.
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
    "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/quorvel-glue.js")
  set(packed "")
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME)
    if(name STREQUAL "music.wav")
      set(music ${file})
    else()
      target_link_options(${target} PRIVATE "SHELL:--preload-file ${file}@/resources/${name}")
      list(APPEND packed ${file})
    endif()
  endforeach()
  # Packed in at link time: a changed resource links again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${packed} ${CMAKE_SOURCE_DIR}/web/quorvel-glue.js)
  # Its content lies below 5 kHz: 48 kbit/s keeps it whole at a tenth of the WAV's size.
  add_custom_command(
    OUTPUT ${dist}/music.opus
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
    COMMAND ${QUORVEL_OPUSENC} --quiet --bitrate 48 --music ${music} ${dist}/music.opus
    DEPENDS ${music}
    VERBATIM)
  quorvel_notices(web)
  add_custom_command(
    OUTPUT ${dist}/index.html
    COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DGZIP=${QUORVEL_GZIP}
            -DBROTLI=${QUORVEL_BROTLI} -DRSVG=${QUORVEL_RSVG} -DWEB_URL=${QUORVEL_WEB_URL} -DNOTICES=${QUORVEL_NOTICES}
            -P ${CMAKE_SOURCE_DIR}/cmake/web_page.cmake
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/cmake/web_page.cmake ${CMAKE_SOURCE_DIR}/web/index.html ${QUORVEL_NOTICES}
            ${CMAKE_SOURCE_DIR}/web/quorvel-audio.js ${CMAKE_SOURCE_DIR}/web/quorvel-sw.js
            ${CMAKE_SOURCE_DIR}/web/quorvel.webmanifest ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg
    VERBATIM)
  # The preview picture: the program's first settled frame, drawn by a native
  # build of the same sources in testing mode (headless, no display needed).
  include(ExternalProject)
  ExternalProject_Add(web_preview_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/native-preview
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WEB_PREVIEW_ONLY=ON
               -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=${QUORVEL_HOST_CXX}
    # A make of its own (no jobserver to share with the outer one).
    BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS ${CMAKE_COMMAND} --build <BINARY_DIR> --target web_preview
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/native-preview/web_preview
    INSTALL_COMMAND "")
  add_custom_command(
    OUTPUT ${dist}/quorvel-preview.png
    COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy
            ${CMAKE_BINARY_DIR}/native-preview/web_preview ${dist}/quorvel-preview.png
    DEPENDS web_preview_build ${CMAKE_BINARY_DIR}/native-preview/web_preview
    VERBATIM)
  add_custom_target(web_page ALL DEPENDS ${dist}/index.html ${dist}/music.opus ${dist}/quorvel-preview.png)
endfunction()
