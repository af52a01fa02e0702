// trobe_render: loads a built .vst3 bundle the way a host does, prints what it offers and
// renders a WAV file (or a generated sung phrase) through it.
//
//   trobe_render --plugin build/.../Tavine.vst3 --out phrase.wav --set duck_depth=0.4
//
// Exit codes: 0 done, 1 a file or plug-in problem, 2 bad arguments, 3 the output was not finite.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin_host.h"
#include "test_signals.h"

#include <cstdio>
#include <optional>

namespace
{
namespace ts = trobe::testsig;

// Printed as it stands by parseArgs. The defaults it quotes live elsewhere: block 512 and seed 1
// in Options, 48000 Hz and the 10 s tail cap in run. A change to one of those needs the same
// change here.
constexpr const char* usageText =
    R"(usage: trobe_render --plugin BUNDLE.vst3 [options]

Loads the plug-in, prints its name, buses, latency and parameters, and renders audio through it.

  --plugin PATH        the .vst3 bundle to load (required)
  --in WAV             input file (mono or stereo); without it a generated sung phrase is used
  --sidechain WAV      feed this file (mono or stereo, same rate) to the sidechain bus
  --out WAV            where to write the rendered audio (24-bit WAV); nothing is rendered without it
  --set ID=VALUE       set a parameter by identifier to a plain value (220 for Hz, 0.6 for 60 %,
                       0/1 for a switch, an item index or name for a choice); repeatable
  --load-state FILE    restore a state blob before the --set values are applied
  --save-state FILE    write the plug-in's state blob after rendering
  --rate HZ            sample rate (default 48000; with --in the file's rate)
  --block N            block size in samples (default 512)
  --tail SECONDS       extra output after the input (default: the plug-in's tail, at most 10 s)
  --seed N             seed of the generated phrase (default 1)
  --help               this text
)";

// What parseArgs hands to run. An empty string means the option was not given. The rate and tail
// are optional because 0 is a valid tail and a missing rate has to fall back on the input file's.
struct Options
{
    juce::String plugin, in, sidechain, out, loadState, saveState;
    juce::StringArray sets;
    std::optional<double> rate, tail;
    int block = 512;
    juce::uint64 seed = 1;
};

// Carries an error from wherever it happens up to main, which prints the message and returns the
// code as the process's exit code.
struct Failure
{
    int code;
    juce::String message;
};

// Does not return, so callers use a pointer or value straight after the check that calls this. The
// throw unwinds the stack, which frees readers, the plug-in and temporary files on the way to
// main.
void fail (int code, const juce::String& message)
{
    throw Failure{code, message};
}

// The character check comes first because getDoubleValue reads a leading number and ignores the
// rest, so "12abc" would pass as 12. Returns false for blank text and for a result that is not
// finite; value may already be overwritten in the latter case.
bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly ("0123456789.-+eE")) return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}

