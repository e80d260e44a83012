# Run after the page's link (cmake -DFOLDER=... -DPAGE=index -P web-ship.cmake): names the files
# that the page's markup names by a hash of their content (index.1a2b3c4d.js), so that a site can
# let browsers keep them for good and a new version is a new name, and puts a gzipped copy of
# each file beside it (index.1a2b3c4d.js.gz), for a server that serves those as they are.
# Leaves PAGE.html naming the hashed files, with its own gzipped copy, and removes the hashed
# files of earlier builds.
file(READ "${FOLDER}/${PAGE}.html" markup)
file(GLOB earlier "${FOLDER}/*.????????.js" "${FOLDER}/*.????????.wasm" "${FOLDER}/*.????????.css"
    "${FOLDER}/*.????????.*.gz")
set(kept "")
foreach(name IN ITEMS ${PAGE}.js ${PAGE}.wasm.js page.js page.css)
    if(NOT markup MATCHES "\"${name}\"")
        message(FATAL_ERROR "${FOLDER}/${PAGE}.html names no \"${name}\"")
    endif()
    file(SHA256 "${FOLDER}/${name}" hash)
    string(SUBSTRING "${hash}" 0 8 hash)
    string(REGEX REPLACE "^(.*)\\.([a-z]+)$" "\\1.${hash}.\\2" hashed "${name}")
    file(COPY_FILE "${FOLDER}/${name}" "${FOLDER}/${hashed}" ONLY_IF_DIFFERENT)
    string(REPLACE "\"${name}\"" "\"${hashed}\"" markup "${markup}")
    list(APPEND kept "${FOLDER}/${hashed}" "${FOLDER}/${hashed}.gz")
endforeach()
file(WRITE "${FOLDER}/${PAGE}.html" "${markup}")
list(REMOVE_ITEM earlier ${kept})
if(earlier)
    file(REMOVE ${earlier})
endif()
# gzip's best, without the name and time that would make each build's copy differ
foreach(file IN LISTS kept ITEMS "${FOLDER}/${PAGE}.html")
    if(file MATCHES "\\.gz$")
        continue()
    endif()
    execute_process(COMMAND gzip -9 -n -k -f "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${file}")
    endif()
endforeach()
