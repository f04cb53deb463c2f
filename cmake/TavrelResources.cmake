# tavrel_add_resources(): resources compressed at build time by the
# installed tavrel tool. Part of the installed CMake package; included by
# TavrelConfig.cmake after it has defined the imported program Tavrel::tavrel.
#
#   tavrel_add_resources(<target> [EMBED] [DEPTH 8|16|24] [RGB555]
#                        [DITHER auto|none|ordered|diffusion] [COLORS <n>]
#                        [BACKGROUND <RRGGBB>] [MOVIE <name> [KEY <RRGGBB>|auto]]
#                        FILES <file>...)
#   tavrel_add_resources(<target> WINDOWS_RC [DEPTH 8|16|24] [RGB555] [DITHER ...] [COLORS <n>]
#                        [BACKGROUND <RRGGBB>] FILES <file>...)
#
# Each file (any image the tool reads: BMP, PNG, ...; relative paths from
# the current source folder) becomes <stem>.tvr in
# ${CMAKE_CURRENT_BINARY_DIR}/tavrel_resources/<target>/, converted as
# `tavrel compress` converts it: to DEPTH bits when given (RGB555: 16-bit
# pixels as 5-5-5 instead of 5-6-5), with DITHER, COLORS (2 to 256 palette
# colours, 8-bit) and BACKGROUND (what transparent pixels are composed over).
# With MOVIE, the files are instead the frames of one movie, <name>.tvm, in
# the order given, converted together as `tavrel build-movie -o` converts
# them, with the key colour KEY (default: auto).
#
# The images of one call are compressed by one build step, a single
# `tavrel update` process, rather than one process per file: starting the
# tool a thousand times costs more than compressing a thousand icons. The
# step hands the tool a list, update_<n>.list in the folder (the options as
# a comment, then one absolute path per line; written at configure time and
# only when its text changes, so a change of options in CMake changes a file
# the step depends on). With EMBED the same run writes each image's .h and
# .c (update --embed, as `tavrel embed --name-from` writes them), so that no
# step per file is left; a MOVIE stays one build-movie step and one embed
# step. The tool keeps update_<n>.record beside it: the tool
# build (version, size and time of the program) and the options that made
# the outputs, and per output its input's size and modification time when
# read and the outputs' own when written. It rewrites an output when it is
# missing, when any of that differs (an edited input, one replaced by an
# older copy, an output changed by hand, another tool or other options: an
# option change rewrites every output), and leaves the others untouched,
# their times too. Each output is written under a temporary name and
# renamed, as every output of the tool; a file that fails is named with its
# reason, fails the step, and the others' outputs stay correct and recorded,
# so the next build compresses only what failed.
#   Under Ninja the step's OUTPUT is update_<n>.stamp, which the tool
# writes only when every file succeeded (--stamp), and the resources are
# its BYPRODUCTS: Ninja restats them, so a no-op build runs nothing, a
# touched image reruns the step and then only what depends on that one
# resource, and a removed resource is remade.
# Makefiles have no rule for a byproduct (a removed one would not be
# remade, and a step that uses it could run before it exists), so under the
# other generators the step is a custom target of its own, built before the
# target, that runs the tool on every build; the tool then decides, and
# when nothing is out of date it writes nothing, not even its record.
#
# Without EMBED the resources' paths are appended to the target property
# TAVREL_RESOURCES. With EMBED each resource also becomes a C array,
#   extern const unsigned char <stem>[<STEM>_SIZE];
# declared in <stem>.h with #defines of what it holds (<STEM>_WIDTH,
# _HEIGHT, _DEPTH, _FRAMES, _SIZE) and defined in <stem>.c, which joins the
# target's sources (compiled as C++ when the project has no C): one copy of
# the data however many files include the header. The stem (a movie's
# name) is made a C identifier by the tool, by the rule `tavrel embed`
# names arrays with: "logo-16.png" gives logo_16, "3d.png" file_3d,
# "int.png" int_data; <STEM> is that in upper case. And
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

# The build step that embeds `resource` (a movie) as <stem>.h and <stem>.c
# in `folder`, the array named after `name_from`'s stem; appends both files
# to the list `outputs_var`.
function(_tavrel_embed_resource target folder stem resource name_from outputs_var)
  # The tool names the array after the original file's stem, so that the
  # name follows its own rule for identifiers (leading digits, keywords,
  # reserved names) rather than a second copy of it here.
  set(header "${folder}/${stem}.h")
  set(data "${folder}/${stem}.c")
  add_custom_command(OUTPUT "${header}" "${data}"
    COMMAND Tavrel::tavrel embed -q -f "${resource}" --name-from "${name_from}" -o "${header}" --source "${data}"
    DEPENDS "${resource}" Tavrel::tavrel
    COMMENT "Embedding ${stem}"
    VERBATIM)
  _tavrel_embedded_files(${target} "${header}" "${data}")
  set(${outputs_var} ${${outputs_var}} "${header}" "${data}" PARENT_SCOPE)
