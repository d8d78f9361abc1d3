# The Windows test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR),
# from tests/bin, which gets the same DLLs and plugins as the bundle, with
# the offscreen platform for the window tests.
#
# Not built for Windows, and why:
# - test_tool_config, test_quote_tool and the quotray-tool cases of
#   test_tickers run the tool through the POSIX shell (quoting, redirection,
#   exit status from waitpid); the tool itself is run under Wine by the
#   end-to-end test.
# - test_notify_dbus: Windows has no session bus; alerts go to the tray
#   balloon there.
# - the Linux end-to-end tests (X11 window classes of a Linux program); the
#   Wine end-to-end test below takes their place.
# Skipped at run time, with the reason in the program's output (each program
# is one test here, see quotray_gtest):
# - ConfigFile.KilledWriterNeverLeavesATruncatedFile needs fork();
# - the read-only-folder case of LockFailures: folder permissions bind no
#   user there.

set(QUOTRAY_WINDOWS_TEST_PROGRAMS
  test_base test_core test_platform test_controller test_providers test_providers_concurrency test_tickers
  test_tickers_concurrency test_refresh test_refresh_concurrency test_refresh_stress
  test_price_window test_settings_window test_watchlist_edit test_screens test_targets_window test_hotkey
  test_autostart_win)
set(QUOTRAY_TEST_BIN ${CMAKE_BINARY_DIR}/tests/bin)

quotray_windows_runtime(quotray_test_runtime ${QUOTRAY_TEST_BIN}
  PROGRAMS ${QUOTRAY_WINDOWS_TEST_PROGRAMS}
  PLUGINS ${QUOTRAY_WINDOWS_PLUGINS} platforms/qoffscreen.dll)
# Qt's Korean translation beside the programs, as in the bundle.
add_custom_command(TARGET quotray_test_runtime POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUOTRAY_TEST_BIN}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUOTRAY_QT_TRANSLATIONS_DIR}/qtbase_ko.qm
          ${QUOTRAY_TEST_BIN}/translations/
  VERBATIM)

# End to end: quotray.exe under Wine on Xvfb with trayer, against the Linux
# build's fixture quote server (reached over loopback as "localhost").
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUOTRAY_HOST_FIXTURE_SERVER ${PROJECT_SOURCE_DIR}/build/release/tests/bin/fixture_quote_server
    CACHE FILEPATH "The build machine's fixture quote server (make build)")
add_test(NAME e2e_wine
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/e2e/test_wine.py
          --bundle ${QUOTRAY_BUNDLE_DIR} --server ${QUOTRAY_HOST_FIXTURE_SERVER}
          --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
set_tests_properties(e2e_wine PROPERTIES TIMEOUT 300 LABELS e2e COST 60)

# The installer (make windows-installer) under Wine: silent install, the
# installed program starting, silent uninstall keeping the user's data.
add_test(NAME installer_wine
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/e2e/test_installer.py
          --setup ${PROJECT_SOURCE_DIR}/dist/Quotray-${PROJECT_VERSION}-setup.exe
          --prefix ${CMAKE_BINARY_DIR}/wineprefix-installer
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
set_tests_properties(installer_wine PROPERTIES TIMEOUT 600 LABELS e2e COST 70)
