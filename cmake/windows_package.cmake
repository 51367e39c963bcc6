# The Windows package: one zip holding fractions.exe, the README and the
# licence side by side (`cpack -G ZIP` makes fractions-<version>-win64.zip).
install(TARGETS fractions RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_PACKAGE_NAME fractions)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
