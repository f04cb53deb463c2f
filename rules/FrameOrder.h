// The order of the frame files of build-movie -o: the order they were given
// (as other animation tools take theirs), or with --sort name the natural
// order of their file names.
#ifndef TAVREL_RULES_FRAMEORDER_H
#define TAVREL_RULES_FRAMEORDER_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

// "f2" before "f10": digit runs compare by their value.
bool NaturalLess(const std::string& a, const std::string& b);

// The files in natural order of their leaf names (the folders play no part);
// files of the same leaf name, from different folders, keep the order given.
std::vector<std::string> SortedByName(const std::vector<std::string>& files);

// Where every file's leaf name carries a number but the order given is not
// their natural order (a shell glob gives f1 f10 f2): the first two files
// that stand the wrong way round, as given. None otherwise.
std::optional<std::pair<std::string, std::string>> NumberedOutOfOrder(const std::vector<std::string>& files);

} // namespace tavrel

#endif
