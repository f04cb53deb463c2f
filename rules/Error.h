// The two kinds of trouble the shared rules report, each front end in its own
// way: a file that cannot be handled (the tool's exit status 1) and options
// that make no sense together (the tool's exit status 2).
#ifndef TAVREL_RULES_ERROR_H
#define TAVREL_RULES_ERROR_H

#include <stdexcept>
#include <string>

namespace tavrel {

// Printed as "tavrel: FILE: REASON".
class FileError : public std::runtime_error {
public:
    FileError(std::string file, const std::string& reason)
        : std::runtime_error(reason), file_(std::move(file))
    {
    }
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// Printed as "tavrel COMMAND: MESSAGE" followed by a hint to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tavrel

#endif
