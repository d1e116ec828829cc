# The program's sounds, synthesised at build time by a tool of ours. Generated, never committed.

# (The web and Windows builds bring their own, built for the host.)
if(NOT QUORVEL_WEB AND NOT QUORVEL_WINDOWS)
  add_executable(synth_sounds ${CMAKE_SOURCE_DIR}/tools/build/synth_sounds.cpp)
endif()

# The music's sample rate (the web build packs it at a lower one).
if(NOT QUORVEL_MUSIC_RATE)
  set(QUORVEL_MUSIC_RATE 48000)
endif()

set(QUORVEL_SOUNDS music click-guy drop-guy button play pause)
set(QUORVEL_SOUND_FILES "")
foreach(sound ${QUORVEL_SOUNDS})
  list(APPEND QUORVEL_SOUND_FILES ${RESOURCE_DIR}/${sound}.wav)
endforeach()

add_custom_command(
  OUTPUT ${QUORVEL_SOUND_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RESOURCE_DIR}
  COMMAND synth_sounds ${RESOURCE_DIR} ${QUORVEL_MUSIC_RATE}
  DEPENDS synth_sounds
  COMMENT "Synthesising the sounds"
  VERBATIM)
add_custom_target(resources_sounds DEPENDS ${QUORVEL_SOUND_FILES})
