# Run after a page's link (cmake -DSCRIPT=NAME.js -P web-imports.cmake): fails where the page's
# WebAssembly imports any OpenGL call from Emscripten's WebGL, which would run ahead of the lines
# that the page's OpenGL (web/opengl.c) holds for the frame; that layer is where a call the
# program needs goes. The imports are the script's table of them, as Emscripten 3 and later
# write it: {"a":_glClear,...} or {a:_glClear,...}.
file(READ "${SCRIPT}" script)
string(REGEX MATCH "(asmLibraryArg|wasmImports) *= *{[^}]*}" imports "${script}")
if(NOT imports)
    message(FATAL_ERROR "${SCRIPT} has no table of its WebAssembly's imports that this can read")
endif()
string(REGEX MATCHALL "[:,{]_gl[A-Z][A-Za-z0-9_]*" calls "${imports}")
list(TRANSFORM calls REPLACE "^[:,{]_" "")
if(calls)
    # the page is not left as if it had been built
    string(REGEX REPLACE "[.]js$" "" page "${SCRIPT}")
    file(REMOVE "${page}.html" "${page}.js" "${page}.wasm")
    list(JOIN calls ", " calls)
    message(FATAL_ERROR "${SCRIPT}: the program calls ${calls} of WebGL's, which would draw ahead of the lines "
        "the page's OpenGL holds: give web/opengl.c the call, drawing what it holds first")
endif()