// Walks the arguments once. A repeated option keeps its last value, except --set, whose entries
// pile up in the order given. Checks that need the plug-in or a file are left to run.
Options parseArgs (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        // Stays bound to the option's name while value() moves i on, so the error messages below
        // name the option and not its value.
        const auto& a = args[i];
        // Leaves at once, so arguments after it are not checked and --plugin is not demanded. main
        // has not started JUCE's GUI side at this point.
        if (a == "--help" || a == "-h")
        {
            std::fputs (usageText, stdout);
            std::exit (0);
        }
        // Takes the next argument and moves i past it. With --block at index 2 this returns
        // argument 3 and leaves i at 3, and the loop's own step then goes to 4.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size()) fail (2, a + " needs a value");
            return args[++i];
        };
        // Both bounds are included. The text is kept so that the message can quote exactly what
        // was typed.
        const auto number = [&] (double lo, double hi) -> double
        {
            const auto text = value();
            double v = 0.0;
            if (!parseNumber (text, v) || v < lo || v > hi)
                fail (2, a + " takes a number from " + juce::String (lo) + " to " + juce::String (hi) + ", not \"" +
                             text + "\"");
            return v;
        };
        if (a == "--plugin")
            o.plugin = value();
        else if (a == "--in")
            o.in = value();
        else if (a == "--sidechain")
            o.sidechain = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--set")
        {
            // Stored whole and split later in run. Only the identifier must be non-empty here;
            // whether it exists and whether the value fits can be told only once the plug-in is
            // loaded.
            const auto s = value();
            if (!s.containsChar ('=') || s.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                fail (2, "--set takes ID=VALUE, not \"" + s + "\"");
            o.sets.add (s);
        }
        else if (a == "--load-state")
            o.loadState = value();
        else if (a == "--save-state")
            o.saveState = value();
        else if (a == "--rate")
            o.rate = number (8000.0, 384000.0);
        else if (a == "--block")
            o.block = (int)number (1.0, 16384.0);
        else if (a == "--tail")
            o.tail = number (0.0, 60.0);
        else if (a == "--seed")
            o.seed = (juce::uint64)number (0.0, 4294967295.0);
        else
            fail (2, "unknown argument \"" + a + "\"");
    }
    // Checked after the loop so that the options may come in any order. --save-state is not tied
    // to --out: a state can be loaded, changed and saved with no rendering.
    if (o.plugin.isEmpty()) fail (2, "--plugin is required");
    if (o.in.isNotEmpty() && o.out.isEmpty()) fail (2, "--in needs --out");
    if (o.sidechain.isNotEmpty() && o.out.isEmpty()) fail (2, "--sidechain needs --out");
    return o;
}

// A relative path is taken from the working directory; getChildFile returns an absolute path
// unchanged.
juce::File fileArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Returns a reader that is never null and has one or two channels and at least one sample;
// anything else ends in fail with code 1. The reader owns its file stream, so it outlives the
// local format manager.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    const auto f = fileArg (path);
    if (!f.existsAsFile()) fail (1, "cannot read input " + f.getFullPathName() + ": no such file");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (f));
    if (r == nullptr) fail (1, "cannot read input " + f.getFullPathName() + ": not a WAV or AIFF file");
    if (r->numChannels < 1 || r->numChannels > 2)
        fail (1, "input " + f.getFullPathName() + " has " + juce::String (r->numChannels) +
                     " channels; mono or stereo only");
    // The cap is one hour at 384 kHz, 1,382,400,000 samples, or 8 hours at 48 kHz. It lies below
    // the largest int, which is what lets run narrow the length to int for its buffers.
    if (r->lengthInSamples <= 0 || r->lengthInSamples > (juce::int64)3600 * 384000)
        fail (1, "input " + f.getFullPathName() + " is empty or too long");
    return r;
}

// Writes to a temporary file and then swaps it in, so a failed write leaves an existing target as
// it was. The temporary file is deleted by its destructor if fail throws.
void writeFile (const juce::String& path, const void* data, size_t size, const char* what)
{
    const auto f = fileArg (path);
    juce::TemporaryFile tmp (f);
    {
        // The inner scope closes the stream before the swap; data still buffered would otherwise
        // be missing from the file that is moved into place.
        juce::FileOutputStream os (tmp.getFile());
        if (!os.openedOk() || !os.write (data, size))
            fail (1, juce::String ("cannot write ") + what + " " + f.getFullPathName());
    }
    if (!tmp.overwriteTargetFileWithTemporary())
        fail (1, juce::String ("cannot write ") + what + " " + f.getFullPathName());
}

