# GLUT, OpenGL and GLU for the page. Emscripten's GLUT owns the canvas and makes its WebGL
# context; the page's own OpenGL layer (web/opengl.c) draws the program's OpenGL 1 through it.
# The rest comes from the libraries' own sources, which scripts/setup web fetches into
# build/sources: freeglut's teapot, and GLU's projection calls (Emscripten's gluLookAt leaves the
# matrix unchanged). Provides the targets GLUT::GLUT, OpenGL::GL and OpenGL::GLU, as the native
# build's find modules do.
set(VIEWER_FREEGLUT_SOURCE "${PROJECT_SOURCE_DIR}/build/sources/freeglut" CACHE PATH
    "freeglut's source, as Debian's package has it")
set(VIEWER_GLU_SOURCE "${PROJECT_SOURCE_DIR}/build/sources/glu" CACHE PATH "Mesa's GLU source, as released")
foreach(source IN ITEMS "${VIEWER_FREEGLUT_SOURCE}/src/fg_teapot.c" "${VIEWER_GLU_SOURCE}/src/libutil/project.c")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "No ${source}: run scripts/setup web")
    endif()
endforeach()

# As a page is shipped: built for size (the web preset's MinSizeRel), optimised across its
# libraries at link time, for browsers alone, and with no WebGL extension enabled, as none is
# drawn with (enabling all of them costs each start tens of milliseconds). The frame is the same
# pixel for pixel. Link-time optimisation only where this Emscripten can link with it: Debian
# testing's Emscripten 6.0.5 cannot link even an empty program so (its libc++ for it lacks
# __cxa_increment_exception_refcount).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -flto)
set(CMAKE_REQUIRED_LINK_OPTIONS -flto)
set(CMAKE_REQUIRED_QUIET ON) # where it fails, the message below says so
check_cxx_source_compiles("int main() { return 0; }" VIEWER_WEB_LTO)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)
if(VIEWER_WEB_LTO)
    add_compile_options(-flto)
    add_link_options(-flto)
else()
    message(STATUS "This Emscripten cannot link with -flto: the page is built without link-time optimisation")
endif()
add_link_options(-sENVIRONMENT=web -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0)
# Without Emscripten's work-around of an old Safari's getContext, which names
# WebGLRenderingContext: a WebKit without WebGL has no such name, and the page would stop there
# rather than say that WebGL is missing. WebKitGTK 2.50 makes the context without it.
add_link_options(-sGL_WORKAROUND_SAFARI_GETCONTEXT_BUG=0)

# freeglut's teapot and the geometry it draws with, built against freeglut's own headers; its
# internal header is read through its EGL branch, as Emscripten has EGL's header but not GLX's.
add_library(viewer_web_freeglut STATIC
    "${VIEWER_FREEGLUT_SOURCE}/src/fg_teapot.c"
    web/geometry.c
    web/glut_state.c
    web/window_title.c)
target_include_directories(viewer_web_freeglut PRIVATE
    "${VIEWER_FREEGLUT_SOURCE}/include" "${VIEWER_FREEGLUT_SOURCE}/src" web/stand-ins)
target_compile_options(viewer_web_freeglut PRIVATE -include EGL/egl.h -w)

add_library(viewer_web_glu STATIC "${VIEWER_GLU_SOURCE}/src/libutil/project.c")
target_include_directories(viewer_web_glu PRIVATE "${VIEWER_GLU_SOURCE}/include" "${VIEWER_GLU_SOURCE}/src/include")
target_compile_options(viewer_web_glu PRIVATE -w)

# The page's OpenGL, which draws a frame's lines when GLUT shows it (--wrap=glutSwapBuffers).
add_library(viewer_web_gl STATIC web/opengl.c)
target_link_libraries(viewer_web_gl PRIVATE viewer_warnings)
target_link_options(viewer_web_gl INTERFACE -Wl,--wrap=glutSwapBuffers)
add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES viewer_web_gl)
add_library(OpenGL::GLU INTERFACE IMPORTED)
set_target_properties(OpenGL::GLU PROPERTIES INTERFACE_LINK_LIBRARIES viewer_web_glu)
add_library(viewer_web_glut INTERFACE)
target_include_directories(viewer_web_glut INTERFACE web/include)
target_link_libraries(viewer_web_glut INTERFACE viewer_web_freeglut)
target_link_options(viewer_web_glut INTERFACE -Wl,--wrap=glutCreateWindow)
add_library(GLUT::GLUT INTERFACE IMPORTED)
set_target_properties(GLUT::GLUT PROPERTIES INTERFACE_LINK_LIBRARIES "viewer_web_glut;OpenGL::GL")

# For the benchmarks alone: GLUT and GLU with Emscripten's OpenGL emulation in place of the
# page's own OpenGL, as the page was drawn before it had one.
add_library(viewer_web_emulation INTERFACE)
target_link_libraries(viewer_web_emulation INTERFACE viewer_web_glut viewer_web_glu)
target_link_options(viewer_web_emulation INTERFACE -sLEGACY_GL_EMULATION=1)

