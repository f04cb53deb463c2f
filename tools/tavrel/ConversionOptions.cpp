/*
 * Registers the conversion options on a CLI11 subcommand and binds them to fields of the caller's
 * ConversionFlags, which parsing then fills in. The validators judge one value at a time; whether
 * the options go together is left to ConversionFlags::options(). CLI11 keeps references to the
 * fields, so the flags object must stay alive and in place until the command line is parsed.
 */
#include "ConversionOptions.h"

#include "Quantise.h"

#include <string>

namespace tavrel {

using namespace imageio;

void AddConversionOptions(CLI::App* sub, ConversionFlags& flags)
{
    const char* group = "Conversion (inputs of other formats and depths)";
    // The permitted values leave out 0, so after parsing a depth of 0 still means "not given", as
    // given() expects.
    sub->add_option("--depth", flags.depth,
                    "Depth of the bitmap the library codes: 8 (palette), 16 (RGB565) or 24.\n"
                    "Default: a source of at most 256 colours (palette PNG, GIF, 1/2/4/8-bit\n"
                    "BMP) becomes 8-bit with its own palette, a 16-bit BMP stays 16-bit, a\n"
                    "grey image (every pixel r = g = b) 8-bit with a grey palette, everything\n"
                    "else 24-bit; a BMP the library takes goes as it is")
        ->type_name("N")
        ->check(CLI::IsMember({8u, 16u, 24u}))
        ->group(group);
    sub->add_flag("--rgb555", flags.rgb555, "16-bit as 5-5-5 (BI_RGB) instead of 5-6-5 (BI_BITFIELDS)")
        ->group(group);
    sub->add_option("--dither", flags.dither,
                    "When colours are reduced: auto (the default: diffusion where gradients\n"
                    "or photos would band, none on flat colour and hard edges), none, ordered\n"
                    "(8x8 Bayer; at 8 bits a mix of nearby palette colours) or diffusion\n"
                    "(Floyd-Steinberg everywhere)")
        ->type_name("MODE")
        ->check(CLI::IsMember({"auto", "none", "ordered", "diffusion"}))
        ->group(group);
    sub->add_option("--colors", flags.colours,
                    "At most N colours in an 8-bit palette, 2 to 256 (implies --depth 8);\n"
                    "more colours are quantised (" +
                        QuantiserVersion() + "), frequent colours keeping\nexact entries")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A CLI11 validator accepts by returning an empty string and refuses by returning
                // the message. The count parsed here is dropped; CLI11 converts the text into
                // flags.colours itself.
                unsigned count = 0;
                return ParseColourCount(text, count) ? std::string() : ColourCountProblem(text);
            },
            ""))
        ->group(group);
    sub->add_option("--background", flags.background,
                    "Colour that transparent pixels are composed over (default: FFFFFF)")
        ->type_name("RRGGBB")
        ->check(CLI::Validator(
            [](std::string& text) {
                // The parsed colour serves the check alone: flags.background keeps the text as
                // typed.
                Rgba c;
                return ParseColour(text, c) ? std::string()
                                            : "'" + text + "' is not a colour: give RRGGBB (six hex digits)";
            },
            ""))
        ->group(group);
}

} // namespace tavrel
