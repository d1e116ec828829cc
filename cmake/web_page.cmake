# Run by the web build after each link (cmake -P): writes dist/index.html with
# the sizes of the files it loads (its progress bar counts against them), puts
# the page's other files beside it, and compresses what a server sends
# compressed (.gz, and .br when brotli is there), so any static server set up
# for precompressed files (and scripts/web's) sends them without work.
#   -DDIST=... -DSOURCE_DIR=... -DBROTLI=path-or-empty -DGZIP=path -DRSVG=path
#   -DWEB_URL=address-or-empty (where the page will be served: Open Graph wants
#   the preview's absolute address, so without it the page names no preview)
# NOTICES.txt (the licences, linked from the page) and LICENSE.txt go beside it.
#   -DNOTICES=file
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
set(preview "")
if(WEB_URL)
  set(url "${WEB_URL}")
  if(NOT url MATCHES "/$")
    string(APPEND url "/")
  endif()
  if(NOT url MATCHES "^https?://[^/\"<>]+/[^\"<>]*$")
    message(FATAL_ERROR "QUORVEL_WEB_URL is \"${WEB_URL}\": give the page's address, as https://example.org/quorvel/")
  endif()
  string(CONCAT preview
    "<meta property=\"og:url\" content=\"${url}\">\n"
    "<meta property=\"og:image\" content=\"${url}quorvel-preview.png\">\n"
    "<meta property=\"og:image:width\" content=\"1280\">\n"
    "<meta property=\"og:image:height\" content=\"1000\">\n"
    "<meta property=\"og:image:alt\" content=\"Four translucent blue bubbles with five people each, the transport controls below them.\">")
endif()
string(REPLACE "@QUORVEL_OG_IMAGE@" "${preview}" page "${page}")
file(WRITE ${DIST}/index.html "${page}")
file(COPY ${SOURCE_DIR}/web/quorvel-audio.js ${SOURCE_DIR}/web/quorvel-sw.js ${SOURCE_DIR}/web/quorvel.webmanifest
     ${SOURCE_DIR}/packaging/quorvel.svg ${NOTICES} DESTINATION ${DIST})
# The icons a home screen asks for, drawn from the program's icon.
foreach(size 192 512)
  execute_process(COMMAND ${RSVG} -w ${size} -h ${size} -b "#0d1526" -o ${DIST}/quorvel-${size}.png
                          ${SOURCE_DIR}/packaging/quorvel.svg RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "rsvg-convert could not draw the ${size} pixel icon")
  endif()
endforeach()
configure_file(${SOURCE_DIR}/LICENSE ${DIST}/LICENSE.txt COPYONLY)

foreach(name index.html quorvel.js quorvel.wasm quorvel.data quorvel-audio.js quorvel-sw.js quorvel.webmanifest quorvel.svg)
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