# The notices of the libraries built into the page: freeglut's COPYING, the licence that heads
# GLU's source, and Debian's copyright file for Emscripten, whose runtime and system libraries
# (musl, libc++, compiler-rt among them) the script and the WebAssembly carry.
include(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake)
viewer_freeglut_notice(freeglut_notice "${VIEWER_FREEGLUT_SOURCE}" "its teapot")
file(STRINGS "${VIEWER_GLU_SOURCE}/meson.build" glu_version REGEX "^  version : '[0-9.]+',$")
string(REGEX REPLACE ".*'([0-9.]+)'.*" "\\1" glu_version "${glu_version}")
viewer_read_notice(project_c "${VIEWER_GLU_SOURCE}/src/libutil/project.c" "scripts/setup web fetches GLU's source")
string(FIND "${project_c}" "*/" end)
string(SUBSTRING "${project_c}" 0 ${end} glu_licence)
string(APPEND glu_licence "*/")
viewer_read_notice(emscripten_copyright /usr/share/doc/emscripten/copyright "scripts/setup web installs Debian's emscripten, which has it")
set(glu_notice "GLU ${glu_version} (Mesa's), its projection calls, from the head of their source\n${glu_licence}")
set(emscripten_notice "Emscripten's runtime and system libraries, from Debian's copyright file for emscripten\n${emscripten_copyright}")
viewer_third_party_notices("the page" freeglut_notice glu_notice emscripten_notice)

# What every page has beside its markup (web/shell.html): the window's script, web/page.js, its
# style, web/page.css, and the desktop entry's icon. Their lines of comment alone are left out:
# they are for their readers, not for the browser.
file(READ "${PROJECT_SOURCE_DIR}/web/page.js" page_script)
string(REGEX REPLACE "\n *//[^\n]*" "" page_script "\n${page_script}")
string(REGEX REPLACE "^\n" "" page_script "${page_script}")
file(WRITE "${PROJECT_BINARY_DIR}/page.js" "${page_script}")
file(READ "${PROJECT_SOURCE_DIR}/web/page.css" page_style)
string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/\n?" "" page_style "${page_style}")
file(WRITE "${PROJECT_BINARY_DIR}/page.css" "${page_style}")
configure_file(dist/glut-teapot.png icon.png COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS web/page.js web/page.css web/shell.html)

# A page of a program: NAME.html from the shell, with NAME.js, and NAME.wasm in NAME.wasm.js,
# beside it. The page resizes the window through glutReshapeWindow. EMULATED: a benchmark's page,
# drawn through Emscripten's OpenGL emulation. SHIPPED: the page that is installed and zipped, whose files
# are named by their content, with gzipped copies (cmake/web-ship.cmake).
function(viewer_web_page target name)
    cmake_parse_arguments(PARSE_ARGV 2 page "EMULATED;SHIPPED" "" "")
    # The page's markup names its title from the start, the one its program gives its window,
    # as its first source has it; and the script that holds its WebAssembly.
    get_target_property(sources ${target} SOURCES)
    list(GET sources 0 program)
    get_filename_component(program "${program}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(STRINGS "${program}" created REGEX "glutCreateWindow\\(\"[^\"]*\"\\)")
    string(REGEX REPLACE ".*glutCreateWindow\\(\"([^\"]*)\"\\).*" "\\1" PAGE_TITLE "${created}")
    if(PAGE_TITLE STREQUAL "")
        message(FATAL_ERROR "${program} names no window title in a glutCreateWindow(\"...\") for the page to take")
    endif()
    set(PAGE_WASM ${name}.wasm)
    set(shell "${PROJECT_BINARY_DIR}/shell-${name}.html")
    configure_file("${PROJECT_SOURCE_DIR}/web/shell.html" "${shell}" @ONLY)
    # every page in the build's own folder, wherever its target is defined
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .html
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}"
        LINK_DEPENDS "${shell};${PROJECT_BINARY_DIR}/page.js;${PROJECT_BINARY_DIR}/page.css")
    target_link_options(${target} PRIVATE
        "--shell-file=${shell}"
        "-sEXPORTED_FUNCTIONS=_main,_glutReshapeWindow"
        # a function that starts the program, for the page to call again on a new context
        -sMODULARIZE=1 -sEXPORT_NAME=startProgram
        # Debian's Emscripten cannot minify the page's HTML
        -sMINIFY_HTML=0)
    # The WebAssembly in the script that the page takes its bytes from.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DFOLDER=$<TARGET_FILE_DIR:${target}> -DPAGE=${name}
            -P "${PROJECT_SOURCE_DIR}/cmake/web-code.cmake"
        VERBATIM)
    if(page_EMULATED)
        return()
    endif()
    # Any of WebGL's own calls that the program made would draw ahead of the lines the page's
    # OpenGL holds for the frame: the build refuses such a page.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DSCRIPT=$<TARGET_FILE_DIR:${target}>/${name}.js
            -P "${PROJECT_SOURCE_DIR}/cmake/web-imports.cmake"
        VERBATIM)
    # A page that is shipped names its files by their content, each with its gzipped copy.
    if(page_SHIPPED)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -DFOLDER=$<TARGET_FILE_DIR:${target}> -DPAGE=${name}
                -P "${PROJECT_SOURCE_DIR}/cmake/web-ship.cmake"
            VERBATIM)
    endif()
endfunction()
