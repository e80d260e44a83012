# What only the project's developers build, included where this is the project being built and
# the developer mode (the presets) or the screenshot tools are asked for: the tools, natively;
# in developer mode the tests, with the test builds of the Windows program in its cross build,
# and the benchmarks where asked for (the release preset).
if(NOT CMAKE_CROSSCOMPILING)
    add_subdirectory(tools)
endif()
if(NOT VIEWER_DEVELOPER_MODE)
    return()
endif()

if(CMAKE_CROSSCOMPILING)
    # the test builds of the Windows program, which the native tests run under Wine
    if(MINGW)
        add_subdirectory(tests/windows)
    endif()
    return()
endif()
include(CTest)
if(BUILD_TESTING)
    add_subdirectory(tests)
endif()
# The benchmarks build on the tests' harness.
option(VIEWER_BENCHMARKS "Build the benchmarks" OFF)
if(VIEWER_BENCHMARKS AND BUILD_TESTING)
    add_subdirectory(bench)
endif()
