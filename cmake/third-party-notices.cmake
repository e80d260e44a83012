# The notices of the libraries linked into the Windows program, which their licences ask to
# travel with every copy: freeglut's own COPYING, Debian's copyright file for the MinGW-w64
# runtime and winpthreads, and the GCC Runtime Library Exception under which libgcc and
# libstdc++ come. Written to VIEWER_THIRD_PARTY_NOTICES, for the install and the zip.
set(mingw_copyright_file /usr/share/doc/mingw-w64-i686-dev/copyright)
set(gcc_copyright_file /usr/share/doc/gcc-mingw-w64-base/copyright)
foreach(source IN ITEMS "${mingw_copyright_file}" "${gcc_copyright_file}")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "No ${source}, whose notices the Windows program must carry: "
            "scripts/setup windows installs Debian's mingw-w64, which has it")
    endif()
endforeach()
file(READ "${VIEWER_FREEGLUT_SOURCE}/COPYING" freeglut_copying)
file(READ "${mingw_copyright_file}" mingw_copyright)
file(READ "${gcc_copyright_file}" gcc_copyright)
# the exception's own text: from its heading to the next section of GCC's copyright file
string(FIND "${gcc_copyright}" "GCC RUNTIME LIBRARY EXCEPTION" begin)
string(FIND "${gcc_copyright}" "libquadmath/" end)
if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "The GCC Runtime Library Exception is not where it was in ${gcc_copyright_file}")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${gcc_copyright}" ${begin} ${length} exception)
string(STRIP "${exception}" exception)

set(VIEWER_THIRD_PARTY_NOTICES "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
file(WRITE "${VIEWER_THIRD_PARTY_NOTICES}" "\
Notices of the libraries in viewer.exe
======================================

viewer.exe has three libraries linked into it, which their licences ask to be
named with every copy, with their copyright and permission notices.

1. freeglut 3.4.0, the window and GLUT, from its source's COPYING
-----------------------------------------------------------------

${freeglut_copying}

2. The MinGW-w64 runtime and winpthreads, from Debian's copyright file for mingw-w64
-------------------------------------------------------------------------------------

${mingw_copyright}

3. libgcc and libstdc++, GCC's runtime libraries
------------------------------------------------

They are licensed under the GNU General Public License, version 3 or later,
with version 3.1 of the GCC Runtime Library Exception:

${exception}\n")
