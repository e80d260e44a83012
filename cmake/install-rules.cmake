# What cmake --install and cpack put in place: the program and what goes with it, for each build.
include(GNUInstallDirs)
if(EMSCRIPTEN)
    # the page, with the files it names beside it, by the names the build gave them, each with
    # its gzipped copy
    install(FILES "$<TARGET_FILE:viewer_exe>" "$<TARGET_FILE:viewer_exe>.gz" "${PROJECT_BINARY_DIR}/icon.png"
        DESTINATION .)
    install(CODE "
        file(GLOB shipped \"${PROJECT_BINARY_DIR}/*.????????.js*\" \"${PROJECT_BINARY_DIR}/*.????????.css*\")
        file(INSTALL \${shipped} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")")
    install(FILES LICENSE DESTINATION .)
elseif(WIN32)
    install(TARGETS viewer_exe)
    install(FILES LICENSE DESTINATION .)
else()
    # Installed as glut-teapot (docs/building.md says why), with its man page, and the desktop entry
    # and icon that put it in a desktop's menu.
    install(PROGRAMS "$<TARGET_FILE:viewer_exe>" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME glut-teapot)
    # what install(TARGETS) does when asked to strip (cmake --install --strip, and cpack), and the
    # compiler's notes too, as Debian's own packages are stripped
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/glut-teapot\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
    install(FILES dist/glut-teapot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES dist/glut-teapot.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
    if(VIEWER_DEBIAN_PACKAGE)
        include(cmake/debian-package.cmake)
    else()
        install(FILES dist/glut-teapot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/glut-teapot)
    endif()
endif()

if(WIN32)
    # cpack: a zip of the program, how to run it, and the notices of the libraries linked into it
    install(FILES docs/windows-readme.txt DESTINATION . RENAME README.txt)
    if(CMAKE_CROSSCOMPILING)
        install(FILES "${VIEWER_THIRD_PARTY_NOTICES}" DESTINATION .)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME viewer-${PROJECT_VERSION}-windows-x86)
    include(CPack)
elseif(EMSCRIPTEN)
    # cpack: a zip of the page, how to serve it, and the notices of the libraries built into it
    install(FILES docs/web-readme.txt DESTINATION . RENAME README.txt)
    install(FILES "${VIEWER_THIRD_PARTY_NOTICES}" DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME viewer-${PROJECT_VERSION}-web)
    include(CPack)
endif()
