# Configures, builds and installs the consumer project in BUILD, with the viewer's source at
# SOURCE and the viewer's developer mode asked for, which a project that is not the top level
# must not take; fails, with what CMake said, if a step fails, if the tests come along, or if the
# install holds anything but the consumer's own program.
#   cmake -DSOURCE=... -DBUILD=... -P check.cmake
# afresh, as a project that takes the viewer in for the first time
file(REMOVE_RECURSE "${BUILD}")
set(prefix "${BUILD}/installed")
foreach(step IN ITEMS configure build install)
    if(step STREQUAL configure)
        set(command "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${BUILD}" "-DVIEWER_SOURCE=${SOURCE}"
            -DVIEWER_DEVELOPER_MODE=ON -DCMAKE_BUILD_TYPE=Release)
    elseif(step STREQUAL build)
        set(command "${CMAKE_COMMAND}" --build "${BUILD}" --parallel 2)
    else()
        set(command "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "the consumer project did not ${step} (${failed}):\n${out}")
    endif()
endforeach()
file(READ "${BUILD}/viewer-path.txt" program)
if(NOT program STREQUAL "${BUILD}/glut-viewer/viewer" OR NOT EXISTS "${program}")
    message(FATAL_ERROR "viewer::viewer should be the built ${BUILD}/glut-viewer/viewer; it is ${program}")
endif()
if(EXISTS "${BUILD}/glut-viewer/tests")
    message(FATAL_ERROR "the viewer's tests were configured inside the consumer project")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
if(NOT installed STREQUAL "bin/viewer")
    message(FATAL_ERROR "the consumer's install should hold its own bin/viewer alone; it holds: ${installed}")
endif()
message(STATUS "the consumer project built the viewer, without its tests, beside a viewer of its own, "
    "and installed its own program alone")
