# The Windows package: one zip holding fractions.exe, the README and the
# licence side by side (`cpack -G ZIP` makes fractions-<version>-win64.zip).
install(TARGETS fractions RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
