// No command writes over a file of a kind it reads, not even with --force: a
// shell glob hands over an input as OUT (in a folder of logo.png and
// rose.png, `compress -f *.png` is `compress -f logo.png rose.png`), and that
// input would be lost. The kind is told by content, as the readers tell a
// format. Only an ordinary BMP is both what a command reads and what it
// writes (compress stores one as a plain copy when coding does not pay, and
// decompress reads such copies): there the name decides, and a file named
// with the suffix of the command's outputs (.tvr, .bmp, or --suffix) is taken
// for an earlier output, which --force replaces.
#ifndef TAVREL_TOOL_CLOBBER_H
#define TAVREL_TOOL_CLOBBER_H

#include <string>

namespace tavrel {

// The commands that write files named on their command line.
enum class Writer { Compress, Decompress, BuildMovie, ExtractFrame, ExtractMovie, Export };

// UsageError, naming `output` and `input` (as shown), when `output` is an
// existing regular file of a kind `writer` reads. `suffix` is that of the
// command's outputs when --suffix changed it. An output that is itself a
// noted input is left to CheckOutput, which says so in its own words;
// standard output, special files and names of no file pass.
void RefuseWritingOverAnInputKind(Writer writer, const std::string& output, const std::string& input,
                                  const std::string& suffix = "");

} // namespace tavrel

#endif
