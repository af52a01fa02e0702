// Debug dumps of the talk-box singers' note curves, for tuning the harmony by eye. Take worker.
#include "vocal/engine/talk_box.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace trobe::choir
{
namespace
{
// Writes plain-text tables of the singers' note curves, one line per lead frame, when a developer
// switch names where they go. The path functions read the environment on their first call and keep
// the answer for the life of the process; an empty path makes a writer return false without
// touching the disk. The lead curve alone sets the number of lines, and the other note curves are
// read through valueAt, which gives NaN past their end.
std::string fromEnvironment (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? std::string (v) : std::string();
}

// Takes a pointer so that an absent curve and one that ends early print alike.
template <typename T> double valueAt (const std::vector<T>* v, size_t f)
{
    return v != nullptr && f < v->size() ? (double)(*v)[f] : std::numeric_limits<double>::quiet_NaN();
}

// unique_ptr calls its deleter only on a non-null handle, so a failed fopen never reaches fclose.
struct FileCloser
{
    void operator() (std::FILE* f) const { std::fclose (f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

std::string choirDumpPrefix()
{
    static const std::string prefix = fromEnvironment ("KAVRO_CHOIR_DUMP");
    return prefix;
}

std::string talkBoxDumpPath()
{
    static const std::string path = fromEnvironment ("KAVRO_TB_DUMP");
    return path;
}

bool writeSingerDump (const std::string& path, int section, const std::vector<double>& lead,
                      const std::vector<float>* noteTrack, const std::vector<int>* chords,
                      const std::vector<double>& target, const std::vector<double>& synthNotes)
{
    // Mode "w" empties an existing file, so a second dump to the same path replaces the first.
    File f (path.empty() ? nullptr : std::fopen (path.c_str(), "w"));
    if (f == nullptr) return false;
    for (size_t i = 0; i < lead.size(); ++i)
    {
        // The chord column is an integer and cannot hold NaN, hence the -9.
        const int chord = chords != nullptr && i < chords->size() ? (*chords)[i] : -9;
        std::fprintf (f.get(), "%d;%d;%.3f;%.3f;%d;%.3f;%.3f\n", (int)i, section, lead[i], valueAt (noteTrack, i),
                      chord, valueAt (&target, i), valueAt (&synthNotes, i));
    }
    return true;
}

bool writeTalkBoxDump (const std::string& path, const std::vector<double>& lead, const std::vector<float>& noteTrack,
                       const std::vector<double>& sungNotes, const std::vector<double>& synthNotes)
{
    File f (path.empty() ? nullptr : std::fopen (path.c_str(), "w"));
    if (f == nullptr) return false;
    for (size_t i = 0; i < lead.size(); ++i)
        std::fprintf (f.get(), "%d;%.3f;%.3f;%.3f;%.3f\n", (int)i, lead[i], valueAt (&noteTrack, i),
                      valueAt (&sungNotes, i), valueAt (&synthNotes, i));
    return true;
}
} // namespace trobe::choir
