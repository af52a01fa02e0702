#include "vocal/take/take_texts.h"

#include "foundation/texts.h"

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
    {takeNotSaved, "Prise non enregistrée : le disque l'a refusée (vérifie l'espace libre), elle reste jusqu'à "
                   "la fermeture"},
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
