/*
 * Carries the front ends' key colour questions to the library, whose census is opened by the first
 * AddFrame, queried by Judge and Choose, and closed by the destructor.
 */
#include "KeyColour.h"

#include "Error.h"
#include "LibraryCall.h"
#include "tavrel_c.h"

namespace tavrel {

std::uint32_t KeyForm(std::uint32_t key, unsigned bitCount)
{
    return IMG_KeyForm(key, bitCount);
}

std::string KeyDescription(std::uint32_t key, unsigned bitCount)
{
    std::string text = KeyText(key);
    if (bitCount == 8)
        text += " (palette index " + std::to_string(KeyForm(key, 8)) + ")";
    return text;
}

KeyCensus::~KeyCensus()
{
    tavrel_key_census_close(census_);
}

void KeyCensus::AddFrame(const std::string& name, const Bytes& image)
{
    int id = 0;
    if (census_ == nullptr)
        census_ = tavrel_key_census_open(&id);
    // A failed open leaves its id here and skips the count, so both failures end in the one throw
    // below.
    if (id == 0)
        id = tavrel_key_census_add(census_, image.data(), image.size());
    if (Heard(id))
        throw FileError(name, "the library could not count the colours of this frame: " + LibraryReason(id));
}

KeyCensus::Verdict KeyCensus::Judge(std::uint32_t key) const
{
    Verdict v;
    v.key = key;
    int inFirst = 0;
    // Without a census the verdict reports no occurrences.
    if (census_ != nullptr && tavrel_key_census_judge(census_, key, &v.laterFrames, &inFirst) == 0)
        v.inFirst = inFirst != 0;
    return v;
}

KeyCensus::Verdict KeyCensus::Choose() const
{
    std::uint32_t key = 0xFF00FF; // the first preferred key, when nothing was counted
    if (census_ != nullptr)
        tavrel_key_census_choose(census_, &key);
    // Judging the chosen key tells the caller whether it still collides.
    return Judge(key);
}

} // namespace tavrel
