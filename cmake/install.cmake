# What `cmake --install` puts in place, and the Debian package made of it
# (`cpack -G DEB` in the build folder).
#
# Linux: bin/quorvil; the desktop entry, the icon in the hicolor theme, the
# AppStream metadata and the MIME types of checksum lists, all under the
# program's reverse-DNS id; the manual page; and the copyright and changelog
# that Debian packages carry. Windows: the program alone.
include(GNUInstallDirs)

set(QUORVIL_APP_ID io.github.quorvil.Quorvil)
set(QUORVIL_ASSETS ${PROJECT_SOURCE_DIR}/assets)

install(TARGETS quorvil RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  install(FILES ${QUORVIL_ASSETS}/linux/${QUORVIL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QUORVIL_ASSETS}/linux/${QUORVIL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${QUORVIL_ASSETS}/linux/${QUORVIL_APP_ID}.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${QUORVIL_ASSETS}/icons/quorvil-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${QUORVIL_APP_ID}.png)
  endforeach()
  install(FILES ${QUORVIL_ASSETS}/icons/quorvil.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUORVIL_APP_ID}.svg)

  # The manual page and the changelog go compressed, without a time stamp in
  # the gzip header (so the package is the same each time it is made).
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/quorvil)
  install(FILES ${QUORVIL_ASSETS}/linux/copyright DESTINATION ${doc})
  find_program(QUORVIL_GZIP gzip)
  if(QUORVIL_GZIP)
    foreach(pair "linux/quorvil.1|${CMAKE_INSTALL_MANDIR}/man1/quorvil.1.gz"
                 "linux/changelog|${doc}/changelog.gz")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 source)
      list(GET pair 1 target)
      install(CODE "
        set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${target}\")
        get_filename_component(folder \"\${target}\" DIRECTORY)
        file(MAKE_DIRECTORY \"\${folder}\")
        message(STATUS \"Installing: \${target}\")
        execute_process(COMMAND \"${QUORVIL_GZIP}\" -9n -c \"${QUORVIL_ASSETS}/${source}\"
          OUTPUT_FILE \"\${target}\" RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"gzip failed for \${target}\")
        endif()
        file(CHMOD \"\${target}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
    endforeach()
  endif()
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME quorvil)
set(CPACK_PACKAGE_VENDOR "The Quorvil developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvil maintainers <maintainers@users.noreply.c-seed-68472713.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compute and verify SHA-2 digests of files and text")
set(CPACK_PACKAGE_DESCRIPTION
  "A small desktop tool that shows the SHA-224, SHA-256, SHA-384 and SHA-512
digests of typed text as it is typed, and hashes queued files on a
background worker. It verifies files against checksum lists such as
SHA256SUMS (each file marked as matching, not matching, missing or
unreadable) and saves lists that sha256sum -c checks. The file manager
offers it for checksum lists and folders.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/quorvil/quorvil")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin of Qt (xcb or wayland), which no
# library of the program links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
