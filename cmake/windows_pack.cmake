# Packs the Windows build into DIST: the zip and the installer, signed when
# QUORVEL_SIGN_PFX is set. Run through build-windows/windows_pack.cmake,
# which sets the paths (cmake/windows_package.cmake).

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${what} failed")
  endif()
endfunction()

set(stage ${DIST}/stage)
set(app ${stage}/Quorvel)
set(zip_file ${DIST}/Quorvel-${VERSION}-windows-x64.zip)
set(installer ${DIST}/Quorvel-${VERSION}-windows-x64-setup.exe)
file(REMOVE_RECURSE ${stage})
file(REMOVE ${zip_file} ${installer})
file(MAKE_DIRECTORY ${app}/resources)

set(sign "")
set(sign_note ", unsigned (QUORVEL_SIGN_PFX signs)")
if(DEFINED ENV{QUORVEL_SIGN_PFX} AND NOT "$ENV{QUORVEL_SIGN_PFX}" STREQUAL "")
  set(sign ${SIGN_SCRIPT})
  set(sign_note ", signed")
endif()

run("stripping quorvel.exe" ${STRIP} -o ${app}/quorvel.exe ${EXE})
if(sign)
  run("signing quorvel.exe" ${sign} ${app}/quorvel.exe)
endif()
file(COPY ${RESOURCES} DESTINATION ${app}/resources)
# LF to CRLF, for Notepad before Windows 10's.
file(READ ${LICENSE} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${app}/LICENSE.txt "${text}")
file(COPY ${NOTICES} DESTINATION ${app})

# Fixed dates and attributes (-X): the same files give the same zip.
run("zip" ${CMAKE_COMMAND} -E chdir ${stage} ${ZIP} -q -9 -X -r ${zip_file} Quorvel)

set(nsis_sign "")
if(sign)
  set(nsis_sign -DSIGN=${sign})
endif()
run("makensis" ${MAKENSIS} -V2 -NOCD -DVERSION=${VERSION} -DVERSION_QUAD=${VERSION_QUAD}
    "-DPUBLISHER=${PUBLISHER}" -DURL=${URL} -DSTAGE=${app} -DICON=${ICON} -DWIZARD_BMP=${WIZARD_BMP}
    -DOUTFILE=${installer} ${nsis_sign} ${NSI})
# Executable, so Wine runs it as a program and not as a document.
file(CHMOD ${installer} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(REMOVE_RECURSE ${stage})
message(STATUS "Packed ${zip_file} and ${installer}${sign_note}")
