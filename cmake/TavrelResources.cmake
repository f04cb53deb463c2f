# tavrel_add_resources(): resources compressed at build time by the
# installed tavrel tool. Part of the installed CMake package; included by
# TavrelConfig.cmake after it has defined the imported program Tavrel::tavrel.
#
#   tavrel_add_resources(<target> [EMBED] [DEPTH 8|16|24] [RGB555] FILES <file>...)
#   tavrel_add_resources(<target> WINDOWS_RC [DEPTH 8|16|24] [RGB555] FILES <file>...)
#
# Each file (any image the tool reads: BMP, PNG, ...; relative paths from
# the current source folder) becomes <stem>.tvr in
# ${CMAKE_CURRENT_BINARY_DIR}/tavrel_resources/<target>/, converted to DEPTH
# bits first when given (RGB555: 16-bit pixels as 5-5-5 instead of 5-6-5).
# Every file is a build step of its own, depending on that file and on the
# tool only: a changed file rebuilds its resource alone, and the steps run
# in parallel under the project's build tool.
#
# Without EMBED the resources' paths are appended to the target property
# TAVREL_RESOURCES. With EMBED each resource also becomes a C array,
#   static const unsigned char <stem>[];   /* sizeof <stem> bytes */
# (the stem made a C identifier by the tool, by the rule `tavrel embed` names
# arrays with: "logo-16.png" gives logo_16, "3d.png" file_3d, "int.png"
# int_data), and
# ${CMAKE_CURRENT_BINARY_DIR}/<target>_resources.h, on the target's include
# path, includes all of them. The function may be called more than once for
# one target; stems must differ within a target.
#
# With WINDOWS_RC (Windows targets; the project enables the RC language) the
# files become one resource script, <target>.rc in the same folder, written
# by `tavrel rc` and compiled into the target by the project's resource
# compiler (windres with MinGW, llvm-rc or rc in MSVC mode): each file an
# RCDATA resource named by the rule of the arrays above in upper case
# ("logo-16.png" gives LOGO_16, "3d.png" FILE_3D), which the program loads
# with tavrel_load_bitmap(module, L"LOGO_16") or tavrel_open_movie
# (tavrel_win.h). Images are compressed into the folder first (with DEPTH
# and RGB555); .tvr and .tvm files are named where they are.
include_guard(GLOBAL)

