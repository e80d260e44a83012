# Configures and builds the consumer project in BUILD, with the viewer's source at SOURCE and the
# viewer's developer mode asked for, which a project that is not the top level must not take;
# fails, with what CMake said, if either step fails or the tests come along.
#   cmake -DSOURCE=... -DBUILD=... -P check.cmake
foreach(step IN ITEMS configure build)
    if(step STREQUAL configure)
        set(command "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${BUILD}" "-DVIEWER_SOURCE=${SOURCE}"
            -DVIEWER_DEVELOPER_MODE=ON -DCMAKE_BUILD_TYPE=Release)
    else()
        set(command "${CMAKE_COMMAND}" --build "${BUILD}" --parallel 2)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "the consumer project did not ${step} (${failed}):\n${out}")
    endif()
endforeach()
if(NOT EXISTS "${BUILD}/viewer/viewer")
    message(FATAL_ERROR "the consumer's build has no viewer/viewer")
endif()
if(EXISTS "${BUILD}/viewer/tests")
    message(FATAL_ERROR "the viewer's tests were configured inside the consumer project")
endif()
message(STATUS "the consumer project configured and built the viewer, without its tests")