// Uses the same temporary file and swap as writeFile, with a WAV writer between the samples and
// the stream.
void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto f = fileArg (path);
    juce::TemporaryFile tmp (f);
    {
        // Held by a unique_ptr until a writer exists: createWriterFor takes over the stream only
        // when it succeeds, so after a null result it is still freed here.
        auto os = std::make_unique<juce::FileOutputStream> (tmp.getFile());
        if (!os->openedOk()) fail (1, "cannot write output " + f.getFullPathName());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (os.get(), rate, (unsigned)audio.getNumChannels(), 24, {}, 0));
        if (w == nullptr) fail (1, "cannot write output " + f.getFullPathName());
        os.release(); // the writer owns the stream now
        // The writer is destroyed at the end of this scope, which completes the WAV header with
        // the final length and closes the file. The swap below has to come after that.
        if (!w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            fail (1, "cannot write output " + f.getFullPathName());
    }
    if (!tmp.overwriteTargetFileWithTemporary()) fail (1, "cannot write output " + f.getFullPathName());
}

// Progress and results go to stdout through here, while errors go to stderr, so the two can be
// separated by redirection.
void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
}

// The duration comes from the sample count: 96000 samples at 48000 Hz print as 2.00 s.
juce::String levels (const juce::AudioBuffer<float>& b, double rate)
{
    return juce::String ((double)b.getNumSamples() / rate, 2) + " s, " + juce::String (b.getNumChannels()) +
           " ch, peak " + juce::String (ts::peakDb (b), 1) + " dBFS, RMS " + juce::String (ts::rmsDb (b), 1) + " dBFS";
}

// Reports the plug-in as it stands at the call. run calls it after the state, the --set values,
// the sidechain layout and prepare, so the buses, latency and values shown are those used for
// rendering.
void printPlugin (juce::AudioPluginInstance& p)
{
    say ("plug-in: " + p.getName() + " (" + p.getPluginDescription().manufacturerName + ", version " +
         p.getPluginDescription().version + ")");
    for (const bool input : {true, false})
        for (int i = 0; i < p.getBusCount (input); ++i)
        {
            auto* bus = p.getBus (input, i);
            say (juce::String (input ? "  input bus " : "  output bus ") + juce::String (i) + " \"" + bus->getName() +
                 "\": " + ts::describe (bus->getCurrentLayout()) +
                 (bus->isEnabledByDefault() ? "" : " (off by default)"));
        }
    say ("  latency: " + juce::String (p.getLatencySamples()) + " samples, tail " +
         juce::String (p.getTailLengthSeconds(), 2) + " s");
    // Indexed in step with params: ids[i] is read as the identifier of params[i].
    const auto ids = ts::parameterIds (p);
    const auto& params = p.getParameters();
    say ("  parameters: " + juce::String (params.size()));
    int idWidth = 0, nameWidth = 0;
    // A first pass finds the longest identifier and name so that the second can pad each column to
    // one width.
    for (int i = 0; i < params.size(); ++i)
    {
        idWidth = juce::jmax (idWidth, ids[i].length());
        nameWidth = juce::jmax (nameWidth, params[i]->getName (64).length());
    }
    for (int i = 0; i < params.size(); ++i)
        say ("    " + juce::String (i).paddedLeft (' ', 3) + "  " + ids[i].paddedRight (' ', idWidth) + "  " +
             params[i]->getName (64).paddedRight (' ', nameWidth) + "  " + params[i]->getCurrentValueAsText());
}

// Tries the identifier first, then the hosted parameter's own ID when the text is all digits.
// Returns null if neither matches, which run reports as an unknown parameter. The result belongs
// to the plug-in and must not be deleted.
juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& p, const juce::String& id)
{
    if (auto* param = ts::findParameter (p, id)) return param;
    // a host number as printed for parameters whose identifier is unknown
    if (id.containsOnly ("0123456789"))
        for (auto* param : p.getParameters())
            if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
                hp != nullptr && hp->getParameterID() == id)
                return param;
    return nullptr;
}