# WINDOWS_RC: the script of `files` for `target`, with the tool's options.
function(_tavrel_add_windows_rc target folder options stems)
  if(NOT WIN32 OR NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "tavrel_add_resources(${target}): WINDOWS_RC is for Windows targets of a project "
                        "that enables the RC language (project(... RC) or enable_language(RC))")
  endif()
  get_property(scripts TARGET ${target} PROPERTY TAVREL_WINDOWS_RC_SCRIPTS)
  list(LENGTH scripts count)
  if(count EQUAL 0)
    set(script "${folder}/${target}.rc")
  else()
    set(script "${folder}/${target}_${count}.rc")
  endif()
  set(sources "")
  set(compressed "")
  foreach(file IN LISTS ARGN)
    get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(stem "${file}" NAME_WLE)
    if(stem IN_LIST stems)
      message(FATAL_ERROR "tavrel_add_resources(${target}): two resources named '${stem}' (${file})")
    endif()
    list(APPEND stems "${stem}")
    list(APPEND sources "${source}")
    if(NOT file MATCHES "\\.(tvr|tvm)$")
      list(APPEND compressed "${folder}/${stem}.tvr")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY TAVREL_RESOURCE_STEMS "${stems}")
  get_filename_component(leaf "${script}" NAME)
  add_custom_command(OUTPUT "${script}"
    BYPRODUCTS ${compressed}
    COMMAND Tavrel::tavrel rc -q -f ${options} ${sources} -o "${script}"
    DEPENDS ${sources} Tavrel::tavrel
    COMMENT "Writing the resource script ${leaf}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY TAVREL_WINDOWS_RC_SCRIPTS "${script}")
  target_sources(${target} PRIVATE "${script}")
endfunction()

function(tavrel_add_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EMBED;RGB555;WINDOWS_RC" "DEPTH" "FILES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavrel_add_resources: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tavrel_add_resources: ${target} is not a target")
  endif()
  if(NOT arg_FILES)
    message(FATAL_ERROR "tavrel_add_resources(${target}): no FILES")
  endif()
  if(NOT TARGET Tavrel::tavrel)
    message(FATAL_ERROR "tavrel_add_resources(${target}): this Tavrel package has no tavrel tool")
  endif()

  set(options "")
  if(DEFINED arg_DEPTH)
    if(NOT arg_DEPTH MATCHES "^(8|16|24)$")
      message(FATAL_ERROR "tavrel_add_resources(${target}): DEPTH is 8, 16 or 24, not '${arg_DEPTH}'")
    endif()
    list(APPEND options --depth ${arg_DEPTH})
  endif()
  if(arg_RGB555)
    if(DEFINED arg_DEPTH AND NOT arg_DEPTH EQUAL 16)
      message(FATAL_ERROR "tavrel_add_resources(${target}): RGB555 is a form of 16-bit pixels, not of DEPTH ${arg_DEPTH}")
    endif()
    list(APPEND options --rgb555)
  endif()

  set(folder "${CMAKE_CURRENT_BINARY_DIR}/tavrel_resources/${target}")
  get_property(stems TARGET ${target} PROPERTY TAVREL_RESOURCE_STEMS)

  # ---- WINDOWS_RC: one resource script of the files, compiled into the target.
  if(arg_WINDOWS_RC)
    if(arg_EMBED)
      message(FATAL_ERROR "tavrel_add_resources(${target}): EMBED and WINDOWS_RC are two ways to carry "
                          "the resources; give one")
    endif()
    _tavrel_add_windows_rc(${target} "${folder}" "${options}" "${stems}" ${arg_FILES})
    return()
  endif()

  set(outputs "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(stem "${file}" NAME_WLE)
    if(stem IN_LIST stems)
      message(FATAL_ERROR "tavrel_add_resources(${target}): two resources named '${stem}' (${file})")
    endif()
    list(APPEND stems "${stem}")

    set(resource "${folder}/${stem}.tvr")
    add_custom_command(OUTPUT "${resource}"
      COMMAND Tavrel::tavrel compress -q -f ${options} "${source}" "${resource}"
      DEPENDS "${source}" Tavrel::tavrel
      COMMENT "Compressing ${file}"
      VERBATIM)
    list(APPEND outputs "${resource}")

    if(arg_EMBED)
      # The tool names the array after the original file's stem, so that
      # the name follows its own rule for identifiers (leading digits,
      # keywords, reserved names) rather than a second copy of it here.
      set(header "${folder}/${stem}.h")
      add_custom_command(OUTPUT "${header}"
        COMMAND Tavrel::tavrel embed -q -f "${resource}" --name-from "${source}" -o "${header}"
        DEPENDS "${resource}" Tavrel::tavrel
        COMMENT "Embedding ${file}"
        VERBATIM)
      list(APPEND outputs "${header}")
      set_property(TARGET ${target} APPEND PROPERTY TAVREL_EMBEDDED_HEADERS "${header}")
    else()
      set_property(TARGET ${target} APPEND PROPERTY TAVREL_RESOURCES "${resource}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY TAVREL_RESOURCE_STEMS "${stems}")
  # As sources of the target, the outputs are made before it compiles.
  target_sources(${target} PRIVATE ${outputs})

  if(arg_EMBED)
    # One header for all embedded resources of the target, written now and
    # rewritten only when its list changes.
    get_property(headers TARGET ${target} PROPERTY TAVREL_EMBEDDED_HEADERS)
    string(MAKE_C_IDENTIFIER "${target}" guard)
    string(TOUPPER "${guard}_RESOURCES_H" guard)
    set(content "/* Resources of ${target}, compressed by tavrel_add_resources(). */\n")
    string(APPEND content "#ifndef ${guard}\n#define ${guard}\n")
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH relative "${CMAKE_CURRENT_BINARY_DIR}" "${header}")
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    string(APPEND content "#endif\n")
    set(combined "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.h")
    file(WRITE "${folder}/resources.h.new" "${content}")
    configure_file("${folder}/resources.h.new" "${combined}" COPYONLY)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()
