# The Debian package (cpack -G DEB in a release build; scripts/package builds and checks it).
# Everything that cmake --install puts under the prefix goes in, with the prefix /usr.

# What is packaged gets the hardening Debian builds its packages with (dpkg-buildflags), as
# kx98 reads files and documents it is handed: the three programs and the libraries they are
# made of, in the optimised builds. The tests' own sources stay as they are.
if(NOT KX98_SANITIZE)
  set(hardening "$<$<NOT:$<CONFIG:Debug>>:-fstack-protector-strong;-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-Wformat;-Werror=format-security>")
  foreach(target kx98 kx98_opening_exe kx98_definit_exe kx98_cli kx98_app kx98_player
                 kx98_record kx98_window kx98_terminal kx98_deftool kx98_opening kx98_definit kx98_platform
                 kx98_machine kx98_host)
    target_compile_options(${target} PRIVATE ${hardening})
  endforeach()
  # Their precompiled headers (top CMakeLists.txt), which must be built as they are.
  if(TARGET kx98_pch)
    target_compile_options(kx98_pch PRIVATE ${hardening})
  endif()
  foreach(target kx98 kx98_opening_exe kx98_definit_exe)
    target_link_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:LINKER:-z,relro,-z,now>")
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx98)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 2)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
set(KX98_MAINTAINER "kx98 maintainers <maintainers@users.noreply.c-seed-400278c4.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KX98_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Kelmo Filer's opening logo and definit on an emulated PC-9801")
# Lines of at most 80 characters, as Debian's tools show them on a terminal.
set(CPACK_PACKAGE_DESCRIPTION
    "The opening logo and the definition-file initializer of the Kelmo Filer,
a PC-9801 file manager, rebuilt on an emulated PC-9801. kx98 plays the logo
in a window or in a terminal (sixel, kitty, iTerm2 or character cells, over
SSH too), records it as an animation, takes screenshots at any machine
time, runs either program headless with a machine trace, and reads, checks
and edits the filer's definition file kx.def. kx98-opening and kx98-definit
are the two programs on their own.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The libraries kx98 links, from dpkg-shlibdeps. The glyphs of GNU Unifont are compiled in
# (machine/font_gen), so the unifont package is needed to build, not to run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The newest version a Debian symbols file (the first of symbols_glob) gives for a function
# named X(PREFIX...) in header, the list of what kx98 calls in a library it opens at run time:
# the least version of the library's package that has them all; empty without the file.
function(kx98_needed_version out symbols_glob header prefix)
  set(version "")
  file(GLOB symbols ${symbols_glob})
  if(symbols)
    list(GET symbols 0 symbols)
    file(STRINGS ${symbols} symbol_lines REGEX "^ ${prefix}")
    file(STRINGS ${header} calls REGEX "X\\(${prefix}[A-Za-z0-9_]+\\)")
    foreach(line ${calls})
      string(REGEX MATCH "${prefix}[A-Za-z0-9_]+" fn "${line}")
      foreach(symbol ${symbol_lines})
        if(symbol MATCHES "^ ${fn}@[A-Za-z_]+ ([0-9.]+)")
          if(NOT version OR CMAKE_MATCH_1 VERSION_GREATER version)
            set(version ${CMAKE_MATCH_1})
          endif()
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The dependency on package for a library opened at run time: "package (>= version)" with the
# version kx98_needed_version finds, or the package alone without a symbols file.
function(kx98_run_time_dependency out package header prefix)
  kx98_needed_version(version "/var/lib/dpkg/info/${package}:*.symbols" ${header} ${prefix})
  if(version)
    set(${out} "${package} (>= ${version})" PARENT_SCOPE)
  else()
    set(${out} "${package}" PARENT_SCOPE)
  endif()
endfunction()

# chafa is opened at run time by the terminal player alone (frontend/terminal/chafa_library.h),
# so dpkg-shlibdeps cannot see it: the terminal player is part of every install, so it is a
# dependency all the same, by name, with its version as dpkg-shlibdeps would give it.
kx98_run_time_dependency(depends libchafa0
                         ${PROJECT_SOURCE_DIR}/frontend/terminal/chafa_library.h chafa_)
# libwebp and libwebpmux too, opened by the WebP writer (frontend/record/webp_library.h): the
# formats record writes without asking to install anything. They have no symbols file, so the
# version is their shlibs file's, as dpkg-shlibdeps would take it.
get_property(webp_packages GLOBAL PROPERTY KX98_WEBP_PACKAGES)
foreach(package ${webp_packages})
  file(GLOB shlibs /var/lib/dpkg/info/${package}:*.shlibs)
  set(dependency ${package})
  if(shlibs)
    list(GET shlibs 0 shlibs)
    # "libwebp 7 libwebp7 (>= 1.2.4)": the library, its soname's version, the dependency.
    file(STRINGS ${shlibs} lines REGEX "^[^ ]+ [^ ]+ ${package}( |$)")
    if(lines)
      list(GET lines 0 line)
      if(line MATCHES "^[^ ]+ [^ ]+ (.+)$")
        set(dependency "${CMAKE_MATCH_1}")
      endif()
    endif()
  endif()
  list(APPEND depends "${dependency}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# SDL2 and FFmpeg are opened at run time, SDL by the window only (frontend/window/sdl_library.h),
# FFmpeg by the video writer only (frontend/record/av_library.h), so dpkg-shlibdeps cannot see
# them: they are recommendations, which apt installs by default. A headless install
# (--no-install-recommends) keeps record's GIF, WebP and APNG, shot, run and def without SDL's
# ~56 libraries and FFmpeg's ~125; a video or a window asked for there says what to install.
# SDL's version is the newest that Debian's symbols file gives for a function the window calls.
kx98_run_time_dependency(recommends libsdl2-2.0-0
                         ${PROJECT_SOURCE_DIR}/frontend/window/sdl_library.h SDL_)
get_property(video_packages GLOBAL PROPERTY KX98_VIDEO_PACKAGES)
list(PREPEND video_packages "${recommends}")
list(JOIN video_packages ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
