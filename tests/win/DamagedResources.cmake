cmake_minimum_required(VERSION 3.25)
# Writes a resource script of inline RCDATA that the loader must refuse,
# never crash on: a compressed bitmap cut short and one whose coded rows are
# overwritten, a movie cut short and one with a frame's data overwritten
# (frames after the first few fail to rebuild), bytes that are no image;
# and PLAIN_BMP, a plain bitmap named by its file.
#
#   cmake -DBITMAP=<x.tvr> -DMOVIE=<x.tvm> -DPLAIN=<x.bmp> -DOUT=<x.rc> -P DamagedResources.cmake

# `hex` (two digits a byte) as RCDATA words, little-endian, padded to an
# even length: the one form of bytes both windres and llvm-rc read alike.
function(rcdata name hex out)
  string(LENGTH "${hex}" digits)
  math(EXPR odd "(${digits} / 2) % 2")
  if(odd)
    string(APPEND hex "00")
  endif()
  string(REGEX REPLACE "(..)(..)" "0x\\2\\1, " words "${hex}")
  string(REGEX REPLACE ", $" "" words "${words}")
  string(REGEX REPLACE "(([^,]+, ){12})" "\\1\n    " words "${words}")
  set(${out} "${${out}}${name} RCDATA\n{\n    ${words}\n}\n" PARENT_SCOPE)
endfunction()

file(READ "${BITMAP}" bitmap HEX)
file(READ "${MOVIE}" movie HEX)
string(LENGTH "${bitmap}" bitmap_digits)
string(LENGTH "${movie}" movie_digits)

set(script "/* Resources the loader refuses (tests/win/DamagedResources.cmake). */\n")
math(EXPR half "${bitmap_digits} / 4 * 2")
string(SUBSTRING "${bitmap}" 0 ${half} cut)
rcdata(TRUNCATED_BITMAP "${cut}" script)

# Every byte after the headers and the row lengths' start becomes 0xFF.
string(SUBSTRING "${bitmap}" 20 8 offbits_hex)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" offbits_hex "${offbits_hex}")
math(EXPR offbits "${offbits_hex}")
math(EXPR keep "${offbits} * 2")
math(EXPR rest "(${bitmap_digits} - ${keep}) / 2")
string(REPEAT "ff" ${rest} filler)
string(SUBSTRING "${bitmap}" 0 ${keep} head)
rcdata(DAMAGED_BITMAP "${head}${filler}" script)

math(EXPR two_thirds "${movie_digits} / 3 * 2 / 2 * 2")
string(SUBSTRING "${movie}" 0 ${two_thirds} cut)
rcdata(TRUNCATED_MOVIE "${cut}" script)

# 40 bytes in the data of a middle frame (frames are stored last first).
math(EXPR at "${movie_digits} * 57 / 100 / 2 * 2")
math(EXPR after "${at} + 80")
string(SUBSTRING "${movie}" 0 ${at} head)
string(SUBSTRING "${movie}" ${after} -1 tail)
string(REPEAT "ff" 40 filler)
rcdata(DAMAGED_MOVIE "${head}${filler}${tail}" script)

string(HEX "no image here" text)
rcdata(NOT_AN_IMAGE "${text}" script)

string(APPEND script "PLAIN_BMP RCDATA \"${PLAIN}\"\n")
file(WRITE "${OUT}" "${script}")