endfunction()

# An embedded resource's `header` joins the target's combined header; its
# C file `data` is compiled as C++ in a project without C.
function(_tavrel_embedded_files target header data)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT "C" IN_LIST languages)
    set_source_files_properties("${data}" PROPERTIES LANGUAGE CXX)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY TAVREL_EMBEDDED_HEADERS "${header}")
endfunction()

# The one step that compresses `sources` into `resources` (in `folder`) by
# `tavrel update`, which rewrites only the outputs out of date; appends
# what the target must build first to the list `outputs_var`.
function(_tavrel_add_update target folder options sources resources outputs_var)
  get_property(count TARGET ${target} PROPERTY TAVREL_UPDATE_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR next "${count} + 1")
  set_property(TARGET ${target} PROPERTY TAVREL_UPDATE_COUNT ${next})
  set(base "${folder}/update_${count}")
  # The list holds the options too, so that a change of options changes a
  # file the step depends on under every generator; rewritten only when
  # its text changes, as the combined header is.
  list(JOIN options " " shown)
  string(REPLACE ";" "\n" lines "${sources}")
  file(WRITE "${base}.list.new" "# tavrel update ${shown}\n${lines}\n")
  configure_file("${base}.list.new" "${base}.list" COPYONLY)
  list(LENGTH sources n)
  set(command Tavrel::tavrel update -q -f ${options} -o "${folder}" --record "${base}.record" --list "${base}.list")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    # Ninja restats byproducts: the outputs the tool left alone keep their
    # times and nothing that depends on them runs again. The tool writes
    # the stamp only when every file succeeded.
    add_custom_command(OUTPUT "${base}.stamp"
      BYPRODUCTS ${resources} "${base}.record"
      COMMAND ${command} --stamp "${base}.stamp"
      DEPENDS ${sources} "${base}.list" Tavrel::tavrel
      COMMENT "Compressing ${n} resources of ${target}"
      VERBATIM)
    set(${outputs_var} ${${outputs_var}} "${base}.stamp" PARENT_SCOPE)
  else()
    # Makefiles know no rule for a byproduct, so they could neither remake
    # a removed one nor order it before its users: the tool runs in a target
    # of its own on every build and decides itself (one process that
    # usually writes nothing but its record).
    set(step "${target}_tavrel_update_${count}")
    add_custom_target(${step}
      COMMAND ${command}
      BYPRODUCTS ${resources} "${base}.record"
      DEPENDS ${sources} "${base}.list"
      COMMENT "Compressing ${n} resources of ${target} where out of date"
      VERBATIM)
    add_dependencies(${target} ${step})
  endif()
endfunction()

