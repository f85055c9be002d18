# cpack -G DEB: one package with both programs and the desktop files.
set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged AVI video files by rebuilding their index")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel repairs AVI files in place: it rebuilds the idx1 index from the
chunks behind the movi list, searching past invalid data, and corrects the
header counts. It comes as a window (quorvel) and a command (quorvel-cli).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "quorvel")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's faces: its CJK hints, and the face its layout was drawn for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
include(CPack)
