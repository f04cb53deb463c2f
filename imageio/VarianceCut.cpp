/*
 * Chooses a palette for the pixels counted into a histogram of coarse colour cells. The add
 * methods turn pixels into runs of one colour, and addRun sums each run into its cell. palette
 * then treats each used cell as one weighted point: it sets aside frequent exact colours, lets
 * WuCut split the remaining weight into boxes, and moves the box means by k-means before dropping
 * unused and repeated entries. Counting must come before palette, which leaves the histogram
 * unchanged.
 */
#include "VarianceCut.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tavrel::imageio {

namespace {

// The histogram's cells: 6 bits a channel.
constexpr unsigned kCells = 64 * 64 * 64;
// Keys fill 24 bits at most, so neither marker can equal a colour.
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu; // a cell no pixel fell in
constexpr std::uint32_t kMixed = 0xFFFFFFFEu; // a cell of more than one colour

// A colour covering at least this share of the pixels keeps an exact entry
// (flat areas, text, the white of a page), up to a quarter of the entries.
constexpr std::uint64_t kFrequentShare = 512;

// K-means passes over the histogram after the cut; most palettes settle in fewer.
constexpr int kRefinePasses = 6;

std::uint32_t Key(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Keeps the top six bits of each channel, red highest. Key 0xFF8040 gives 63, 32 and 16, so cell
// 63 * 4096 + 32 * 64 + 16 = 260112.
unsigned CellOf(std::uint32_t key)
{
    return ((key >> 18) & 63) << 12 | ((key >> 10) & 63) << 6 | ((key >> 2) & 63);
}

struct Point {
    int r, g, b;
};

// Squared, and at most 3 * 255 * 255 = 195075, so four times it still fits an int.
int Distance(const Point& p, const Point& q)
{
    const int dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
    return dr * dr + dg * dg + db * db;
}

// Halves round up: sum 7 over count 2 gives (7 + 1) / 2 = 4. The count must not be zero.
int RoundedMean(std::uint64_t sum, std::uint64_t count)
{
    return static_cast<int>((sum + count / 2) / count);
}

// Wu's variance-minimising cut over cumulative moments of a 32^3 grid (with
// a zero plane in front of each axis, hence 33).
class WuCut {
public:
    static constexpr int kSide = 33;

    // Coordinates run from 0 to 31 and are stored one higher, which leaves plane 0 of each axis at
    // zero for Volume to subtract.
    void add(unsigned r5, unsigned g5, unsigned b5, double count, double r, double g, double b,
             double squares)
    {
        const std::size_t i =
            At(static_cast<int>(r5) + 1, static_cast<int>(g5) + 1, static_cast<int>(b5) + 1);
        m_[0][i] += count;
        m_[1][i] += r;
        m_[2][i] += g;
        m_[3][i] += b;
        m_[4][i] += squares;
    }

    // The means of at most `boxes` boxes that split the weight.
    std::vector<Point> centres(unsigned boxes)
    {
        // Turns m_ into running sums in place, so centres may run only once and after the last
        // add; a second run would sum the sums.
        Accumulate();
        std::vector<Box> box(1, Box{{0, 0, 0}, {32, 32, 32}});
        std::vector<double> variance(1, Variance(box[0]));
        // Splits the box of largest variance each time. A turn either adds a box or sets one
        // variance to zero, so the loop ends, perhaps with fewer boxes than asked.
        while (box.size() < boxes) {
            std::size_t next = 0;
            for (std::size_t i = 1; i < box.size(); ++i)
                if (variance[i] > variance[next])
                    next = i;
            if (variance[next] <= 0)
                break;
            Box upper;
            if (!Cut(box[next], upper)) {
                // All the weight lies in one layer on every axis, so this box is kept whole and
                // not chosen again.
                variance[next] = 0;
                continue;
            }
            box.push_back(upper);
            // Cut has shrunk box[next] in place, so its old variance no longer holds.
            variance[next] = Variance(box[next]);
            variance.push_back(Variance(upper));
        }
        std::vector<Point> out;
        for (const Box& b : box) {
            const Sums s = SumsOf(b);
            if (s.v[0] <= 0)
                continue;
            auto mean = [&](int m) { return static_cast<int>(s.v[m] / s.v[0] + 0.5); };
            out.push_back({mean(1), mean(2), mean(3)});
        }
        return out;
    }

private:
    // Cells (lo, hi] on each axis.
    struct Box {
        std::array<int, 3> lo, hi;
    };
    struct Sums {
        std::array<double, 4> v{}; // weight, red, green, blue
    };

    static std::size_t At(int r, int g, int b) { return (std::size_t(r) * kSide + g) * kSide + b; }

    void Accumulate()
    {
        for (auto& m : m_)
            for (int r = 0; r < kSide; ++r)
                for (int g = 0; g < kSide; ++g)
                    for (int b = 0; b < kSide; ++b) {
                        // The loops ascend, so the neighbours read here are already cumulative
                        // while v is still the cell's own sum. The three faces count their shared
                        // edges twice; taking the edges off removes the common corner altogether,
                        // so it is added back last.
                        double& v = m[At(r, g, b)];
                        if (b > 0)
                            v += m[At(r, g, b - 1)];
                        if (g > 0)
                            v += m[At(r, g - 1, b)];
                        if (r > 0)
                            v += m[At(r - 1, g, b)];
                        if (g > 0 && b > 0)
                            v -= m[At(r, g - 1, b - 1)];
                        if (r > 0 && b > 0)
                            v -= m[At(r - 1, g, b - 1)];
                        if (r > 0 && g > 0)
                            v -= m[At(r - 1, g - 1, b)];
                        if (r > 0 && g > 0 && b > 0)
                            v += m[At(r - 1, g - 1, b - 1)];
                    }
    }

    // The sum inside a box from its eight corners, whatever its size. On one axis, (4, 7] is the
    // running sum at 7 less that at 4, which leaves cells 5, 6 and 7.
    double Volume(const Box& x, int m) const
    {
        const std::vector<double>& a = m_[m];
        const auto& l = x.lo;
        const auto& h = x.hi;
        return a[At(h[0], h[1], h[2])] - a[At(h[0], h[1], l[2])] - a[At(h[0], l[1], h[2])] +
               a[At(h[0], l[1], l[2])] - a[At(l[0], h[1], h[2])] + a[At(l[0], h[1], l[2])] +
               a[At(l[0], l[1], h[2])] - a[At(l[0], l[1], l[2])];
    }

    Sums SumsOf(const Box& x) const
    {
        Sums s;
        for (int m = 0; m < 4; ++m)
            s.v[m] = Volume(x, m);
        return s;
    }

    // Divides by the weight, so callers must rule out an empty box first.
    static double Spread(const Sums& s)
    {
        return (s.v[1] * s.v[1] + s.v[2] * s.v[2] + s.v[3] * s.v[3]) / s.v[0];
    }

    double Variance(const Box& x) const
    {
        const Sums s = SumsOf(x);
        const int cells = (x.hi[0] - x.lo[0]) * (x.hi[1] - x.lo[1]) * (x.hi[2] - x.lo[2]);
        if (s.v[0] <= 0 || cells <= 1)
            return 0;
        // The total squared deviation from the mean, not divided by the weight, so well-filled
        // boxes are split sooner. Two pixels with reds 10 and 20 and nothing else give 500 - 30 *
        // 30 / 2 = 50, that is 25 each.
        return Volume(x, 4) - Spread(s);
    }

    // Splits `lower` where the two halves' summed squared means gain most;
    // false when no plane parts it into two non-empty boxes.
    bool Cut(Box& lower, Box& upper) const
    {
        const Sums whole = SumsOf(lower);
        double best = -1;
        int bestAxis = -1, bestAt = 0;
        // The sum of squares is the same for every plane, so the largest summed Spread leaves the
        // least variance. For reds 10 and 20 the whole scores 450 and the parts 100 + 400 = 500, a
        // gain of 50.
        for (int axis = 0; axis < 3; ++axis)
            for (int at = lower.lo[axis] + 1; at < lower.hi[axis]; ++at) {
                Box part = lower;
                part.hi[axis] = at;
                Sums low = SumsOf(part), high;
                for (int m = 0; m < 4; ++m)
                    high.v[m] = whole.v[m] - low.v[m];
                // An empty half would make Spread divide by zero.
                if (low.v[0] <= 0 || high.v[0] <= 0)
                    continue;
                const double score = Spread(low) + Spread(high);
                // Scores are not negative, so the first usable plane beats -1; on a tie the
                // earlier plane stays.
                if (score > best) {
                    best = score;
                    bestAxis = axis;
                    bestAt = at;
                }
            }
        if (bestAxis < 0)
            return false;
        // Copied before lower is trimmed, so that upper keeps the old far side. The halves become
        // (lo, at] and (at, hi], with no cell shared or lost.
        upper = lower;
        lower.hi[bestAxis] = bestAt;
        upper.lo[bestAxis] = bestAt;
        return true;
    }

    // In order: weight, red, green, blue and sum of squares.
    std::array<std::vector<double>, 5> m_{std::vector<double>(std::size_t(kSide) * kSide * kSide),
                                          std::vector<double>(std::size_t(kSide) * kSide * kSide),
                                          std::vector<double>(std::size_t(kSide) * kSide * kSide),
                                          std::vector<double>(std::size_t(kSide) * kSide * kSide),
                                          std::vector<double>(std::size_t(kSide) * kSide * kSide)};
};

} // namespace

// Sums over the pixels of each cell. colour goes from kEmpty to the first key seen, and to kMixed
// once another key arrives.
struct ColourHistogram::Cells {
    std::vector<std::uint64_t> count = std::vector<std::uint64_t>(kCells);
    std::vector<std::uint64_t> red = std::vector<std::uint64_t>(kCells);
    std::vector<std::uint64_t> green = std::vector<std::uint64_t>(kCells);
    std::vector<std::uint64_t> blue = std::vector<std::uint64_t>(kCells);
    std::vector<std::uint64_t> squares = std::vector<std::uint64_t>(kCells);
    std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kCells, kEmpty);
};

