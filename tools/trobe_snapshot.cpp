// Draws a built plug-in's editor into a PNG without a display, at a chosen zoom, theme and language.
//   trobe_snapshot --plugin build/Tavine_artefacts/Release/VST3/Tavine.vst3 --out tavine.png
//                  [--zoom 1.0] [--theme 0..4] [--lang fr|en]
// The bundle's library exports kavroEditorSnapshot, which builds an instance and its editor inside
// the plug-in's own copy of the framework. Settings are read from a fresh empty data folder unless
// --data names one, so the user's own theme and language never leak into a snapshot.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <juce_core/juce_core.h>

namespace
{
int usage (const char* message)
{
    if (message != nullptr)
        std::fprintf (stderr, "trobe_snapshot: %s\n", message);
    std::fprintf (stderr, "usage: trobe_snapshot --plugin BUNDLE.vst3 --out FILE.png [--zoom Z] [--theme 0..4] "
                          "[--lang fr|en] [--data DIR]\n");
    return 2;
}

// Name.vst3/Contents/x86_64-linux/Name.so, or the path itself when it is the library.
juce::File libraryOf (const juce::File& bundle)
{
    if (! bundle.isDirectory())
        return bundle;
    const auto dir = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    auto libs = dir.findChildFiles (juce::File::findFiles, false, "*.so");
    libs.sort();
    return libs.isEmpty() ? juce::File() : libs.getFirst();
}
} // namespace

int main (int argc, char** argv)
{
    juce::String plugin, out, lang, theme, data;
    double zoom = 1.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--help" || arg == "-h")
            return usage (nullptr), 0;
        if (arg == "--plugin")
            plugin = next();
        else if (arg == "--out")
            out = next();
        else if (arg == "--zoom")
        {
            const auto z = next();
            zoom = z.getDoubleValue();
            if (! z.containsOnly ("0123456789.") || zoom <= 0.0)
                return usage ("--zoom takes a positive number");
        }
        else if (arg == "--theme")
        {
            theme = next();
            if (theme.length() != 1 || ! theme.containsOnly ("01234"))
                return usage ("--theme takes 0 to 4");
        }
        else if (arg == "--lang")
        {
            lang = next();
            if (lang != "fr" && lang != "en")
                return usage ("--lang takes fr or en");
        }
        else if (arg == "--data")
            data = next();
        else
            return usage (("unknown option " + arg).toRawUTF8());
    }
    if (plugin.isEmpty() || out.isEmpty())
        return usage ("--plugin and --out are needed");

    const auto lib = libraryOf (juce::File::getCurrentWorkingDirectory().getChildFile (plugin));
    if (! lib.existsAsFile())
    {
        std::fprintf (stderr, "trobe_snapshot: no plug-in library in %s\n", plugin.toRawUTF8());
        return 1;
    }

    // Read by the plug-in when it builds its palette and texts; a private folder is removed on every way out.
    struct TempFolder
    {
        juce::File dir;
        ~TempFolder()
        {
            if (dir != juce::File())
                dir.deleteRecursively();
        }
    } emptyData;
    if (data.isEmpty())
    {
        emptyData.dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("trobe_snapshot_", "");
        emptyData.dir.createDirectory();
        data = emptyData.dir.getChildFile ("Kavro").getFullPathName();
    }
    setenv ("KAVRO_DATA_DIR", data.toRawUTF8(), 1);
    setenv ("KAVRO_THEME", theme.isEmpty() ? "0" : theme.toRawUTF8(), 1);
    setenv ("KAVRO_LANG", lang.isEmpty() ? "en" : lang.toRawUTF8(), 1);

    void* handle = dlopen (lib.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf (stderr, "trobe_snapshot: cannot load %s: %s\n", lib.getFullPathName().toRawUTF8(), dlerror());
        return 1;
    }
    using Snapshot = int (*) (const char*, double, int*, int*);
    auto snapshot = reinterpret_cast<Snapshot> (dlsym (handle, "kavroEditorSnapshot"));
    if (snapshot == nullptr)
    {
        std::fprintf (stderr, "trobe_snapshot: %s has no editor snapshot entry\n", lib.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    png.getParentDirectory().createDirectory();
    int width = 0, height = 0;
    const auto result = snapshot (png.getFullPathName().toRawUTF8(), zoom, &width, &height);
    // The library stays loaded: its framework copy may still hold process-wide objects.
    if (result != 0)
    {
        std::fprintf (stderr, "trobe_snapshot: the plug-in could not draw its editor (code %d)\n", result);
        return 1;
    }
    std::printf ("%s %d x %d\n", png.getFullPathName().toRawUTF8(), width, height);
    return 0;
}
