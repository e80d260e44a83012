# freeglut for the Windows build: built from the source of Debian's own freeglut package (which
# scripts/setup fetches into build/sources/freeglut) as a static library, with the same
# cross toolchain, once per build tree. Provides the target GLUT::GLUT, as FindGLUT does.
include(ExternalProject)

set(VIEWER_FREEGLUT_SOURCE "${PROJECT_SOURCE_DIR}/build/sources/freeglut" CACHE PATH
    "freeglut's source, as Debian's package has it")
if(NOT EXISTS "${VIEWER_FREEGLUT_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "No freeglut source in ${VIEWER_FREEGLUT_SOURCE}: run scripts/setup windows")
endif()

# The notices of the libraries linked into the Windows program: freeglut's own COPYING, Debian's
# copyright file for the MinGW-w64 runtime and winpthreads, and the GCC Runtime Library
# Exception under which libgcc and libstdc++ come.
include(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake)
viewer_freeglut_notice(freeglut_notice "${VIEWER_FREEGLUT_SOURCE}" "the window and GLUT")
set(installs "scripts/setup windows installs Debian's mingw-w64, which has it")
viewer_read_notice(mingw_copyright /usr/share/doc/mingw-w64-i686-dev/copyright "${installs}")
viewer_read_notice(gcc_copyright /usr/share/doc/gcc-mingw-w64-base/copyright "${installs}")
# the exception's own text: from its heading to the next section of GCC's copyright file
string(FIND "${gcc_copyright}" "GCC RUNTIME LIBRARY EXCEPTION" begin)
string(FIND "${gcc_copyright}" "libquadmath/" end)
if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "The GCC Runtime Library Exception is not where it was in Debian's copyright file for GCC")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${gcc_copyright}" ${begin} ${length} exception)
string(STRIP "${exception}" exception)
set(mingw_notice "The MinGW-w64 runtime and winpthreads, from Debian's copyright file for mingw-w64\n${mingw_copyright}")
set(gcc_notice "libgcc and libstdc++, GCC's runtime libraries\nThey are licensed under the GNU General Public License, version 3 or later,
with version 3.1 of the GCC Runtime Library Exception:\n\n${exception}")
viewer_third_party_notices(viewer.exe freeglut_notice mingw_notice gcc_notice)

set(freeglut_prefix "${CMAKE_BINARY_DIR}/freeglut")
# freeglut 3.4 asks for the policies of CMake 3.0, which CMake 4 no longer has; those of 3.5
# build it as CMake 3 does
set(freeglut_policies "")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 4.0)
    set(freeglut_policies -DCMAKE_POLICY_VERSION_MINIMUM=3.5)
endif()
set(freeglut_library "${freeglut_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}freeglut_static${CMAKE_STATIC_LIBRARY_SUFFIX}")
ExternalProject_Add(viewer_freeglut_build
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
add_dependencies(GLUT::GLUT viewer_freeglut_build)
