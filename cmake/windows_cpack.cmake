# No /usr in a zip: its folder holds the files themselves.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