ColourHistogram::ColourHistogram() : cells_(std::make_unique<Cells>()) {}

ColourHistogram::~ColourHistogram() = default;

void ColourHistogram::addRun(std::uint32_t key, std::uint64_t n)
{
    Cells& c = *cells_;
    const unsigned i = CellOf(key);
    const std::uint64_t r = key >> 16, g = (key >> 8) & 255, b = key & 255;
    c.count[i] += n;
    c.red[i] += r * n;
    c.green[i] += g * n;
    c.blue[i] += b * n;
    c.squares[i] += (r * r + g * g + b * b) * n;
    // kMixed equals no key, so a mixed cell stays mixed.
    if (c.colour[i] == kEmpty)
        c.colour[i] = key;
    else if (c.colour[i] != key)
        c.colour[i] = kMixed;
}

void ColourHistogram::add(const Image& img)
{
    if (img.form == PixelForm::Indexed) {
        // Counts by index first, so each palette entry needs one addRun however many pixels use
        // it. Indexes past the palette are not counted.
        std::array<std::uint64_t, 256> uses{};
        for (unsigned char v : img.pixels)
            ++uses[v];
        for (std::size_t i = 0; i < img.palette.size(); ++i)
            if (uses[i] != 0)
                addRun(Key(img.palette[i].r, img.palette[i].g, img.palette[i].b), uses[i]);
        return;
    }
    const unsigned char* p = img.pixels.data();
    const std::size_t n = img.pixels.size() / 4;
    std::size_t i = 0;
    // Equal neighbours are gathered into one run, which spares an update of six arrays for each
    // pixel. The fourth byte, alpha, is ignored.
    while (i < n) {
        const std::uint32_t key = Key(p[4 * i], p[4 * i + 1], p[4 * i + 2]);
        std::size_t j = i + 1;
        while (j < n && Key(p[4 * j], p[4 * j + 1], p[4 * j + 2]) == key)
            ++j;
        addRun(key, j - i);
        i = j;
    }
}

