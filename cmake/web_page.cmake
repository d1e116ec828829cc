# Run by the web build after each link (cmake -P): writes dist/index.html with
# the sizes of the files it loads (its progress bar counts against them), puts
# the page's other files beside it, and compresses what a server sends
# compressed (.gz, and .br when brotli is there), so any static server set up
# for precompressed files (and scripts/web's) sends them without work.
# NOTICES.txt (the licences, linked from the page) and LICENSE.txt go beside it.
#   -DDIST=... -DSOURCE_DIR=... -DBROTLI=path-or-empty -DGZIP=path -DNOTICES=file
set(json "")
foreach(name quorvel.js quorvel.wasm quorvel.data)
  file(SIZE ${DIST}/${name} size)
  if(json)
    string(APPEND json ", ")
  endif()
  string(APPEND json "\"${name}\": ${size}")
endforeach()
file(READ ${SOURCE_DIR}/web/index.html page)
string(REPLACE "@QUORVEL_FILES@" "{${json}}" page "${page}")
file(WRITE ${DIST}/index.html "${page}")
file(COPY ${SOURCE_DIR}/web/quorvel-audio.js ${SOURCE_DIR}/packaging/quorvel.svg ${NOTICES} DESTINATION ${DIST})
configure_file(${SOURCE_DIR}/LICENSE ${DIST}/LICENSE.txt COPYONLY)

foreach(name index.html quorvel.js quorvel.wasm quorvel.data quorvel-audio.js quorvel.svg)
  execute_process(COMMAND ${GZIP} -9 -n -k -f ${DIST}/${name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${DIST}/${name}")
  endif()
  if(BROTLI)
    execute_process(COMMAND ${BROTLI} -q 11 -k -f ${DIST}/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "brotli failed on ${DIST}/${name}")
    endif()
  endif()
endforeach()
