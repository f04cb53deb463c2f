// --json: every command prints one JSON document on standard output, an
// array with one object per file it handled, each with "ok": true or false;
// a file that could not be handled is an object with "file", "ok" and
// "error". Result lines are left out then; error lines still go to standard
// error.
#ifndef TAVREL_TOOL_JSONREPORT_H
#define TAVREL_TOOL_JSONREPORT_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

std::string JsonString(const std::string& s); // quoted and escaped

// One object, its members in the order they are added.
class JsonObject {
public:
    JsonObject& Str(const char* key, const std::string& value);
    JsonObject& Num(const char* key, std::uint64_t value);
    JsonObject& Int(const char* key, std::int64_t value);
    JsonObject& Bool(const char* key, bool value);
    JsonObject& Ratio(const char* key, std::uint64_t part, std::uint64_t whole);       // 0.0682
    JsonObject& Seconds(const char* key, std::chrono::steady_clock::time_point since); // until now
    JsonObject& Strings(const char* key, const std::vector<std::string>& values);
    JsonObject& Raw(const char* key, const std::string& json); // already JSON
    std::string str() const;

private:
    std::string members_;
};

// Call once, from main, when --json was given.
void StartJsonReport();
bool JsonReporting();

// A result: its line is said unless a report is being made, which then gets
// the entry instead.
void Tell(const std::string& line, const JsonObject& entry);
// An entry of the report (when one is being made), given its "ok" here, the
// one place that adds it: after "file", or first in an entry without one.
void AddJsonEntry(const std::string& object, bool ok);
// "tavrel: FILE: REASON" on standard error, and an entry {"file", "ok": false, "error"}.
void ReportFailure(const std::string& file, const std::string& reason);

// Prints the report, if one is being made: standard output, or standard error
// while standard output carries data.
void FinishJsonReport();

} // namespace tavrel

#endif
