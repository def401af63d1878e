/*
 * Turns the argument list of the command line into a RenderOptions, and holds the usage text and
 * the strict number reader behind the numeric options. The arguments are walked once from left to
 * right: an option stores its checked value, other arguments are collected as inputs, and the
 * first bad one ends the walk with a one-line error. Checks that need the whole line, such as a
 * missing output folder, come after the loop. Callers must look at the error before they use the
 * options.
 */
#include "cli/RenderOptions.h"

#include <cmath>
#include <cstdlib>

// Returns nullopt for blank text, trailing characters, infinity and NaN. Range checks of the form
// v < lo || v > hi rely on this, because both comparisons are false for NaN and would let it
// through.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;
    // Kept in a named variable because end will point into its buffer; a temporary would be gone
    // before the test below reads *end.
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // If nothing was converted, end is still at the start. In "120x" it stops at the x, so the
    // text is refused, while "1.2e2" is read to its terminator and gives 120. A value too large
    // for a double comes back as infinity and fails the last test.
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::String renderUsageText()
{
    // The limits in this text are typed by hand, so a change to a check in parseRenderOptions has
    // to be repeated here.
    return R"(Usage:
  revenant-render [options] -o OUTDIR INPUT...
  revenant-render --from-sidecar FILE.rvmeta.json [options] -o OUTDIR INPUT...
  revenant-render --list-presets [--json]

Renders a reverse swell for every INPUT (WAV, AIFF, FLAC, Ogg or MP3 file, or a
folder searched for them) and writes it into OUTDIR as a 24-bit stereo WAV with
its .rvmeta.json sidecar, named after the input. Existing files are never
overwritten: a numbered name is used instead. An INPUT may also be a pipe or
FIFO (such as <(sox in.mp3 -t wav -), or - for standard input): it is read once
into memory, and one that sends nothing for 30 s is given up.

Options:
  -p, --preset NAME|FILE    factory or user preset name, or a preset/state JSON
                            file (default: the first factory preset)
  -b, --bars N              swell length in bars, 0.03125 to 32 (default: preset's)
      --bpm X               tempo the swell is fitted to, 20 to 999 (default 120)
      --time-sig N/D        metre, e.g. 4/4, 6/8 (default 4/4)
  -s, --set KEY=VALUE       override one setting; repeatable, applied in order
  -j, --jobs N              files rendered in parallel (default: one per core)
      --with-source         also write the swell mixed with the source, the
                            source starting at the swell's landing point
      --from-sidecar FILE   render with the settings recorded in a sidecar
      --json                print a JSON summary on stdout
  -q, --quiet               no progress on stderr (errors are still shown)
      --list-presets        print the preset names, one per line
  -o, --output OUTDIR       output folder (created when missing)
  -h, --help                this text
      --version             print the version and exit

Keys for --set: the parameter IDs (mix, pitch_semis, tail_type, delay_flavor,
reverb_flavor, delay_blend, reverb_blend, pull, tail, ghost, damage, reveal,
width, ringout, swell_level, out_hpf, out_lpf, ...), the session document's keys
(pitch, routing, delayBlend, macros.swell, edit.swellBars, edit.fadeInSec,
edit.filterOn, ...; edit keys also without "edit."), and engine knobs as
delay.KNOB or reverb.KNOB (e.g. reverb.decay=0.6). Choices take their index or
their name (tail_type=Parallel, reverb_flavor=velvet_hall). A value outside the
key's range is refused.

Exit status: 0 every file rendered, 1 some failed (the others are written),
2 bad usage, 130 interrupted (SIGINT), 143 terminated (SIGTERM); unfinished
outputs are removed.
)";
}

