// The files of tests/fixtures, read whole, for the rules' tests.
#ifndef TAVREL_TESTS_RULES_FIXTURES_H
#define TAVREL_TESTS_RULES_FIXTURES_H

#include <cstdio>
#include <string>
#include <vector>

// The bytes of fixture `name`; empty when it cannot be read.
inline std::vector<unsigned char> ReadFixture(const std::string& name)
{
    std::vector<unsigned char> data;
    std::FILE* f = std::fopen((std::string(TAVREL_FIXTURES_DIR) + "/" + name).c_str(), "rb");
    if (f == nullptr)
        return data;
    unsigned char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    return data;
}

#endif
