// embed's path for one file, for commands that embed what they write
// (update --embed): the same header, C file and checks as embed.
#ifndef TAVREL_TOOL_EMBEDFILE_H
#define TAVREL_TOOL_EMBEDFILE_H

#include <string>

namespace tavrel {

// Writes `in` as `embed IN --name-from NAME_FROM -o HEADER --source SOURCE`
// does; returns embed's result line. A FileError or UsageError when it
// cannot.
std::string EmbedFile(const std::string& in, const std::string& nameFrom, const std::string& header,
                      const std::string& source, bool force);

} // namespace tavrel

#endif
