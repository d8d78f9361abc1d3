# The Windows build (MinGW-w64, see windows-toolchain.cmake): the programs'
# resources and subsystems, and a bundle folder that runs as it is: the two
# programs with every DLL they load, Qt's platform and style plugins and
# Qt's Korean translation beside the shipped files.

set(QUOTRAY_QT_TRANSLATIONS_DIR /usr/share/qt6/translations
    CACHE PATH "Folder holding Qt's qtbase_ko.qm (Debian: qt6-translations-l10n)")

# Unicode Windows API throughout; no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The icon and version resource of a program.
function(quotray_windows_resources target description)
  set(QUOTRAY_RC_NAME ${target})
  set(QUOTRAY_RC_DESCRIPTION "${description}")
  set(QUOTRAY_RC_ICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${CMAKE_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${target}.rc)
endfunction()

# Copies into `dest` the given Qt plugins (paths below Qt's plugins folder,
# kept in their subfolders) and every DLL that they and the programs load,
# found in the Qt, library and MinGW folders; system DLLs stay out.
function(quotray_windows_runtime name dest)
  cmake_parse_arguments(ARG "" "" "PROGRAMS;PLUGINS" ${ARGN})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(gcc_runtime_dir "${stdcxx}" DIRECTORY)
  set(dirs ${QUOTRAY_WINDOWS_QT}/bin ${QUOTRAY_WINDOWS_DEPS}/bin ${gcc_runtime_dir}
           /usr/${QUOTRAY_MINGW_TRIPLE}/lib /usr/${QUOTRAY_MINGW_TRIPLE}/bin)
  # "|"-separated: the lists pass through the command line whole.
  set(programs)
  foreach(p IN LISTS ARG_PROGRAMS)
    list(APPEND programs $<TARGET_FILE:${p}>)
  endforeach()
  set(plugins)
  set(copy_plugins)
  foreach(p IN LISTS ARG_PLUGINS)
    get_filename_component(sub ${p} DIRECTORY)
    list(APPEND plugins ${QUOTRAY_WINDOWS_QT}/plugins/${p})
    list(APPEND copy_plugins
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}/${sub}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUOTRAY_WINDOWS_QT}/plugins/${p} ${dest}/${sub}/)
  endforeach()
  string(REPLACE ";" "|" programs "${programs}")
  string(REPLACE ";" "|" plugin_list "${plugins}")
  string(REPLACE ";" "|" dirs "${dirs}")
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}" "-DPLUGINS=${plugin_list}" "-DDIRS=${dirs}"
            -DDEST=${dest} -DOBJDUMP=${QUOTRAY_MINGW_TRIPLE}-objdump
            -P ${PROJECT_SOURCE_DIR}/cmake/windows/deploy-runtime.cmake
    ${copy_plugins}
    DEPENDS ${ARG_PROGRAMS}
    COMMENT "Copying the DLLs and plugins of ${ARG_PROGRAMS} into ${dest}"
    VERBATIM)
endfunction()

# Qt plugins every program needs: the Windows platform, the native style,
# and the reader of the .ico files (window and tray icons).
set(QUOTRAY_WINDOWS_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)

function(quotray_windows_bundle)
  # No console window for the tray program; the tool stays a console program.
  set_target_properties(quotray PROPERTIES WIN32_EXECUTABLE ON)
  quotray_windows_resources(quotray "Quotray: tray quote watcher")
  quotray_windows_resources(quotray-tool "Quotray command-line tool")

  quotray_windows_runtime(quotray_windows_runtime ${QUOTRAY_BUNDLE_DIR}
    PROGRAMS quotray quotray-tool PLUGINS ${QUOTRAY_WINDOWS_PLUGINS})
  add_custom_command(TARGET quotray_windows_runtime POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUOTRAY_BUNDLE_DIR}/translations
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUOTRAY_QT_TRANSLATIONS_DIR}/qtbase_ko.qm
            ${QUOTRAY_BUNDLE_DIR}/translations/
    VERBATIM)
endfunction()
