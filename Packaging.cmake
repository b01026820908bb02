# cpack -G DEB: a Debian package of the installed files. Its dependencies are found by
# dpkg-shlibdeps from the libraries the programs link (Qt, SQLite driver of Qt SQL added by
# hand, since Qt loads it as a plug-in that no program links).
set(CPACK_PACKAGE_NAME talvo2-console)
set(CPACK_PACKAGE_VENDOR "Talvo 2 Console developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration console for the Talvo 2 telephone alarm communicator")
# Lines under 80 characters: dpkg shows them as they are.
set(CPACK_PACKAGE_DESCRIPTION
  "Alarm installers configure the Talvo 2 communicator with it: a customer\n"
  "database, the configuration pages, transfers over a serial cable, the event\n"
  "log, voice messages and firmware upgrades. Includes the command-line tool\n"
  "talvo2 and the simulator talvo2-sim.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Talvo 2 Console developers <developers@talvo2-console.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The folders the package makes are 0755 whatever the umask of whoever builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# The PostgreSQL driver serves only an office that keeps its customers on a server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db, libqt6sql6-psql")
include(CPack)
