# The Linux install and the .deb package.
#
# `cmake --install` lays out: the bundle folder under lib/quotray (the
# executables with what they read beside them; rules in src/CMakeLists.txt),
# bin/quotray and bin/quotray-tool as relative links into it, the menu
# entry, the icon theme's icons, the AppStream metadata, the manual pages
# and the package's documents. `make package` (CPack's DEB generator) packs
# the same install under /usr.

set(QUOTRAY_APP_ID "org.quotray.quotray" CACHE STRING "AppStream component id")
set(QUOTRAY_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence expression of the program")
set(QUOTRAY_MAINTAINER "Quotray developers <quotray@example.org>" CACHE STRING
  "Maintainer of the .deb package (name and e-mail address)")
set(QUOTRAY_DEB_DIR ${CMAKE_BINARY_DIR}/deb)
set(QUOTRAY_PACKAGING_SRC ${PROJECT_SOURCE_DIR}/packaging/linux)

# The links. The program finds its bundle folder from its own real path, so
# it runs through them; relative, so the install can be moved whole.
file(MAKE_DIRECTORY ${QUOTRAY_DEB_DIR}/links)
file(RELATIVE_PATH quotray_bin_to_bundle /${QUOTRAY_INSTALL_BIN_DIR} /${QUOTRAY_INSTALL_BUNDLE_DIR})
foreach(exe quotray quotray-tool)
  file(CREATE_LINK ${quotray_bin_to_bundle}/${exe} ${QUOTRAY_DEB_DIR}/links/${exe} SYMBOLIC)
endforeach()
install(FILES ${QUOTRAY_DEB_DIR}/links/quotray ${QUOTRAY_DEB_DIR}/links/quotray-tool
  DESTINATION ${QUOTRAY_INSTALL_BIN_DIR})

# The menu entry and its icon: the SVG source and the PNGs rendered from it
# by scripts/render-icons.sh.
install(FILES ${QUOTRAY_PACKAGING_SRC}/quotray.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME quotray.svg)

# AppStream metadata, with the version of this build.
configure_file(${QUOTRAY_PACKAGING_SRC}/metainfo.xml.in
  ${QUOTRAY_DEB_DIR}/${QUOTRAY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QUOTRAY_DEB_DIR}/${QUOTRAY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual pages and the package's documents, where Debian keeps them;
# compressed without a time stamp, so a rebuild gives the same bytes.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d ${QUOTRAY_RELEASE_DATE}
  OUTPUT_VARIABLE QUOTRAY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
find_program(QUOTRAY_GZIP gzip REQUIRED)
set(quotray_gzipped)
foreach(doc man/quotray.1 man/quotray-tool.1 doc/changelog)
  get_filename_component(name ${doc} NAME)
  configure_file(${QUOTRAY_PACKAGING_SRC}/${name}.in ${QUOTRAY_DEB_DIR}/${doc} @ONLY)
  add_custom_command(OUTPUT ${QUOTRAY_DEB_DIR}/${doc}.gz
    COMMAND ${QUOTRAY_GZIP} -9nkf ${QUOTRAY_DEB_DIR}/${doc}
    DEPENDS ${QUOTRAY_DEB_DIR}/${doc} VERBATIM)
  list(APPEND quotray_gzipped ${QUOTRAY_DEB_DIR}/${doc}.gz)
endforeach()
add_custom_target(quotray_install_docs ALL DEPENDS ${quotray_gzipped})
install(FILES ${QUOTRAY_DEB_DIR}/man/quotray.1.gz ${QUOTRAY_DEB_DIR}/man/quotray-tool.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUOTRAY_PACKAGING_SRC}/copyright ${QUOTRAY_DEB_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quotray)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quotray)
set(CPACK_PACKAGE_VENDOR "Quotray developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray watcher of Korean and US share prices")
set(CPACK_PACKAGE_DESCRIPTION
  "Quotray keeps a watch list of up to 30 shares (Korean shares by their\n"
  "six-character code, US shares by their ticker) current in a small\n"
  "floating window: last price, change, change percentage and volume. It\n"
  "lives in the system tray and can raise a desktop notification when a\n"
  "share's change crosses a threshold.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUOTRAY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the executables link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' Korean font where "맑은 고딕" is missing, and Qt's Korean
# texts of the standard buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
