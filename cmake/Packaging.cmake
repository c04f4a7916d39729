# Install layout and Debian packages.
#
#   <prefix>/lib/marrowby/marrowby          the executable
#   <prefix>/lib/marrowby/marrowby.ini      relative link to <sysconfdir>/marrowby/marrowby.ini
#   <prefix>/lib/marrowby/<window module>   the Qt window, loaded from beside the executable
#   <prefix>/lib/marrowby/<TLS module>      OpenSSL for https posts, loaded the same way
#   <prefix>/bin/marrowby                   relative link to ../lib/marrowby/marrowby
#   <sysconfdir>/marrowby/marrowby.ini      the settings (a conffile: upgrades keep local edits)
#   <prefix>/lib/marrowby/marrowby-spool    the spool tool the hooks report through
#   <prefix>/share/man/man1/                marrowby(1), marrowby-spool(1), compressed
#   <prefix>/lib/systemd/system/            marrowby-flush@.service and .timer: the flush of one
#                                           hooks folder every 5 minutes (not enabled)
#   <prefix>/share/doc/marrowby/            README, example settings, hooks, demo receiver
#
# The executable reads marrowby.ini beside its real path, so /usr/bin/marrowby reads
# /etc/marrowby/marrowby.ini. The links are relative so that the same tree works installed and
# extracted into any folder. Packages are made for the prefix /usr (sysconfdir /etc):
#   cmake -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON ...; cpack
#
# Components: "marrowby" (executable, TLS module, settings, docs and hooks; no Qt, so a server
# that only runs hooks installs no graphical libraries; the TLS module makes it depend on libssl3)
# and "marrowby-window" (the window module and, through
# its package's dependencies, the Qt 6 runtime). The first recommends the second.

include(GNUInstallDirs)

set(marrowby_libdir lib/marrowby)
set(marrowby_config_dir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/marrowby)
set(marrowby_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/marrowby)
set(marrowby_links ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${marrowby_links})

if(TARGET marrowby)
  install(TARGETS marrowby RUNTIME DESTINATION ${marrowby_libdir} COMPONENT marrowby)

  file(RELATIVE_PATH to_executable ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${marrowby_libdir}/marrowby)
  file(CREATE_LINK ${to_executable} ${marrowby_links}/marrowby SYMBOLIC)
  install(FILES ${marrowby_links}/marrowby DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT marrowby)

  file(RELATIVE_PATH to_settings ${CMAKE_INSTALL_PREFIX}/${marrowby_libdir}
       ${marrowby_config_dir}/marrowby.ini)
  file(CREATE_LINK ${to_settings} ${marrowby_links}/marrowby.ini SYMBOLIC)
  install(FILES ${marrowby_links}/marrowby.ini DESTINATION ${marrowby_libdir} COMPONENT marrowby)

  install(FILES examples/marrowby.ini DESTINATION ${marrowby_config_dir} COMPONENT marrowby)
  install(FILES README.md examples/marrowby.ini DESTINATION ${marrowby_doc_dir} COMPONENT marrowby)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/window.png)
    install(FILES docs/window.png DESTINATION ${marrowby_doc_dir}/docs COMPONENT marrowby)
  endif()
  install(PROGRAMS examples/hooks/svn-post-commit examples/hooks/git-post-receive
          DESTINATION ${marrowby_doc_dir}/examples/hooks COMPONENT marrowby)
  install(PROGRAMS examples/receiver/receiver.py
          DESTINATION ${marrowby_doc_dir}/examples/receiver COMPONENT marrowby)

  install(PROGRAMS examples/hooks/marrowby-spool DESTINATION ${marrowby_libdir} COMPONENT marrowby)

  # Manual pages go compressed, without a time stamp, so the package is the same at every build.
  foreach(page marrowby.1 marrowby-spool.1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${marrowby_links}/${page}.gz
                    RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
      message(FATAL_ERROR "gzip of ${page} failed")
    endif()
    install(FILES ${marrowby_links}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT marrowby)
  endforeach()

  install(FILES examples/systemd/marrowby-flush@.service examples/systemd/marrowby-flush@.timer
          DESTINATION lib/systemd/system COMPONENT marrowby)

  file(WRITE ${marrowby_links}/conffiles "${marrowby_config_dir}/marrowby.ini\n")
endif()

if(TARGET marrowby_tls_module)
  install(TARGETS marrowby_tls_module LIBRARY DESTINATION ${marrowby_libdir} COMPONENT marrowby)
endif()

if(TARGET marrowby_window_module)
  install(TARGETS marrowby_window_module LIBRARY DESTINATION ${marrowby_libdir}
          COMPONENT marrowby-window)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marrowby)
set(CPACK_PACKAGE_CONTACT "Marrowby maintainers <marrowby@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_MARROWBY_PACKAGE_NAME marrowby)
set(CPACK_DEBIAN_MARROWBY_DESCRIPTION
    "Reports a version-control commit to a web application\n\
A commit hook writes the commit log and starts marrowby with the switch\n\
/hidden, which posts the revision, repository, author and comment as one\n\
multipart/form-data request and ends. The Subversion and git hooks shipped\n\
as examples keep every report the web application cannot take yet in a\n\
spool and send it later, in commit order.")
set(CPACK_DEBIAN_MARROWBY_PACKAGE_RECOMMENDS marrowby-window)
set(CPACK_DEBIAN_MARROWBY_PACKAGE_CONTROL_EXTRA ${marrowby_links}/conffiles)

set(CPACK_DEBIAN_MARROWBY-WINDOW_PACKAGE_NAME marrowby-window)
set(CPACK_DEBIAN_MARROWBY-WINDOW_DESCRIPTION
    "Window for Marrowby\n\
The Qt window that Marrowby shows when started on a desktop: the commit log,\n\
the Go button and the web application's reply.")
# The toolkit's platform plugins are packages of their own that its libraries only recommend: X
# (qt6-qpa-plugins) and Wayland (qt6-wayland), so that a window opens on either display server.
set(CPACK_DEBIAN_MARROWBY-WINDOW_PACKAGE_DEPENDS
    "marrowby (= ${PROJECT_VERSION}), qt6-qpa-plugins, qt6-wayland")
set(CPACK_DEBIAN_MARROWBY-WINDOW_PACKAGE_SECTION x11)

include(CPack)
