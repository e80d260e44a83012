# The notices of the libraries built into a program that goes out as a zip, which their licences
# ask to travel with every copy, written to VIEWER_THIRD_PARTY_NOTICES for the install and the
# zip.
#   viewer_third_party_notices(PROGRAM VARIABLE...)
# writes what PROGRAM (a name, or "the page") carries, then each library's notice, numbered: each VARIABLE holds a
# heading, a newline, and the notice's text (as it stands, semicolons and all).
function(viewer_third_party_notices program)
    set(title "Notices of the libraries in ${program}")
    string(REGEX REPLACE "." "=" rule "${title}")
    list(LENGTH ARGN count)
    math(EXPR index "${count} - 1")
    set(words one two three four five)
    list(GET words ${index} count)
    set(text "${title}\n${rule}\n\n${program} has ${count} libraries built into it, which their licences ask to be\nnamed with every copy, with their copyright and permission notices.\n")
    set(number 0)
    foreach(variable IN LISTS ARGN)
        math(EXPR number "${number} + 1")
        string(FIND "${${variable}}" "\n" end)
        string(SUBSTRING "${${variable}}" 0 ${end} heading)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${${variable}}" ${end} -1 body)
        set(heading "${number}. ${heading}")
        string(REGEX REPLACE "." "-" underline "${heading}")
        string(APPEND text "\n${heading}\n${underline}\n\n${body}\n")
    endforeach()
    set(VIEWER_THIRD_PARTY_NOTICES "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" PARENT_SCOPE)
    file(WRITE "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" "${text}")
endfunction()

# a file's text, or a stop that names it and what would install it
function(viewer_read_notice variable path what)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "No ${path}, whose notices the program must carry: ${what}")
    endif()
    file(READ "${path}" text)
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# freeglut's heading and COPYING, naming the version of the source given and what of it is used
function(viewer_freeglut_notice variable source what)
    file(STRINGS "${source}/CMakeLists.txt" parts REGEX "^set\\(VERSION_(MAJOR|MINOR|PATCH) [0-9]+\\)$")
    string(REGEX REPLACE "set\\(VERSION_[A-Z]+ ([0-9]+)\\)" "\\1" parts "${parts}")
    list(JOIN parts . version)
    if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "freeglut's version is not where it was in ${source}/CMakeLists.txt")
    endif()
    viewer_read_notice(copying "${source}/COPYING" "scripts/setup fetches freeglut's source")
    set(${variable} "freeglut ${version}, ${what}, from its source's COPYING\n${copying}" PARENT_SCOPE)
endfunction()
