# What `cmake --install` puts in place and what cpack packs: the web page's
# and the Windows zips. The Debian package is debian/'s.
set(CPACK_PACKAGE_NAME fractions)
set(CPACK_STRIP_FILES ON)
# Read by cpack when it runs: every timestamp that of the last commit.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_FRACTIONS_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

if(EMSCRIPTEN)
    # A zip of the page's folder (web/CMakeLists.txt installs it), stamped
    # with the last commit's time: fractions-<version>-web.zip.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME web)
elseif(WIN32)
    # One zip holding fractions.exe and, side by side, what a Windows user
    # reads: a README of their own, the manual as plain text and the licence,
    # all with CR LF line ends (the windows-zip package preset makes
    # fractions-<version>-win64.zip).
    install(TARGETS fractions RUNTIME DESTINATION .)
    find_program(GROFF_PROGRAM groff REQUIRED)
    set(texts ${CMAKE_CURRENT_BINARY_DIR}/package)
    add_custom_command(OUTPUT ${texts}/README.txt ${texts}/MANUAL.txt ${texts}/LICENSE.txt
        COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.txt
                -DOUTPUT=${texts}/README.txt -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
        COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/doc/fractions.1
                -DOUTPUT=${texts}/MANUAL.txt -DGROFF=${GROFF_PROGRAM}
                -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
        COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
                -DOUTPUT=${texts}/LICENSE.txt -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
        DEPENDS packaging/windows/README.txt doc/fractions.1 LICENSE
                ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
        VERBATIM)
    add_custom_target(windows_texts DEPENDS ${texts}/README.txt ${texts}/MANUAL.txt
                                            ${texts}/LICENSE.txt)
    # cpack after building the program alone finds them too.
    add_dependencies(fractions windows_texts)
    install(FILES ${texts}/README.txt ${texts}/MANUAL.txt ${texts}/LICENSE.txt DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    # Beside the zip, its SHA-256 as `sha256sum -c` reads it, which is what
    # winget, Scoop and Chocolatey manifests ask for.
    set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
    # The Debian way: the program, its manual page and, as Debian policy
    # asks, the copyright and changelog, both texts compressed the way Debian
    # does it (gzip -9n: no name, no timestamp). Nothing packs it here.
    include(GNUInstallDirs)
    install(TARGETS fractions RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # debhelper installs debian/'s own copyright and changelog, and would
    # find these two in its way.
    option(FRACTIONS_INSTALL_DEBIAN_DOCS
           "Install the package's copyright and changelog.gz (off when built under dh)" ON)
    set(docs doc/fractions.1)
    if(FRACTIONS_INSTALL_DEBIAN_DOCS)
        list(APPEND docs packaging/changelog)
    endif()

    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(compressed_docs)
    foreach(doc ${docs})
        get_filename_component(name ${doc} NAME)
        set(copy ${CMAKE_CURRENT_BINARY_DIR}/package/${name})
        add_custom_command(OUTPUT ${copy}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${doc} ${copy}
            COMMAND ${GZIP_PROGRAM} -9nf ${copy}
            DEPENDS ${doc}
            VERBATIM)
        list(APPEND compressed_docs ${copy}.gz)
    endforeach()
    add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/fractions.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(FRACTIONS_INSTALL_DEBIAN_DOCS)
        install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
endif()
if(EMSCRIPTEN OR WIN32)
    include(CPack)
endif()
