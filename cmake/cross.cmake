# What the cross builds (the browser's and Windows') share: SDL2 and FreeType
# built beforehand by their script, the fonts cut down, the build-time tools
# built for the machine that builds.

# An imported static library from `prefix`, built by `script` (which the
# message names when it is missing); plain, as a cross toolchain's
# find_package looks only inside its own sysroot.
function(quorvel_prebuilt_library name prefix library include script)
  if(NOT EXISTS ${prefix}/lib/${library})
    message(FATAL_ERROR "${prefix}/lib/${library} not found: run ${script}, which builds it")
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/${library}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/${include})
endfunction()

# The fonts cut down to the characters the program draws (32 to 126; any other
# is drawn as '?'): the same glyphs and hinting, the same pixels, a twentieth
# of the bytes. Sets the two font files the platform layer uses.
find_program(QUORVEL_PYFTSUBSET pyftsubset REQUIRED)
set(QUORVEL_CUT_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
foreach(font DejaVuSansMono DejaVuSansMono-Bold)
  add_custom_command(
    OUTPUT ${QUORVEL_CUT_FONT_DIR}/${font}.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_CUT_FONT_DIR}
    COMMAND ${QUORVEL_PYFTSUBSET} /usr/share/fonts/truetype/dejavu/${font}.ttf --unicodes=U+0020-007E
            --drop-tables+=FFTM --output-file=${QUORVEL_CUT_FONT_DIR}/${font}.ttf
    DEPENDS /usr/share/fonts/truetype/dejavu/${font}.ttf
    VERBATIM)
endforeach()
set(QUORVEL_FALLBACK_FONT_FILE ${QUORVEL_CUT_FONT_DIR}/DejaVuSansMono.ttf)
set(QUORVEL_PROGRAM_FONT_FILE ${QUORVEL_CUT_FONT_DIR}/DejaVuSansMono-Bold.ttf)

# The build-time tools run here, not where the program runs: built with the
# host's compiler when configuring (again whenever their sources change).
find_program(QUORVEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(QUORVEL_HOST_TOOL_DIR ${CMAKE_BINARY_DIR}/host-tools)
file(MAKE_DIRECTORY ${QUORVEL_HOST_TOOL_DIR})
foreach(tool embed_file synth_sounds)
  set(source ${CMAKE_SOURCE_DIR}/tools/build/${tool}.cpp)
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

# NOTICES.txt of one package (windows, web): Quorvel's licence and those of
# the others' work the package carries, from packaging/notices.list and the
# Debian copyright files it names. Sets QUORVEL_NOTICES to the file.
find_program(QUORVEL_PYTHON python3 REQUIRED)
function(quorvel_notices package)
  set(out ${CMAKE_BINARY_DIR}/generated/NOTICES.txt)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${QUORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/build/notices.py ${CMAKE_SOURCE_DIR}/packaging/notices.list
            ${package} ${CMAKE_SOURCE_DIR}/LICENSE ${PROJECT_VERSION} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/build/notices.py ${CMAKE_SOURCE_DIR}/packaging/notices.list ${CMAKE_SOURCE_DIR}/LICENSE
    COMMENT "Writing NOTICES.txt"
    VERBATIM)
  add_custom_target(notices ALL DEPENDS ${out})
  set(QUORVEL_NOTICES ${out} PARENT_SCOPE)
endfunction()
