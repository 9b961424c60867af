# How `cmake --install` lays the application out, the way Debian does: the executable, the local
# cloud service and a link to the system's ffmpeg together in lib/taliro-companion (the
# application runs programs only from beside its own executable), a link to the executable on
# the path, and the launcher entry, icons, AppStream metadata and documentation under share/.

set(TALIRO_INSTALLED_FFMPEG "/usr/bin/ffmpeg" CACHE STRING
    "The system's ffmpeg that the installed application links beside its executable")
set(TALIRO_APP_DIR "lib/taliro-companion")
set(TALIRO_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(TALIRO_ID "com.mervantis.taliro-companion")

install(TARGETS taliro-companion taliro-cloud-local RUNTIME DESTINATION "${TALIRO_APP_DIR}")
install(FILES "${TALIRO_PACKAGING_DIR}/LICENSE.ffmpeg" DESTINATION "${TALIRO_APP_DIR}")
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(MAKE_DIRECTORY \"\${root}/bin\")
    file(CREATE_LINK \"../${TALIRO_APP_DIR}/taliro-companion\" \"\${root}/bin/taliro-companion\"
         SYMBOLIC)
    # Relative, as Debian wants a link within /usr.
    file(RELATIVE_PATH ffmpeg \"\${CMAKE_INSTALL_PREFIX}/${TALIRO_APP_DIR}\" \"${TALIRO_INSTALLED_FFMPEG}\")
    file(CREATE_LINK \"\${ffmpeg}\" \"\${root}/${TALIRO_APP_DIR}/ffmpeg\" SYMBOLIC)
")

install(FILES "${TALIRO_PACKAGING_DIR}/${TALIRO_ID}.desktop" DESTINATION share/applications)
install(FILES "${TALIRO_PACKAGING_DIR}/${TALIRO_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${TALIRO_PACKAGING_DIR}/${TALIRO_ID}.svg"
        DESTINATION share/icons/hicolor/scalable/apps)

# The PNG sizes of the icon, drawn from its SVG.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TALIRO_ICON_PNGS "")
foreach(size 16 24 32 48 64 128 256 512)
    set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${TALIRO_ID}.png")
    add_custom_command(OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
        COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}"
                "${TALIRO_PACKAGING_DIR}/${TALIRO_ID}.svg"
        DEPENDS "${TALIRO_PACKAGING_DIR}/${TALIRO_ID}.svg" VERBATIM)
    list(APPEND TALIRO_ICON_PNGS "${png}")
    install(FILES "${png}" DESTINATION "share/icons/hicolor/${size}x${size}/apps")
endforeach()

# Debian keeps manual pages and changelogs compressed, without a time stamp inside.
set(TALIRO_COMPRESSED_DOCS "")
foreach(doc taliro-companion.1 changelog)
    set(gz "${CMAKE_BINARY_DIR}/docs/${doc}.gz")
    add_custom_command(OUTPUT "${gz}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/docs"
        COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" "${TALIRO_PACKAGING_DIR}/${doc}" "${gz}"
        DEPENDS "${TALIRO_PACKAGING_DIR}/${doc}" VERBATIM)
    list(APPEND TALIRO_COMPRESSED_DOCS "${gz}")
endforeach()
add_custom_target(taliro_install_data ALL DEPENDS ${TALIRO_ICON_PNGS} ${TALIRO_COMPRESSED_DOCS})

install(FILES "${CMAKE_BINARY_DIR}/docs/taliro-companion.1.gz" DESTINATION share/man/man1)
install(FILES "${CMAKE_BINARY_DIR}/docs/changelog.gz" "${TALIRO_PACKAGING_DIR}/copyright"
        DESTINATION share/doc/taliro-companion)