function(tavrel_add_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EMBED;RGB555;WINDOWS_RC" "DEPTH;DITHER;COLORS;BACKGROUND;MOVIE;KEY" "FILES")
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

  # The other conversion options, and one movie from the files.
  foreach(keyword IN ITEMS DITHER COLORS BACKGROUND MOVIE KEY)
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "tavrel_add_resources(${target}): ${keyword} needs a value")
    endif()
  endforeach()
  if(DEFINED arg_DITHER)
    if(NOT arg_DITHER MATCHES "^(auto|none|ordered|diffusion)$")
      message(FATAL_ERROR "tavrel_add_resources(${target}): DITHER is auto, none, ordered or diffusion, not '${arg_DITHER}'")
    endif()
    list(APPEND options --dither ${arg_DITHER})
  endif()
  if(DEFINED arg_COLORS)
    if(NOT arg_COLORS MATCHES "^[0-9]+$" OR arg_COLORS LESS 2 OR arg_COLORS GREATER 256)
      message(FATAL_ERROR "tavrel_add_resources(${target}): COLORS is 2 to 256, not '${arg_COLORS}'")
    endif()
    if(DEFINED arg_DEPTH AND NOT arg_DEPTH EQUAL 8)
      message(FATAL_ERROR "tavrel_add_resources(${target}): COLORS counts the colours of an 8-bit palette, not of DEPTH ${arg_DEPTH}")
    endif()
    list(APPEND options --colors ${arg_COLORS})
  endif()
  if(DEFINED arg_BACKGROUND)
    if(NOT arg_BACKGROUND MATCHES "^#?[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "tavrel_add_resources(${target}): BACKGROUND is a colour RRGGBB, not '${arg_BACKGROUND}'")
    endif()
    list(APPEND options --background ${arg_BACKGROUND})
  endif()
  set(movie_options "")
  if(DEFINED arg_KEY)
    if(NOT DEFINED arg_MOVIE)
      message(FATAL_ERROR "tavrel_add_resources(${target}): KEY is the key colour of a MOVIE; give MOVIE <name>")
    endif()
    if(NOT arg_KEY MATCHES "^(auto|#?[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])$")
      message(FATAL_ERROR "tavrel_add_resources(${target}): KEY is a colour RRGGBB or auto, not '${arg_KEY}'")
    endif()
    list(APPEND movie_options --key ${arg_KEY})
  endif()
  if(DEFINED arg_MOVIE AND NOT arg_MOVIE MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "tavrel_add_resources(${target}): MOVIE names a file: letters, digits, '_', '.' and '-', not '${arg_MOVIE}'")
  endif()

  set(folder "${CMAKE_CURRENT_BINARY_DIR}/tavrel_resources/${target}")
  get_property(stems TARGET ${target} PROPERTY TAVREL_RESOURCE_STEMS)

  # ---- WINDOWS_RC: one resource script of the files, compiled into the target.
  if(arg_WINDOWS_RC)
    if(arg_EMBED)
      message(FATAL_ERROR "tavrel_add_resources(${target}): EMBED and WINDOWS_RC are two ways to carry "
                          "the resources; give one")
    endif()
    if(DEFINED arg_MOVIE)
      message(FATAL_ERROR "tavrel_add_resources(${target}): MOVIE does not go with WINDOWS_RC; build the "
                          "movie first (tavrel build-movie) and give the .tvm among the FILES")
    endif()
    _tavrel_add_windows_rc(${target} "${folder}" "${options}" "${stems}" ${arg_FILES})
    return()
  endif()

  set(outputs "")
  set(bitmap_files "${arg_FILES}")

  # MOVIE: the files are the frames of one movie.
  if(DEFINED arg_MOVIE)
    if(arg_MOVIE IN_LIST stems)
      message(FATAL_ERROR "tavrel_add_resources(${target}): two resources named '${arg_MOVIE}' (MOVIE ${arg_MOVIE})")
    endif()
    list(APPEND stems "${arg_MOVIE}")
    set(frames "")
    foreach(file IN LISTS arg_FILES)
      get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND frames "${source}")
    endforeach()
    set(resource "${folder}/${arg_MOVIE}.tvm")
    add_custom_command(OUTPUT "${resource}"
      COMMAND Tavrel::tavrel build-movie -q -f ${options} ${movie_options} -o "${resource}" ${frames}
      DEPENDS ${frames} Tavrel::tavrel
      COMMENT "Building the movie ${arg_MOVIE}"
      VERBATIM)
    list(APPEND outputs "${resource}")
    if(arg_EMBED)
      _tavrel_embed_resource(${target} "${folder}" "${arg_MOVIE}" "${resource}" "${arg_MOVIE}.tvm" outputs)
    else()
      set_property(TARGET ${target} APPEND PROPERTY TAVREL_RESOURCES "${resource}")
    endif()
    set(bitmap_files "")
  endif()

  set(sources "")
  set(resources "")
  foreach(file IN LISTS bitmap_files)
    get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(stem "${file}" NAME_WLE)
    if(stem IN_LIST stems)
      message(FATAL_ERROR "tavrel_add_resources(${target}): two resources named '${stem}' (${file})")
    endif()
    if(source MATCHES "[\t\n\r]")
      message(FATAL_ERROR "tavrel_add_resources(${target}): the path of ${file} holds a tab or line break")
    endif()
    list(APPEND stems "${stem}")
    list(APPEND sources "${source}")
    set(resource "${folder}/${stem}.tvr")
    list(APPEND resources "${resource}")
    if(arg_EMBED)
      # Written by the same step (update --embed), as embed writes them.
      _tavrel_embedded_files(${target} "${folder}/${stem}.h" "${folder}/${stem}.c")
      list(APPEND resources "${folder}/${stem}.h" "${folder}/${stem}.c")
      list(APPEND outputs "${folder}/${stem}.h" "${folder}/${stem}.c")
    else()
      set_property(TARGET ${target} APPEND PROPERTY TAVREL_RESOURCES "${resource}")
    endif()
  endforeach()
  if(sources)
    if(arg_EMBED)
      list(APPEND options --embed)
    endif()
    _tavrel_add_update(${target} "${folder}" "${options}" "${sources}" "${resources}" outputs)
  endif()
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
