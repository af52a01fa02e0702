#include "vocal/take/take_texts.h"

#include "foundation/texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::taketext
{
namespace
{
// English text -> French text (UTF-8). The English texts end with "..." where the French ones
// end with the ellipsis character.
const Txt kTable[] = {
    {pressCapture, "Clique REC, lance ta voix, puis stop"},
    {capturing, "Capture : lance ta voix, puis stop"},
    {nothingCaptured, "Rien d'enregistré : clique REC et lance ta voix"},
    {readingFile, "Lecture de ton fichier…"},
    {unreadableFile, "Impossible de lire ce fichier audio"},
    {fileAnalysed, "Fichier analysé : lance la lecture 2 secondes pour le caler"},
    {fileUnfinished, "Enregistrement inachevé lu jusqu'au bout : lance la lecture 2 secondes pour le caler"},
    {lineUpFailed, "Calage impossible : j'écoute la piste à la place"},
    {readingPitch, "Lecture de ta hauteur…"},
    {separating, "Nettoyage : séparation de la voix et du souffle…"},
    {savedTakeMissing, "Prise enregistrée introuvable : relance la lecture"},
    {loadingTake, "Chargement de ta prise…"},
    {rateChanged, "La fréquence du projet a changé : relance la lecture"},
    {ready, "Prête"},
    {previousRestored, "Version précédente retrouvée"},
    {nextRestored, "Version suivante retrouvée"},
    {analysingTake, "Analyse de ta prise…"},
    {renderingTake, "Rendu de ta prise…"},
    {renderingAgain, "Mise à jour de ton rendu…"},
    {takeNotSaved, "Prise non enregistrée : le disque l'a refusée, elle reste jusqu'à la fermeture"},
    {takeNotSavedNoSpace, "Prise non enregistrée : le disque est plein (libère de la place), elle reste jusqu'à "
                          "la fermeture"},
    {takeNotSavedReadOnly, "Prise non enregistrée : le dossier de données est en lecture seule, elle reste "
                           "jusqu'à la fermeture"},
    {takeNotSavedInTheWay, "Prise non enregistrée : un fichier ou un lien cassé occupe la place du dossier des "
                           "prises, elle reste jusqu'à la fermeture"},
    {fixesNotSaved, "Prise enregistrée, mais pas ses réparations de clics : le disque les a refusées"},
    {fixesNotSavedNoSpace, "Prise enregistrée, mais pas ses réparations de clics : le disque est plein (libère de la "
                           "place)"},
    {jobOutOfMemory, "Travail sur la prise arrêté : mémoire insuffisante, la prise est inchangée"},
    {jobError, "Travail sur la prise arrêté par une erreur, la prise est inchangée"},
    {nothingChanged, "Rien n'a changé : ta prise est la même ici (toutes tes retouches sont gardées)"},
    {listening, "Lance la lecture : Tavine écoute ta piste toute seule"},
    {noTakeLive, "Pas encore de prise : Tavine traite ta voix en direct"},
    {noTake, "Pas encore de prise"},
    {savedTakeGone, "Prise enregistrée introuvable"},
    {rateChangedTakeIdle, "La fréquence du projet a changé : cette prise ne peut pas jouer"},
};
} // namespace

juce::String trackChanged (bool listening, bool captureOffered, bool french)
{
    const Txt text = listening        ? Txt{"Track changed: I'll listen again on the next playback",
                                            "La piste a changé : je la réécoute à la prochaine lecture"}
                     : captureOffered ? Txt{"Track changed since the take was recorded: press REC again",
                                            "La piste a changé depuis l'enregistrement : reclique REC"}
                                      : Txt{"Track changed since the take was recorded",
                                            "La piste a changé depuis l'enregistrement"};
    return text.text (french);
}

namespace
{
juce::String minutesSeconds (double seconds)
{
    const auto s = (long long)std::floor (std::max (seconds, 0.0));
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

const juce::String kCutHead ("File cut to its first "), kCutOf (" of "),
    kCutTail (": press play for 2 seconds so it lines up by itself");
} // namespace

juce::String fileCut (double keptSeconds, double fileSeconds)
{
    return kCutHead + minutesSeconds (keptSeconds) + kCutOf + minutesSeconds (fileSeconds) + kCutTail;
}

bool isFileCut (const juce::String& english)
{
    return english.startsWith (kCutHead) && english.endsWith (kCutTail) && english.contains (kCutOf);
}

juce::String foundFile (const juce::String& fileName)
{
    return "Found " + fileName + ": press play for 2 seconds so it lines up by itself";
}

juce::String punchIn (double replacedSeconds)
{
    return "Punch-in: " + juce::String (replacedSeconds, 1) + " s replaced, everything around kept";
}

juce::String frenchFor (const juce::String& english)
{
    for (const auto& row : kTable)
        if (english == row.en) return juce::String (juce::CharPointer_UTF8 (row.fr));
    const juce::String punch ("Punch-in: "), replaced (" s replaced, everything around kept");
    if (english.startsWith (punch) && english.endsWith (replaced))
        return "Punch-in : " + english.substring (punch.length(), english.length() - replaced.length()) +
               juce::String (juce::CharPointer_UTF8 (" s remplacées, tout autour est gardé"));
    if (isFileCut (english))
    {
        const auto lengths = english.substring (kCutHead.length(), english.length() - kCutTail.length());
        return juce::String (juce::CharPointer_UTF8 ("Fichier coupé à ses ")) +
               lengths.upToFirstOccurrenceOf (kCutOf, false, false) + " premières sur " +
               lengths.fromFirstOccurrenceOf (kCutOf, false, false) + " : lance la lecture 2 secondes pour le caler";
    }
    return {};
}

int count() noexcept
{
    return (int)std::size (kTable);
}

const char* englishAt (int index) noexcept
{
    return index >= 0 && index < count() ? kTable[index].en : "";
}
} // namespace trobe::taketext