// n counts pixels, not bytes: p must hold 3 * n bytes.
void ColourHistogram::addRgb(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t key = Key(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        std::size_t j = i + 1;
        while (j < n && Key(p[3 * j], p[3 * j + 1], p[3 * j + 2]) == key)
            ++j;
        addRun(key, j - i);
        i = j;
    }
}

std::vector<Rgba> ColourHistogram::palette(unsigned colours) const
{
    const Cells& c = *cells_;
    // Zero is taken as 1, and no more than 256 entries are made, so that an index fits a byte.
    colours = std::clamp(colours, 1u, 256u);
    std::vector<unsigned> used;
    std::uint64_t total = 0;
    for (unsigned i = 0; i < kCells; ++i)
        if (c.count[i] != 0) {
            used.push_back(i);
            total += c.count[i];
        }
    if (used.empty())
        return {};

    // Every cell a point at its pixels' mean colour (exact where the cell
    // holds one colour).
    std::vector<Point> points;
    // points[k] belongs to cell used[k]; the code below relies on the two staying in step.
    points.reserve(used.size());
    for (unsigned i : used)
        points.push_back({RoundedMean(c.red[i], c.count[i]), RoundedMean(c.green[i], c.count[i]),
                          RoundedMean(c.blue[i], c.count[i])});

    std::vector<Point> centres;
    std::size_t fixed = 0; // the first `fixed` centres are exact colours and stay
    // Each cell gets a centre of its own, which the passes below leave in place. Colours within
    // one cell are still merged, such as reds 8 and 9, both in step 2.
    if (used.size() <= colours) {
        centres = points;
    } else {
        std::vector<std::size_t> frequent;
        for (std::size_t k = 0; k < used.size(); ++k) {
            const unsigned i = used[k];
            // Multiplying avoids a rounded division: of 307200 pixels, a colour needs 600.
            if (c.colour[i] != kMixed && c.count[i] * kFrequentShare >= total)
                frequent.push_back(k);
        }
        // Stable, so equally frequent colours stay in cell order and the result is repeatable.
        std::stable_sort(frequent.begin(), frequent.end(),
                         [&](std::size_t a, std::size_t b) { return c.count[used[a]] > c.count[used[b]]; });
        // At most 64 of 256 entries, and none when fewer than 4 colours are asked, so the cut
        // always has entries left.
        frequent.resize(std::min<std::size_t>(frequent.size(), colours / 4));
        std::vector<bool> isFixed(used.size());
        for (std::size_t k : frequent) {
            centres.push_back(points[k]);
            isFixed[k] = true;
        }
        fixed = centres.size();

        WuCut cut;
        bool rest = false;
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (isFixed[k])
                continue;
            const unsigned i = used[k];
            rest = true;
            // Drops the lowest bit of each six-bit part to reach the 32-level grid: cell 260112
            // goes to 31, 16, 8.
            cut.add(i >> 13, (i >> 7) & 31, (i >> 1) & 31, double(c.count[i]), double(c.red[i]),
                    double(c.green[i]), double(c.blue[i]), double(c.squares[i]));
        }
        if (rest)
            for (const Point& p : cut.centres(colours - static_cast<unsigned>(fixed)))
                centres.push_back(p);
    }

    // K-means over the cells: each cell to its nearest centre, each movable
    // centre to its cells' mean. A centre is skipped when it lies at least
    // twice the current best distance from the best centre (it cannot be nearer).
    const std::size_t k = centres.size();
    // Kept between passes, so each search starts from the last centre and can skip more.
    std::vector<std::size_t> nearest(points.size(), 0);
    std::vector<std::uint64_t> members(k);
    std::vector<int> apart(k * k);
    // The last pass only assigns. Distances between centres are worked out anew each time because
    // the centres have moved.
    for (int pass = 0; pass <= kRefinePasses; ++pass) {
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b < k; ++b)
                apart[a * k + b] = Distance(centres[a], centres[b]);
        std::vector<std::uint64_t> sum(3 * k);
        std::fill(members.begin(), members.end(), 0);
        bool moved = false;
        for (std::size_t n = 0; n < points.size(); ++n) {
            std::size_t best = nearest[n];
            int bestDistance = Distance(points[n], centres[best]);
            for (std::size_t j = 0; j < k && bestDistance > 0; ++j) {
                // Distances are squared, so twice as far means four times the value. With
                // bestDistance 25, a centre 100 or more from the best one is at least 25 from the
                // point and can only tie.
                if (j == best || apart[best * k + j] >= 4 * bestDistance)
                    continue;
                const int d = Distance(points[n], centres[j]);
                if (d < bestDistance || (d == bestDistance && j < best)) {
                    best = j;
                    bestDistance = d;
                }
            }
            moved = moved || best != nearest[n];
            nearest[n] = best;
            const unsigned i = used[n];
            // Uses the cell's true sums rather than its rounded point, so that means weigh every
            // pixel and gather no rounding error.
            members[best] += c.count[i];
            sum[3 * best] += c.red[i];
            sum[3 * best + 1] += c.green[i];
            sum[3 * best + 2] += c.blue[i];
        }
        // Leaves before the centres move, so that members matches them when unused ones are
        // dropped below. Pass 0 goes on regardless, as nearest began as zeros and not as an
        // assignment.
        if (pass == kRefinePasses || (pass > 0 && !moved))
            break;
        // Starts past the exact colours. A centre without members stays where it is, since it has
        // no mean.
        for (std::size_t j = fixed; j < k; ++j)
            if (members[j] != 0)
                centres[j] = {RoundedMean(sum[3 * j], members[j]), RoundedMean(sum[3 * j + 1], members[j]),
                              RoundedMean(sum[3 * j + 2], members[j])};
    }

    std::vector<Rgba> out;
    for (std::size_t j = 0; j < k; ++j) {
        if (members[j] == 0)
            continue;
        const Rgba e{static_cast<std::uint8_t>(centres[j].r), static_cast<std::uint8_t>(centres[j].g),
                     static_cast<std::uint8_t>(centres[j].b), 255};
        // Rounding can bring two centres to the same colour, so the palette may be shorter than
        // asked.
        if (std::find(out.begin(), out.end(), e) == out.end())
            out.push_back(e);
    }
    return out;
}

} // namespace tavrel::imageio
