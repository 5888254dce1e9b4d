# Install rules and the Debian package of Obrenta Torvello. Included from the top-level
# CMakeLists.txt after the programs are defined (the CLI target installs itself to bin).
include(GNUInstallDirs)
set(OBRENTA_PACKAGING ON)

set(_pkg ${CMAKE_CURRENT_LIST_DIR})
set(_res ${CMAKE_CURRENT_LIST_DIR}/../res/shell)

if(TARGET obrenta-torvello)
  install(TARGETS obrenta-torvello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_pkg}/obrenta-torvello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_res}/obrenta-torvello.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES ${_res}/obrenta-torvello-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
    RENAME obrenta-torvello.png)
  # The user guide that Software Help (F1) opens, found from bin/ as ../share/obrenta-torvello/help.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/src/shell/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/obrenta-torvello/help)
endif()

# Manual pages, compressed the way Debian ships them.
find_program(OBRENTA_GZIP gzip)
set(_man_pages obrenta-torvello-cli.1)
if(TARGET obrenta-torvello)
  list(APPEND _man_pages obrenta-torvello.1)
endif()
foreach(_page IN LISTS _man_pages)
  if(OBRENTA_GZIP)
    set(_gz ${CMAKE_BINARY_DIR}/man/${_page}.gz)
    add_custom_command(OUTPUT ${_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${OBRENTA_GZIP} -9 -n -c ${_pkg}/${_page} > ${_gz}
      DEPENDS ${_pkg}/${_page}
      VERBATIM)
    list(APPEND _man_outputs ${_gz})
    install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${_pkg}/${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(_man_outputs)
  add_custom_target(obrenta_man_pages ALL DEPENDS ${_man_outputs})
endif()

# Debian package: cpack -G DEB in the build folder (use a Release build without sanitizers).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME obrenta-torvello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Obrenta Torvello")
set(CPACK_PACKAGE_CONTACT "Obrenta Torvello <support@obrentatorvello.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged OpenDocument files")
set(CPACK_PACKAGE_DESCRIPTION
  "Obrenta Torvello reads damaged OpenDocument files (formulas, texts, spreadsheets, presentations,\ndrawings and their templates) byte by byte for ZIP local file headers, extracts every entry it\ncan, restores content.xml when it is missing or too short and packs the result into a fresh\narchive. It comes as a Qt desktop program and as a command-line program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.obrentatorvello.com/")
# The runtime libraries (Qt 6, zlib, minizip, the C++ runtime) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links, mail addresses and folders open through xdg-open; LibreOffice Math opens the result.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-math | libreoffice-writer")
include(CPack)
