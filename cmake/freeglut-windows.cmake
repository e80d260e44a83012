# freeglut for the Windows build: built from the source of Debian's own freeglut package (which
# scripts/setup fetches into build/sources/freeglut) as a static library, with the same
# cross toolchain, once per build tree. Provides the target GLUT::GLUT, as FindGLUT does.
include(ExternalProject)

set(VIEWER_FREEGLUT_SOURCE "${PROJECT_SOURCE_DIR}/build/sources/freeglut" CACHE PATH
    "freeglut's source, as Debian's package has it")
if(NOT EXISTS "${VIEWER_FREEGLUT_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "No freeglut source in ${VIEWER_FREEGLUT_SOURCE}: run scripts/setup windows")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake)

set(freeglut_prefix "${CMAKE_BINARY_DIR}/freeglut")
# freeglut 3.4 asks for the policies of CMake 3.0, which CMake 4 no longer has; those of 3.5
# build it as CMake 3 does
set(freeglut_policies "")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 4.0)
    set(freeglut_policies -DCMAKE_POLICY_VERSION_MINIMUM=3.5)
endif()
set(freeglut_library "${freeglut_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}freeglut_static${CMAKE_STATIC_LIBRARY_SUFFIX}")
ExternalProject_Add(freeglut_build
    SOURCE_DIR "${VIEWER_FREEGLUT_SOURCE}"
    INSTALL_DIR "${freeglut_prefix}"
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DFREEGLUT_BUILD_SHARED_LIBS=OFF
        -DFREEGLUT_BUILD_STATIC_LIBS=ON
        -DFREEGLUT_BUILD_DEMOS=OFF
        ${freeglut_policies}
    BUILD_BYPRODUCTS "${freeglut_library}")

file(MAKE_DIRECTORY "${freeglut_prefix}/include")
add_library(GLUT::GLUT STATIC IMPORTED GLOBAL)
set_target_properties(GLUT::GLUT PROPERTIES
    IMPORTED_LOCATION "${freeglut_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${freeglut_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC
    INTERFACE_LINK_LIBRARIES "OpenGL::GLU;OpenGL::GL;gdi32;winmm")
add_dependencies(GLUT::GLUT freeglut_build)
