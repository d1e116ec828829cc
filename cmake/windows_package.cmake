# build-windows/dist: the zip (a Quorvel folder with quorvel.exe, resources/,
# LICENSE.txt and NOTICES.txt) and the per-user installer made by Debian's
# makensis. The packing is a script (cmake/windows_pack.cmake) written with
# this build's paths into build-windows/windows_pack.cmake, so a test can pack
# signed copies elsewhere:
#   cmake -DDIST=folder -P build-windows/windows_pack.cmake
# It signs what it packs when QUORVEL_SIGN_PFX is set (scripts/windows-sign.sh),
# which is why windows_dist packs again on every build.
find_program(QUORVEL_ZIP zip REQUIRED)
find_program(QUORVEL_MAKENSIS makensis REQUIRED)
find_program(QUORVEL_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
quorvel_notices(windows)

# The welcome and finish pages' picture: the icon on the program's background.
set(QUORVEL_WIZARD_BMP ${CMAKE_BINARY_DIR}/generated/wizard.bmp)
add_custom_command(
  OUTPUT ${QUORVEL_WIZARD_BMP}
  COMMAND ${QUORVEL_CONVERT} -size 164x314 "xc:#141f37"
          ( +size -background none -density 288 ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg -resize 128x128 )
          -gravity center -composite -type truecolor BMP3:${QUORVEL_WIZARD_BMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg
  VERBATIM)
add_custom_target(windows_wizard_picture DEPENDS ${QUORVEL_WIZARD_BMP})

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows_pack.cmake CONTENT "\
set(VERSION \"${PROJECT_VERSION}\")
set(VERSION_QUAD \"${QUORVEL_VERSION_QUAD}\")
set(PUBLISHER \"${QUORVEL_PUBLISHER}\")
set(URL \"${QUORVEL_URL}\")
set(EXE \"$<TARGET_FILE:quorvel>\")
set(RESOURCES \"${RESOURCE_DIR}/consolab.ttf;${QUORVEL_SOUND_FILES}\")
set(LICENSE \"${CMAKE_SOURCE_DIR}/LICENSE\")
set(NOTICES \"${QUORVEL_NOTICES}\")
set(ICON \"${QUORVEL_ICO}\")
set(WIZARD_BMP \"${QUORVEL_WIZARD_BMP}\")
set(NSI \"${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi\")
set(SIGN_SCRIPT \"${CMAKE_SOURCE_DIR}/scripts/windows-sign.sh\")
set(STRIP \"${QUORVEL_MINGW_STRIP}\")
set(ZIP \"${QUORVEL_ZIP}\")
set(MAKENSIS \"${QUORVEL_MAKENSIS}\")
if(NOT DIST)
  set(DIST \"${CMAKE_BINARY_DIR}/dist\")
endif()
include(\"${CMAKE_SOURCE_DIR}/cmake/windows_pack.cmake\")
")

add_custom_target(windows_dist
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/windows_pack.cmake
  DEPENDS quorvel resources windows_icon notices windows_wizard_picture
  COMMENT "Packing the zip and the installer"
  VERBATIM)
