# Run after a page's link (cmake -DFOLDER=... -DPAGE=index -P web-code.cmake): puts the program's
# WebAssembly, PAGE.wasm, in a script, PAGE.wasm.js, which gives the page its bytes in base64 as
# self.programWasm. A page loads a script wherever it is, opened from its file or in a sandboxed
# frame among them, where no browser would let it fetch the WebAssembly itself.
execute_process(COMMAND base64 -w 0 "${FOLDER}/${PAGE}.wasm" OUTPUT_VARIABLE encoded RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "base64 could not encode ${FOLDER}/${PAGE}.wasm")
endif()
file(WRITE "${FOLDER}/${PAGE}.wasm.js" "self.programWasm = '${encoded}';\n")
