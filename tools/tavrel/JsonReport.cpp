/*
 * Builds JSON objects as text and gathers them into one array, printed in a single piece.
 * JsonObject joins its members as strings, its typed adders all ending in Raw; Tell and
 * ReportFailure hand the finished text to AddJsonEntry, which puts "ok" in and stores it. The flag
 * and the entries are shared under one mutex, and entries keep the order in which they arrive.
 * StartJsonReport must come before the first entry, since earlier ones are dropped, and
 * FinishJsonReport after the last.
 */
#include "JsonReport.h"

#include "Console.h"

#include <cstdio>
#include <mutex>

namespace tavrel {

namespace {

std::mutex g_lock;
bool g_reporting = false;
std::vector<std::string> g_entries;

// `object` with "ok" after its "file" member (JsonString's quoting: a quote
// inside the name is escaped), or as its first member.
std::string WithOk(const std::string& object, bool ok)
{
    const std::string member = std::string("\"ok\": ") + (ok ? "true" : "false");
    const std::string file = "{\"file\": \"";
    if (object.compare(0, file.size(), file) == 0)
        for (std::size_t i = file.size(); i < object.size(); ++i) {
            // An escaped character is skipped along with its backslash, so only a bare quote ends
            // the name: {"file": "a"} becomes {"file": "a", "ok": true}.
            if (object[i] == '\\')
                ++i;
            else if (object[i] == '"')
                return object.substr(0, i + 1) + ", " + member + object.substr(i + 1);
        }
    // An empty object "{}" takes the member without a comma; a longer one loses its opening brace
    // and continues after it.
    return "{" + member + (object.size() > 2 ? ", " + object.substr(1) : "}");
}

std::string Fixed(double value, int digits)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

} // namespace

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and pass for
    // control characters below 0x20; they are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::Raw(const char* key, const std::string& json)
{
    // The key is escaped, but `json` goes in unchecked: malformed text here would spoil the whole
    // report.
    members_ += (members_.empty() ? "" : ", ") + JsonString(key) + ": " + json;
    return *this;
}

JsonObject& JsonObject::Str(const char* key, const std::string& value)
{
    return Raw(key, JsonString(value));
}

JsonObject& JsonObject::Num(const char* key, std::uint64_t value)
{
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Int(const char* key, std::int64_t value)
{
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Bool(const char* key, bool value)
{
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Ratio(const char* key, std::uint64_t part, std::uint64_t whole)
{
    // A whole of 0 gives 1.0000 instead of dividing by zero; 1 of 8 gives 0.1250.
    return Raw(key, Fixed(whole == 0 ? 1.0 : double(part) / double(whole), 4));
}

JsonObject& JsonObject::Seconds(const char* key, std::chrono::steady_clock::time_point since)
{
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    return Raw(key, Fixed(s, 3));
}

JsonObject& JsonObject::Strings(const char* key, const std::vector<std::string>& values)
{
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        list += (i ? ", " : "") + JsonString(values[i]);
    return Raw(key, list + "]");
}

std::string JsonObject::str() const
{
    return "{" + members_ + "}";
}

void StartJsonReport()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_reporting = true;
}

bool JsonReporting()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_reporting;
}

void AddJsonEntry(const std::string& object, bool ok)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_reporting)
        g_entries.push_back(WithOk(object, ok));
}

void Tell(const std::string& line, const JsonObject& entry)
{
    // JsonReporting has released g_lock before AddJsonEntry takes it; the mutex is not recursive,
    // so holding it across both would deadlock.
    if (JsonReporting())
        AddJsonEntry(entry.str(), true);
    else
        Say(line);
}

void ReportFailure(const std::string& file, const std::string& reason)
{
    Complain(file, reason);
    AddJsonEntry(JsonObject().Str("file", file).Str("error", reason).str(), false);
}

void FinishJsonReport()
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_reporting)
            return;
        text = "[\n";
        for (std::size_t i = 0; i < g_entries.size(); ++i)
            text += "  " + g_entries[i] + (i + 1 < g_entries.size() ? ",\n" : "\n");
        // Without entries the text is still a valid, empty array.
        text += "]\n";
    }
    Print(text);
}

} // namespace tavrel
