# The Windows package: one zip holding fractions.exe, the README and the
# licence side by side (`cpack -G ZIP` makes fractions-<version>-win64.zip).
install(TARGETS fractions RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
# Read by cpack after every setting of the project, the Debian prefix included.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows_cpack.cmake)
