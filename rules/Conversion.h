// Input formats and depth conversion as every front end applies them: the
// options that compress and build-movie share, their defaults, and turning
// whatever file was given into BMP images the library takes. An 8/16/24-bit BMP the library takes as it
// is reaches it untouched unless the options ask for another form.
#ifndef TAVREL_RULES_CONVERSION_H
#define TAVREL_RULES_CONVERSION_H

#include "Bmp.h"

#include "Convert.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct ConversionFlags {
    unsigned depth = 0;
    bool rgb555 = false;
    std::string dither;     // "" for the default (auto)
    unsigned colours = 0;   // 0: not given (256)
    std::string background; // "" for white

    // The options as the conversion takes them; UsageError for a wrong mix.
    imageio::ConvertOptions options() const;
    // The same for the frames of a movie (see ConvertOptions::movie).
    imageio::ConvertOptions movieOptions() const;
    bool given() const
    {
        return depth != 0 || rgb555 || !dither.empty() || colours != 0 || !background.empty();
    }
};

// "RRGGBB" or "#RRGGBB" (the text of --background).
bool ParseColour(std::string text, imageio::Rgba& colour);

// A palette's colour count, a whole number from 2 to 256 (the text of
// --colors); false for 0, "abc", "8.5", "300".
bool ParseColourCount(const std::string& text, unsigned& count);
// What a front end says of a count ParseColourCount refuses.
std::string ColourCountProblem(const std::string& text);

// What was done to a file before the library saw it.
struct Prepared {
    bool converted = false;          // false: the file went as it is
    std::string format;              // "BMP", "PNG", "JPEG", "GIF"
    unsigned sourceBits = 0;         // bits per pixel of the source
    std::string source;              // "PNG 48-bit", "OS/2 BMP 24-bit", "BMP 8-bit BI_RLE8", ...
    imageio::ConvertReport report;   // the result's form
    std::uint32_t framesInInput = 1; // an animated GIF's frames; the first is the one converted
    // For the result line: ", converted from PNG 48-bit to 24-bit, 16-bit
    // channels reduced to 8"; "" when the file went as it is.
    std::string note() const;
};

// The result line's words for a conversion of `source` (the caller's own
// description of the input: "PNG 24-bit", "3 files").
std::string ConversionNote(const std::string& source, const imageio::ConvertReport& report);

// For the result lines of an input of several frames, of which compress
// codes the first: "; frame 1 of 6 coded; build-movie -o OUT anim.gif makes
// a movie of all"; "" for one frame.
std::string FramesNote(const std::string& shown, std::uint32_t framesInInput);

// Replaces `data` (the bytes of file `shown`) by the BMP image the library
// is to compress, and says what was done. FileError names the file and the
// reason it cannot be read.
Prepared PrepareBitmap(const std::string& shown, Bytes& data, const ConversionFlags& flags);

// What PrepareBitmap would make of a file whose header alone tells (a JPEG,
// without decoding its scans), with the result's size; none where the
// image must be read for that. FileError for a header that is refused.
struct Foreseen {
    Prepared prepared;
    std::uint32_t width = 0, height = 0;
};
std::optional<Foreseen> ForeseeConversion(const std::string& shown, const Bytes& data,
                                          const ConversionFlags& flags);

// The files of `build-movie -o`, in the order given (the caller orders them):
// every frame as a BMP image of one depth, sharing one palette at 8 bits,
// converted as a movie's frames (ConversionFlags::movieOptions).
struct FramesConversion {
    std::string note;            // for the result line
    bool converted = false;      // false: the BMP files went as they are
    std::uint64_t fileBytes = 0; // of the files given, when converted
};
struct PreparedFrames : FramesConversion {
    std::vector<Bytes> frames;
};
PreparedFrames PrepareFrames(const std::vector<std::string>& files, const ConversionFlags& flags);

// The same frames handed to `put` one by one as they are made, so that at
// most a frame or two are held at once (all of them, decoded, where one
// palette is quantised for all).
FramesConversion PrepareFramesInto(const std::vector<std::string>& files, const ConversionFlags& flags,
                                   const std::function<void(Bytes&&)>& put);

// For --version: the readers' libraries and the quantiser.
std::string ImageLibrariesText();

} // namespace tavrel

#endif
