# What `cmake --install` puts where, and the packages CPack makes of it: on Linux the program,
# its launcher, a desktop entry, the icon, manual pages and the documents (a Debian package);
# for Windows AmbrixPrj.exe with a read-me (a zip, and an installer).
if(NOT TARGET AmbrixPrj)
  return()
endif()

include(GNUInstallDirs)

set(ambrix_pkg_dir "${PROJECT_SOURCE_DIR}/packaging")
set(ambrix_gen_dir "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${ambrix_gen_dir}")

set(CPACK_PACKAGE_NAME "ambrix")
set(CPACK_PACKAGE_VENDOR "The Ambrix developers")
set(CPACK_PACKAGE_CONTACT "The Ambrix developers <ambrix@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "background music from two soundtracks played in turn")
# Wrapped by hand: Debian wants the long description in lines of under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Ambrix plays two MP3 files, Soundtrack.MP3 and Soundtrack1.MP3, each on its"
  "own cycle of one-second ticks, so that the two take turns with drifting"
  "overlaps and gaps. While it runs it keeps one tiny window in the top-left"
  "corner of the screen; closing it stops the music. The desktop entry starts"
  "it in ~/Music/Ambrix, or in the folder named by AMBRIX_DIR.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")

if(WIN32)
  # One folder to unzip anywhere: the program, its read-me and the licence, with Windows line
  # ends so that Notepad shows them right.
  install(TARGETS AmbrixPrj RUNTIME DESTINATION .)
  configure_file("${ambrix_pkg_dir}/README-windows.txt" "${ambrix_gen_dir}/README.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${ambrix_gen_dir}/LICENSE.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${ambrix_gen_dir}/README.txt" "${ambrix_gen_dir}/LICENSE.txt" DESTINATION .)

  # Beside the zip, an installer made with NSIS (Debian's package nsis has makensis): a
  # per-user install with a Start-menu entry and an uninstaller (packaging/windows).
  set(CPACK_GENERATOR "ZIP")
  find_program(AMBRIX_MAKENSIS NAMES makensis)
  if(AMBRIX_MAKENSIS)
    list(APPEND CPACK_GENERATOR "NSIS")
  endif()
  set(CPACK_PACKAGE_FILE_NAME "ambrix-${PROJECT_VERSION}-win32")
  set(CPACK_PROJECT_CONFIG_FILE "${ambrix_pkg_dir}/windows/CPackOptions.cmake")
  # CPack looks for NSIS.template.in here before its own.
  set(CPACK_MODULE_PATH "${ambrix_pkg_dir}/windows")
  set(CPACK_NSIS_EXECUTABLE "${AMBRIX_MAKENSIS}")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Ambrix")
  set(CPACK_AMBRIX_ICON "${PROJECT_SOURCE_DIR}/res/Ambrix.ico")
  configure_file("${ambrix_pkg_dir}/windows/README-music.txt" "${ambrix_gen_dir}/README-music.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  set(CPACK_AMBRIX_MUSIC_README "${ambrix_gen_dir}/README-music.txt")
  include(CPack)
  return()
endif()

set(ambrix_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}")

# The desktop icons: the design of the program's own MAINICON, drawn at each size hicolor
# asks for (and as SVG) when the build runs, so that docks and menus show them sharp.
find_program(AMBRIX_PYTHON NAMES python3 REQUIRED)
set(ambrix_icon_sizes 16 22 24 32 48 64 128 256)
set(ambrix_icon_dir "${ambrix_gen_dir}/hicolor")
set(ambrix_icons "${ambrix_icon_dir}/scalable/apps/ambrix.svg")
foreach(size IN LISTS ambrix_icon_sizes)
  list(APPEND ambrix_icons "${ambrix_icon_dir}/${size}x${size}/apps/ambrix.png")
endforeach()
add_custom_command(OUTPUT ${ambrix_icons}
  COMMAND "${AMBRIX_PYTHON}" "${PROJECT_SOURCE_DIR}/res/icons/draw_hicolor.py"
          "${ambrix_icon_dir}" ${ambrix_icon_sizes}
  DEPENDS "${PROJECT_SOURCE_DIR}/res/icons/draw_hicolor.py"
  COMMENT "Drawing the desktop icons" VERBATIM)

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name or time,
# so that a rebuild gives the same bytes).
find_program(AMBRIX_GZIP NAMES gzip REQUIRED)
set(VERSION "${PROJECT_VERSION}")
configure_file("${ambrix_pkg_dir}/AmbrixPrj.1" "${ambrix_gen_dir}/AmbrixPrj.1" @ONLY)
configure_file("${ambrix_pkg_dir}/changelog.in" "${ambrix_gen_dir}/changelog" @ONLY)
set(ambrix_compressed "")
foreach(src IN ITEMS "${ambrix_gen_dir}/AmbrixPrj.1" "${ambrix_pkg_dir}/ambrix-launch.1"
                     "${ambrix_gen_dir}/changelog")
  get_filename_component(name "${src}" NAME)
  set(out "${ambrix_gen_dir}/${name}.gz")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${AMBRIX_GZIP}" -9 -n -c "${src}" > "${out}"
    DEPENDS "${src}" COMMENT "Compressing ${name}")
  list(APPEND ambrix_compressed "${out}")
endforeach()
add_custom_target(ambrix_install_files ALL DEPENDS ${ambrix_icons} ${ambrix_compressed})

install(TARGETS AmbrixPrj RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The media service, which the program loads from here (see platform/linux/CMakeLists.txt).
install(TARGETS ambrix_sound LIBRARY DESTINATION "${AMBRIX_SOUND_MODULE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS "${ambrix_pkg_dir}/ambrix-launch" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ambrix_pkg_dir}/ambrix.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(DIRECTORY "${ambrix_icon_dir}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${ambrix_gen_dir}/AmbrixPrj.1.gz" "${ambrix_gen_dir}/ambrix-launch.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The README's pictures sit beside it, so that its links hold where it is installed.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
              "${ambrix_pkg_dir}/copyright"
              "${ambrix_gen_dir}/changelog.gz"
        DESTINATION "${ambrix_doc_dir}")
install(FILES "${PROJECT_SOURCE_DIR}/doc/schedule.svg" "${PROJECT_SOURCE_DIR}/doc/window-corner.png"
              "${PROJECT_SOURCE_DIR}/doc/error-box.png" "${PROJECT_SOURCE_DIR}/doc/error-box-xfwm4.png"
        DESTINATION "${ambrix_doc_dir}/doc")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font libraries are loaded when the first box is drawn, so the executable does not name
# them and dpkg-shlibdeps cannot find them: stated here (merged with what it finds).
if(AMBRIX_STATIC_FLTK)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxft2, libfontconfig1")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Without a sound server to play into, every open fails with "No sound server is available".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
include(CPack)