// Does the work in a fixed order: open and check the audio files, load the plug-in, restore state,
// apply --set values, set the sidechain layout, prepare, render, save state. Returns 0 or 3; other
// failures leave through fail.
int run (const Options& o)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (o.in.isNotEmpty())
    {
        reader = openWav (o.in);
        // Compares with half a hertz of slack because rates are doubles. 44100 against 48000 stops
        // here as a bad argument, before the plug-in is loaded.
        if (o.rate && std::abs (*o.rate - reader->sampleRate) > 0.5)
            fail (2, "--rate " + juce::String (*o.rate) + " differs from the input's " +
                         juce::String (reader->sampleRate) + " Hz; the tool does not resample");
    }
    std::unique_ptr<juce::AudioFormatReader> sideReader;
    if (o.sidechain.isNotEmpty()) sideReader = openWav (o.sidechain);
    // The input file decides, then --rate, then 48000. A sidechain never sets the rate: a 44100 Hz
    // one used with the generated phrase needs --rate 44100.
    const double rate = reader != nullptr ? reader->sampleRate : o.rate.value_or (48000.0);
    if (sideReader != nullptr && std::abs (sideReader->sampleRate - rate) > 0.5)
        fail (2, "the sidechain's " + juce::String (sideReader->sampleRate) + " Hz differs from the render rate " +
                     juce::String (rate) + " Hz; the tool does not resample");

    juce::String error;
    auto plugin = ts::loadPlugin (o.plugin, rate, o.block, error);
    if (plugin == nullptr) fail (1, error);

    if (o.loadState.isNotEmpty())
    {
        juce::MemoryBlock blob;
        const auto f = fileArg (o.loadState);
        // An empty file counts as unreadable, so the plug-in is not handed a blob of no bytes.
        if (!f.existsAsFile() || !f.loadFileAsData (blob) || blob.isEmpty())
            fail (1, "cannot read state " + f.getFullPathName());
        ts::setComponentState (*plugin, blob);
        say ("state: restored " + juce::String ((int)blob.getSize()) + " bytes from " + f.getFullPathName());
    }

    for (const auto& s : o.sets)
    {
        // Splits at the first equals sign, so a value may itself contain one: "a=b=c" gives
        // identifier "a" and value "b=c".
        const auto id = s.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = s.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* param = parameterById (*plugin, id);
        if (param == nullptr) fail (1, "unknown parameter id \"" + id + "\" in " + plugin->getName());
        juce::String why;
        // A value that does not fit is a bad argument, code 2, while an identifier the plug-in
        // lacks is code 1.
        if (!ts::setPlainValue (*param, text, why)) fail (2, "--set " + id + ": " + why);
        say ("set " + id + " = " + param->getCurrentValueAsText());
    }

    if (sideReader != nullptr)
    {
        // Works on a copy of the current layout and changes only input bus 1, the sidechain. The
        // size test must come first, since getReference(1) needs a second bus to exist; the
        // assignment happens inside the call's argument. prepare comes later and so sees the final
        // layout.
        auto layout = plugin->getBusesLayout();
        const auto set = sideReader->numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        if (layout.inputBuses.size() < 2 ||
            !plugin->setBusesLayout ((layout.inputBuses.getReference (1) = set, layout)))
            fail (1, plugin->getName() + " takes no " + ts::describe (set) + " sidechain");
    }

    ts::prepare (*plugin, rate, o.block);
    printPlugin (*plugin);

    int code = 0;
    if (o.out.isNotEmpty())
    {
        juce::AudioBuffer<float> in;
        if (reader != nullptr)
        {
            // Both casts rely on the limits openWav has already checked.
            in.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
            if (!reader->read (&in, 0, in.getNumSamples(), 0, true, true))
                fail (1, "cannot read the samples of " + fileArg (o.in).getFullPathName());
        }
        else
        {
            const auto phrase = ts::sungPhrase (rate, o.seed);
            in = ts::toBuffer (phrase.audio, 2);
            say ("input: generated sung phrase, seed " + juce::String ((juce::int64)o.seed));
        }

        // Render latency + input + tail, then drop the latency so the output lines up with the input.
        const int latency = juce::jmax (0, plugin->getLatencySamples());
        // Without --tail the plug-in's own figure is held between 0 and 10 s, so an infinite tail
        // gives 10 s. A --tail value skips that cap and may reach 60.
        const double tailSec = o.tail.value_or (juce::jlimit (0.0, 10.0, plugin->getTailLengthSeconds()));
        const int tail = (int)std::lround (tailSec * rate);
        // With 48000 input samples, a tail of 24000 and a latency of 512 this holds 72512 samples.
        // The clear is needed because a new AudioBuffer's memory is not zeroed, and the part after
        // the input must be silence.
        juce::AudioBuffer<float> padded (in.getNumChannels(), in.getNumSamples() + tail + latency);
        padded.clear();
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            padded.copyFrom (ch, 0, in, ch, 0, in.getNumSamples());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::AudioBuffer<float> side;
        if (sideReader != nullptr)
        {
            // the sidechain runs as long as the render, silent past its end
            side.setSize ((int)sideReader->numChannels, padded.getNumSamples());
            side.clear();
            // The smaller length is picked in 64 bits before narrowing, and a sidechain longer
            // than the render is cut. It starts at sample 0 like the main input, so the two stay
            // in step.
            const int n = (int)std::min<juce::int64> (sideReader->lengthInSamples, side.getNumSamples());
            if (!sideReader->read (&side, 0, n, 0, true, true))
                fail (1, "cannot read the samples of " + fileArg (o.sidechain).getFullPathName());
            say ("sidechain: " + levels (side, rate));
        }
        const auto rendered = ts::processInBlocks (*plugin, padded, o.block, sideReader != nullptr ? &side : nullptr);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        // The channel count is taken from what came back, which need not match the input. In the
        // example above, samples 512 to 72511 are copied, giving 72000.
        juce::AudioBuffer<float> out (rendered.getNumChannels(), in.getNumSamples() + tail);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, 0, rendered, ch, latency, out.getNumSamples());

        writeWav (o.out, out, rate);
        // Tested on the float buffer, because the 24-bit integer file cannot hold NaN or infinity
        // and would hide them.
        const bool finite = ts::allFinite (out);
        say ("in : " + levels (in, rate));
        say ("out: " + levels (out, rate) + ", finite " + (finite ? "yes" : "NO"));
        // The speed is the padded length over the elapsed time: 10 s handled in 0.25 s prints as
        // 40x. The floor of 1e-6 s prevents a division by zero.
        say ("wrote " + fileArg (o.out).getFullPathName() + " (" + juce::String (juce::roundToInt (rate)) +
             " Hz, block " + juce::String (o.block) + ", rendered in " + juce::String (seconds, 3) + " s, " +
             juce::String (juce::roundToInt ((double)padded.getNumSamples() / rate / juce::jmax (seconds, 1e-6))) +
             "x real time)");
        // Sets the code instead of calling fail, so the WAV stays on disk for inspection and
        // --save-state is still carried out.
        if (!finite)
        {
            std::fprintf (stderr, "trobe_render: error: the output holds NaN or infinite samples\n");
            code = 3;
        }
    }

    if (o.saveState.isNotEmpty())
    {
        // Taken after any rendering, so it includes whatever the plug-in changed while processing.
        // An empty blob is an error and leaves no file behind.
        const auto blob = ts::componentState (*plugin);
        if (blob.isEmpty()) fail (1, plugin->getName() + " gave no state to save");
        writeFile (o.saveState, blob.getData(), blob.getSize(), "state");
        say ("state: saved " + juce::String ((int)blob.getSize()) + " bytes to " +
             fileArg (o.saveState).getFullPathName());
    }
    plugin->releaseResources();
    return code;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        const auto options = parseArgs (args);
        // Made after the arguments are parsed, so --help and bad options do not start JUCE. It
        // must outlive the plug-in and readers, which are locals of run and are gone before it is
        // destroyed.
        juce::ScopedJuceInitialiser_GUI juce;
        return run (options);
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "trobe_render: error: %s\n", f.message.toRawUTF8());
        if (f.code == 2) std::fputs ("run trobe_render --help for the options\n", stderr);
        return f.code;
    }
}
