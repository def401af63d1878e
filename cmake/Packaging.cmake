# Install rules and the release packages: a Debian package and a tarball.
#
#   cmake --install build --prefix DIR     everything below DIR (lib/vst3, lib/lv2, bin, share)
#   cmake --build build --target package   revenant_<version>_amd64.deb and
#                                          revenant-<version>-linux-x86_64.tar.gz in build/
#
# Components: "runtime" (bundles, executables, manual page) goes into both
# packages; "desktop" (menu entry, icon, bash completion, Debian docs) only into
# the .deb; "archive" (INSTALL.txt, COPYRIGHT) only into the tarball.

get_target_property(_product Revenant JUCE_PRODUCT_NAME)
set(_pkgsrc "${CMAKE_SOURCE_DIR}/packaging")
set(_pkgbin "${CMAKE_BINARY_DIR}/packaging")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The bundles. Their binaries go through install(TARGETS) so that packaging
# strips them; the rest of each bundle (LV2 data) is copied as built.
# Plug-in binaries are loaded, never run: not executable, as Debian installs them.
set(_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS Revenant_VST3
  LIBRARY DESTINATION "lib/vst3/${_product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
  PERMISSIONS ${_module_permissions} COMPONENT runtime)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Revenant_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/"
  DESTINATION "lib/vst3/${_product}.vst3" COMPONENT runtime
  PATTERN "*.so" EXCLUDE)
install(TARGETS Revenant_LV2 LIBRARY DESTINATION "lib/lv2/${_product}.lv2"
  PERMISSIONS ${_module_permissions} COMPONENT runtime)
install(DIRECTORY "$<TARGET_FILE_DIR:Revenant_LV2>/"
  DESTINATION "lib/lv2/${_product}.lv2" COMPONENT runtime
  FILES_MATCHING PATTERN "*.ttl")

# The two programs. The app's file is "revenant"; its window keeps the plug-in's name.
set_target_properties(Revenant_Standalone PROPERTIES OUTPUT_NAME revenant)
install(TARGETS Revenant_Standalone revenant-render RUNTIME DESTINATION bin COMPONENT runtime)
install(PROGRAMS "${CMAKE_BINARY_DIR}/revenant-render-farm" DESTINATION bin COMPONENT runtime)
install(FILES "${CMAKE_BINARY_DIR}/farm/farm_setup.py" DESTINATION share/revenant/farm COMPONENT runtime)

# Generated texts: the version goes in at configure time; Debian wants
# documentation compressed without a time stamp (gzip -n).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP REVENANT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%cD
    OUTPUT_VARIABLE REVENANT_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT REVENANT_CHANGELOG_DATE)
    string(TIMESTAMP REVENANT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
endif()
configure_file("${_pkgsrc}/revenant-render.1" "${_pkgbin}/revenant-render.1" @ONLY)
configure_file("${_pkgsrc}/revenant.1" "${_pkgbin}/revenant.1" @ONLY)
configure_file("${_pkgsrc}/revenant-render-farm.1" "${_pkgbin}/revenant-render-farm.1" @ONLY)
configure_file("${_pkgsrc}/changelog.in" "${_pkgbin}/changelog" @ONLY)
configure_file("${_pkgsrc}/INSTALL.txt.in" "${_pkgbin}/INSTALL.txt" @ONLY)
set(_gzipped)
foreach(_doc revenant-render.1 revenant-render-farm.1 revenant.1 changelog)
  add_custom_command(OUTPUT "${_pkgbin}/${_doc}.gz"
    COMMAND gzip -9 -n -c "${_pkgbin}/${_doc}" > "${_pkgbin}/${_doc}.gz"
    DEPENDS "${_pkgbin}/${_doc}"
    VERBATIM)
  list(APPEND _gzipped "${_pkgbin}/${_doc}.gz")
endforeach()
add_custom_target(revenant_package_docs ALL DEPENDS ${_gzipped})

install(FILES "${_pkgbin}/revenant-render.1.gz" "${_pkgbin}/revenant-render-farm.1.gz"
  DESTINATION share/man/man1 COMPONENT runtime)
install(FILES "${_pkgbin}/revenant.1.gz" DESTINATION share/man/man1 COMPONENT desktop)

install(FILES "${_pkgsrc}/revenant.desktop" DESTINATION share/applications COMPONENT desktop)
install(FILES "${_pkgsrc}/revenant.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT desktop)
install(FILES "${_pkgsrc}/revenant-render.bash-completion" DESTINATION share/bash-completion/completions
  RENAME revenant-render COMPONENT desktop)
install(FILES "${_pkgsrc}/copyright" "${_pkgbin}/changelog.gz" DESTINATION share/doc/revenant COMPONENT desktop)
# The manual (cmake/Manual.cmake installs it) in the desktop's documentation index.
install(FILES "${_pkgsrc}/revenant.doc-base" DESTINATION share/doc-base RENAME revenant.revenant-manual COMPONENT desktop)

# Only the tarball's own texts; a plain cmake --install leaves them out.
install(FILES "${_pkgbin}/INSTALL.txt" DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES "${_pkgsrc}/copyright" DESTINATION . RENAME COPYRIGHT COMPONENT archive EXCLUDE_FROM_ALL)

# ---------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME revenant)
set(CPACK_PACKAGE_VENDOR "Osmund Works")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Osmund Works <revenant@osmund.works>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://osmund.works/plugins/revenant")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reverse reverb and reverse delay swells (VST3, LV2, app)")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME "revenant_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# revenant-render-farm is Python and drives GNU parallel, rsync and ssh; the
# computed library dependencies are added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, rsync, openssh-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The long description, below the summary line; cpack indents it the Debian way.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Revenant builds swells: the rising, sucked-in tail that leads into a word,
a hit or a phrase, made from a reversed reverb or delay.

Live Preverb works while the song plays: switch it on, pick a note length,
and every sound gets a swell that lands on it (the host's delay compensation
lines it up). The Ember Vault is an offline workbench: drop a phrase in,
create a swell from six delay and five reverb engines, shape it, and drag it
to the timeline or export it as a 24-bit WAV file.

This package contains the VST3 plug-in (/usr/lib/vst3), the LV2 plug-in
(/usr/lib/lv2), the Standalone app (revenant) and revenant-render, which
renders swells for whole folders of audio files from the command line
(revenant-render-farm spreads them over many machines).")

set(REVENANT_TARBALL_NAME "revenant-${PROJECT_VERSION}-linux-x86_64")

# Which components each generator takes (read by cpack for each generator).
configure_file("${_pkgsrc}/CPackPerGenerator.cmake.in" "${_pkgbin}/CPackPerGenerator.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${_pkgbin}/CPackPerGenerator.cmake")

include(CPack)
