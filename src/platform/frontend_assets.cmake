# pomex_embed_frontend(<target> <symbol>)
#
# Builds gui/frontend (when npm and its installed packages are there), packs gui/frontend/dist
# into one tar archive and embeds it in <target> as pomex::embedded::<symbol>(). At run time
# platform::TarAssets(pomex::embedded::<symbol>()) gives the file tree. Without a built front
# end the archive is empty, so the on-disk fallbacks and "gui assets not found" still apply.
# Call it from the CMakeLists.txt that declares <target> (pomex_embed needs the same folder).
function(pomex_embed_frontend target symbol)
  set(front "${CMAKE_SOURCE_DIR}/gui/frontend")
  set(dist "${front}/dist")
  set(archive "${CMAKE_BINARY_DIR}/generated/${symbol}.tar")
  find_program(POMEX_TAR tar REQUIRED)
  find_program(POMEX_NPM npm)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${front}/src/*" "${front}/public/*" "${front}/index.html" "${front}/package.json"
       "${front}/package-lock.json" "${front}/vite.config.ts" "${front}/tsconfig.json")
  # Same bytes for the same files: sorted names, no owners, no times.
  set(pack "${POMEX_TAR}" --format=gnu --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner
           -cf "${archive}" -C)
  if(POMEX_NPM AND EXISTS "${front}/node_modules")
    add_custom_command(OUTPUT "${archive}"
      COMMAND "${POMEX_NPM}" run build --silent
      COMMAND ${pack} "${dist}" .
      DEPENDS ${sources}
      WORKING_DIRECTORY "${front}"
      COMMENT "Building and packing the front end"
      VERBATIM)
  else()
    file(GLOB_RECURSE built CONFIGURE_DEPENDS "${dist}/*")
    set(empty "${CMAKE_BINARY_DIR}/generated/${symbol}-empty")
    file(MAKE_DIRECTORY "${empty}")
    if(EXISTS "${dist}/index.html")
      set(from "${dist}")
    else()
      set(from "${empty}")
    endif()
    add_custom_command(OUTPUT "${archive}"
      COMMAND ${pack} "${from}" .
      DEPENDS ${built}
      COMMENT "Packing the front end"
      VERBATIM)
  endif()
  add_custom_target(${symbol}_archive DEPENDS "${archive}")
  add_dependencies(${target} ${symbol}_archive)
  pomex_embed(${target} ${symbol} "${archive}")
endfunction()

# pomex_failing_test(<name> <reason>)
#
# Registers a test that fails with <reason>: what a test needs is missing, and a missing tool
# fails a test rather than hide it.
function(pomex_failing_test name reason)
  set(script "${CMAKE_BINARY_DIR}/generated/failing-test-${name}.cmake")
  file(WRITE "${script}" "message(FATAL_ERROR [==[${name}: ${reason}]==])\n")
  add_test(NAME ${name} COMMAND "${CMAKE_COMMAND}" -P "${script}")
endfunction()
