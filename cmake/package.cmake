# The Debian package: cpack -G DEB in the build folder. Its dependencies come
# from the shared libraries the programs link (dpkg-shlibdeps), not from a
# list kept by hand, but for the SQL drivers: Qt loads them as plugins, which
# no program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gasbench)
set(CPACK_PACKAGE_VENDOR "The gasbench developers")
set(CPACK_PACKAGE_CONTACT "The gasbench developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench tool for gas sensor modules on a serial line (Modbus RTU)")
set(CPACK_PACKAGE_DESCRIPTION [[
gasbench reads and configures one gas sensor module over a serial line. It is
a Modbus RTU master: every action that reaches the module sends one 8-byte
request, and every reply is decoded into the window's fields. The window's
texts are Chinese.

gasbench-cli finds, reads and configures the module from scripts: every
write read back, exit statuses a production line can act on, JSON output.
gasbench-sim, a simulated module on a pseudo-terminal, stands in for a sensor.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every run is kept in the bench's own SQLite history first: without its
# driver no run is kept. The PostgreSQL driver serves only a history shared
# by several benches (--history postgresql://…), which a bench on its own
# never opens; recommended, so that a line's benches have it without a
# second step, and one that goes without is told so when it asks for it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# Every text of the window is Chinese: without a font that has Chinese it
# shows boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, libqt6sql6-psql")
include(CPack)
