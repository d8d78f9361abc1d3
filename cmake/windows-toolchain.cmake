# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads:
# std::thread needs them) against the libraries scripts/windows/deps.sh
# built: its prefix comes from QUOTRAY_WINDOWS_DEPS (cache or environment),
# by default build/windows-deps of this source tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUOTRAY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUOTRAY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOTRAY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUOTRAY_MINGW_TRIPLE}-windres)

if(NOT QUOTRAY_WINDOWS_DEPS)
  if(DEFINED ENV{QUOTRAY_WINDOWS_DEPS})
    set(QUOTRAY_WINDOWS_DEPS "$ENV{QUOTRAY_WINDOWS_DEPS}")
  else()
    get_filename_component(QUOTRAY_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" ABSOLUTE)
  endif()
endif()
set(QUOTRAY_WINDOWS_DEPS "${QUOTRAY_WINDOWS_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")
# try_compile projects see the same prefix.
set(ENV{QUOTRAY_WINDOWS_DEPS} "${QUOTRAY_WINDOWS_DEPS}")
set(QUOTRAY_WINDOWS_QT "${QUOTRAY_WINDOWS_DEPS}/qt6-mingw-w64")

set(CMAKE_FIND_ROOT_PATH /usr/${QUOTRAY_MINGW_TRIPLE} ${QUOTRAY_WINDOWS_DEPS} ${QUOTRAY_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's host tools (moc, rcc, uic) are the build machine's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config sees only the Windows libraries, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUOTRAY_WINDOWS_DEPS}/lib/pkgconfig:/usr/${QUOTRAY_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Windows programs run under Wine when tests or tools run them here.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUOTRAY_WINE wine)
  if(QUOTRAY_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOTRAY_WINE})
  endif()
endif()