// On an error the options read so far stay in the result. Repeating a single-valued option
// replaces the earlier value, while inputs and --set assignments accumulate in the order given.
ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    ParsedOptions result;
    auto& o = result.options;
    bool onlyInputs = false;

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];
        // A lone "-" begins with a dash but stands for standard input, so it has to be let through
        // as an input here.
        if (onlyInputs || ! arg.startsWith ("-") || arg == "-")
        {
            o.inputs.add (arg);
            continue;
        }
        if (arg == "--")
        {
            // After "--" even arguments that begin with a dash are inputs, which allows file names
            // such as "-take1.wav".
            onlyInputs = true;
            continue;
        }

        // "--name=value" is the same as "--name value".
        juce::String inlineValue;
        bool hasInline = false;
        // Splitting at the first "=" keeps later ones in the value: "--set=mix=0.5" becomes --set
        // with "mix=0.5". Short options are not split, so "-b=4" ends up as an unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInline = true;
        }

        // Captures i by reference, so taking the next argument also moves the loop past it. That
        // argument is taken as it stands, even with a leading dash. On failure the error is
        // already set and the caller just returns.
        auto takeValue = [&] (juce::String& out) -> bool
        {
            if (hasInline)
            {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
            {
                result.error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Refuses "--json=1" and the like, which would otherwise drop the value silently.
        auto takeFlag = [&]() -> bool
        {
            if (hasInline)
            {
                result.error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };

        juce::String value;
        if (arg == "-h" || arg == "--help")
        {
            if (! takeFlag())
                return result;
            // Parsing goes on after --help, so a bad option later on the line still sets an error.
            o.help = true;
        }
        else if (arg == "--version")
        {
            if (! takeFlag())
                return result;
            o.version = true;
        }
        else if (arg == "--list-presets")
        {
            if (! takeFlag())
                return result;
            o.listPresets = true;
        }
        else if (arg == "--json")
        {
            if (! takeFlag())
                return result;
            o.json = true;
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            if (! takeFlag())
                return result;
            o.quiet = true;
        }
        else if (arg == "--with-source")
        {
            if (! takeFlag())
                return result;
            o.withSource = true;
        }
        else if (arg == "-p" || arg == "--preset")
        {
            if (! takeValue (value))
                return result;
            // An empty preset name stands for the default preset later on, so a blank one given
            // explicitly has to be refused here.
            if (value.trim().isEmpty())
            {
                result.error = "--preset needs a name or a file";
                return result;
            }
            o.preset = value;
        }
        else if (arg == "-b" || arg == "--bars")
        {
            if (! takeValue (value))
                return result;
            const auto v = parseNumber (value);
            if (! v || *v < 0.03125 || *v > 32.0)
            {
                result.error = "--bars " + value + ": expected a number from 0.03125 to 32";
                return result;
            }
            o.bars = *v;
        }
        else if (arg == "--bpm")
        {
            if (! takeValue (value))
                return result;
            const auto v = parseNumber (value);
            if (! v || *v < 20.0 || *v > 999.0)
            {
                result.error = "--bpm " + value + ": expected a tempo from 20 to 999";
                return result;
            }
            o.bpm = *v;
            // Lets an explicit "--bpm 120" be told apart from the default of the same value.
            o.bpmGiven = true;
        }
        else if (arg == "--time-sig")
        {
            if (! takeValue (value))
                return result;
            // "6/8" gives 6 and 8. In "6/8/2" the second part is "8/2", which is not a number, so
            // the whole value is refused.
            const auto num = parseNumber (value.upToFirstOccurrenceOf ("/", false, false));
            const auto den = parseNumber (value.fromFirstOccurrenceOf ("/", false, false));
            // Comparing doubles with == is exact here, since small whole numbers have an exact
            // double form.
            const bool denOk = den && (*den == 1 || *den == 2 || *den == 4 || *den == 8 || *den == 16 || *den == 32);
            if (! value.containsChar ('/') || ! num || ! den || *num < 1 || *num > 32 || *num != std::floor (*num) || ! denOk)
            {
                result.error = "--time-sig " + value + ": expected N/D with N from 1 to 32 and D one of 1, 2, 4, 8, 16, 32";
                return result;
            }
            o.numerator = (int) *num;
            o.denominator = (int) *den;
            o.timeSigGiven = true;
        }
        else if (arg == "-s" || arg == "--set")
        {
            if (! takeValue (value))
                return result;
            // Just the shape is checked here. Key and value are judged by applySetting, which
            // needs the settings document to know what the key may hold.
            if (! value.containsChar ('='))
            {
                result.error = "--set " + value + ": expected KEY=VALUE";
                return result;
            }
            o.sets.add (value);
        }
        else if (arg == "-j" || arg == "--jobs")
        {
            if (! takeValue (value))
                return result;
            // Zero cannot be typed: it is the default that stands for one job per core.
            const auto v = parseNumber (value);
            if (! v || *v < 1 || *v > 256 || *v != std::floor (*v))
            {
                result.error = "--jobs " + value + ": expected a whole number from 1 to 256";
                return result;
            }
            o.jobs = (int) *v;
        }
        else if (arg == "--input-timeout") // for tests; not in the usage text
        {
            if (! takeValue (value))
                return result;
            const auto v = parseNumber (value);
            if (! v || *v <= 0.0 || *v > 3600.0)
            {
                result.error = "--input-timeout " + value + ": expected seconds from 0 to 3600";
                return result;
            }
            o.inputTimeoutSeconds = *v;
        }
        else if (arg == "--from-sidecar")
        {
            if (! takeValue (value))
                return result;
            o.fromSidecar = value;
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (! takeValue (value))
                return result;
            o.outDir = value;
        }
        else
        {
            result.error = "unknown option " + arg;
            return result;
        }
    }

    // These three need neither inputs nor an output folder, so the checks below would refuse them
    // wrongly.
    if (o.help || o.version || o.listPresets)
        return result;

    // Both options supply the complete settings, so there is no sensible way to combine them. The
    // chain reports the first problem it finds.
    if (o.fromSidecar.isNotEmpty() && o.preset.isNotEmpty())
        result.error = "--preset and --from-sidecar cannot be used together";
    else if (o.outDir.isEmpty())
        result.error = "no output folder (use -o OUTDIR)";
    else if (o.inputs.isEmpty())
        result.error = "no input files";
    return result;
}
