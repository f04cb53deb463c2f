/*
 * Compares file names in natural order, and uses that to sort frames or to spot a doubtful order.
 * SortedByName and NumberedOutOfOrder both take leaf names through Files(), so a front end's own
 * way of splitting paths applies, and both leave the given list unchanged.
 */
#include "FrameOrder.h"

#include "FileAccess.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

std::string Leaf(const std::string& file)
{
    return Files().leafOf(file);
}

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // Compare by value: skip leading zeros, then length, then digits.
            std::size_t zi = i, zj = j;
            // Stops at the last digit, so "000" still has one "0" to compare. The digits stay
            // text, so a run of any length cannot overflow: "f010" against "f9" leaves 2 digits
            // against 1 and sorts later.
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj;
            const int c = a.compare(zi, ei - zi, b, zj, ej - zj);
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // At least one name is used up here; the one with less left comes first, as "f1" before "f1a".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b; // same value, e.g. "f01" and "f1": keep a total order
}

std::vector<std::string> SortedByName(const std::vector<std::string>& files)
{
    std::vector<std::string> sorted = files;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return NaturalLess(Leaf(a), Leaf(b));
    });
    return sorted;
}

std::optional<std::pair<std::string, std::string>> NumberedOutOfOrder(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        const std::string leaf = Leaf(file);
        // One name without a digit turns the whole check off.
        if (std::none_of(leaf.begin(), leaf.end(), IsDigit))
            return std::nullopt;
    }
    // For f1 f10 f2 the first pair passes and the second returns f10 and f2.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (NaturalLess(Leaf(files[i]), Leaf(files[i - 1])))
            return std::make_pair(files[i - 1], files[i]);
    return std::nullopt;
}

} // namespace tavrel
