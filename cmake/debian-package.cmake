# The Debian package of the viewer (cpack --preset deb): glut-teapot_VERSION_ARCH.deb, laid out
# as Debian's policy asks, beside the program, its desktop entry and its icon: its man page
# and changelog compressed by gzip without a time stamp, the machine-readable copyright file,
# and its dependencies computed from the program by dpkg-shlibdeps.
find_program(VIEWER_GZIP gzip REQUIRED)
find_program(VIEWER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VIEWER_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "No dpkg-shlibdeps, which computes the package's dependencies: scripts/setup package installs it")
endif()
set(debian "${PROJECT_BINARY_DIR}/debian")
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/glut-teapot)

# The copyright file's licence is the project's LICENSE, its paragraphs as the format writes
# them: each line indented by a space, and an empty line as " .".
file(READ LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " VIEWER_LICENCE_TEXT " ${licence}")
configure_file(dist/copyright.in "${debian}/copyright" @ONLY)

foreach(file glut-teapot.1 changelog)
    add_custom_command(OUTPUT "${debian}/${file}.gz"
        COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/dist/${file}" "${debian}/${file}"
        COMMAND "${VIEWER_GZIP}" -9nf "${debian}/${file}"
        DEPENDS "${PROJECT_SOURCE_DIR}/dist/${file}"
        VERBATIM)
endforeach()
add_custom_target(viewer_debian_files ALL DEPENDS "${debian}/glut-teapot.1.gz" "${debian}/changelog.gz")

install(FILES "${debian}/glut-teapot.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${debian}/copyright" "${debian}/changelog.gz" DESTINATION ${docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glut-teapot)
set(CPACK_PACKAGE_CONTACT "maintainers <maintainers@users.noreply.c-seed-d86dfe86.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wire-frame teapot in one GLUT window")
# the extended description, in lines of under 80 characters, as Debian's tools show it
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A minimal OpenGL viewer: one window of 640 by 480 pixels that shows GLUT's\n"
    "teapot in white lines on black, in perspective from a fixed camera. It draws\n"
    "through freeglut, OpenGL and GLU, redraws whenever the window system asks,\n"
    "and fits its projection to the window whenever the window is resized.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
