#pragma once

#include "foundation/texts.h"

#include <array>

// The take view's status line and whole-box messages, English then French.
namespace trobe::ui::statustext
{
// Around the captured seconds: "CAPTURING  ·  12.3 s  ·  stop to tune".
inline const std::array<Txt, 2> capturing{{
    {"RECORDING  ·  ", "ENREGISTREMENT  ·  "},
    {" s  ·  stop to tune", " s  ·  stop pour accorder"},
}};
inline const Txt fileAnalysed{"FILE ANALYSED  ·  PLAY 2 SECONDS TO LINE IT UP",
                              "FICHIER ANALYSÉ  ·  LANCE LA LECTURE 2 SECONDES POUR LE CALER"};
// "{host}" is the host the user plays in (withHost).
inline const Txt recArmed{"REC ARMED  ·  PRESS PLAY IN {host}", "REC ARMÉ  ·  LANCE LA LECTURE DANS {host}"};
inline const Txt noTakeYet{"NO TAKE YET  ·  CLICK REC TO RECORD YOUR VOCAL",
                           "PAS ENCORE DE PRISE  ·  CLIQUE REC POUR ENREGISTRER TA VOIX"};
inline const Txt listening{"LISTENING TO YOUR TRACK  ·  ", "J'ÉCOUTE TA PISTE  ·  "};
inline const Txt trackChangedListen{"TRACK CHANGED: I'LL LISTEN AGAIN ON THE NEXT PLAYBACK",
                                    "LA PISTE A CHANGÉ : JE LA RÉÉCOUTE À LA PROCHAINE LECTURE"};
inline const Txt trackChangedCapture{"TRACK CHANGED: PRESS REC AGAIN", "LA PISTE A CHANGÉ : RECLIQUE REC"};
// The transport stopped over voice just heard: the take is being built.
inline const Txt analysingTake{"ANALYSING YOUR TAKE…", "ANALYSE DE TA PRISE…"};
// The render after an analysis, whose tuner text still reads "Ready".
inline const Txt tuningTake{"Tuning your take…", "Accordage de ta prise…"};
inline const Txt almostDone{"ALMOST DONE", "PRESQUE FINI"};
inline const Txt takeCleaned{"CLEAN  ·  TAKE CLEANED", "CLEAN  ·  PRISE NETTOYÉE"};
inline const Txt takeTuned{"TUNE  ·  TAKE TUNED", "TUNE  ·  PRISE ACCORDÉE"};

inline const Txt liveOnly{
    "CLEAN off: Tavine works live.\nNothing is recorded or analysed: your voice, the −12, the +12, Zuz Ezuv and the "
    "choir are made in real time.\n\nTurn CLEAN back on to get your take and the cleanup back.",
    "CLEAN éteint : Tavine travaille en direct.\nRien n'est enregistré ni analysé : la voix, le −12, le +12, Zuz "
    "Ezuv et le chœur sont faits en temps réel.\n\nRallume CLEAN pour retrouver ta prise et le nettoyage."};
inline const Txt vocalReady{
    "Your vocal is ready.\nPress play for 2 seconds: Tavine lines it up on the timeline by itself.",
    "Ta voix est prête.\nLance la lecture 2 secondes : Tavine la cale toute seule sur la timeline."};
inline const Txt analysing{"Tavine is analysing your vocal…", "Tavine analyse ta voix…"};
inline const Txt boxRecArmed{
    "REC armed: press play in {host}.\nOn stop, your vocal is analysed, cleaned and tuned.\nThen new passages are added "
    "by themselves on every playback.",
    "REC armé : lance la lecture dans {host}.\nÀ l'arrêt, ta voix est analysée, nettoyée et accordée.\nEnsuite, les "
    "nouveaux passages s'ajoutent tout seuls à chaque lecture."};
inline const Txt boxAutomatic{
    "1.  Click REC (●)      2.  Press play in {host}      3.  Stop: it's ready.\nYour vocal is analysed, cleaned and "
    "tuned; then new passages are added by themselves.\nMeanwhile, the chain plays live.\n\nFaster: click here to "
    "pick your vocal file, or drag it here.",
    "1.  Clique REC (●)      2.  Lance la lecture dans {host}      3.  Stop : c'est prêt.\nTa voix est analysée, "
    "nettoyée et accordée ; ensuite les nouveaux passages s'ajoutent tout seuls.\nEn attendant, la chaîne joue en "
    "direct.\n\nPlus rapide : clique ici pour choisir le fichier de ta voix, ou glisse-le ici."};
inline const Txt boxCapture{
    "1.  Click REC (●)      2.  Play your vocal      3.  Stop: it's tuned.\nPitch is fixed over the whole take, note by "
    "note, then played back locked to the timeline.\n\nOr click here to pick your vocal file.",
    "1.  Clique REC (●)      2.  Lance la lecture de ta voix      3.  Stop : c'est accordé.\nLa justesse est calculée sur "
    "toute la prise, note par note, puis rejouée calée sur la timeline.\n\nOu clique ici pour choisir le fichier de "
    "ta voix."};
} // namespace trobe::ui::statustext
