#include "vocal/ui/views/mix_guide/mix_guide_model.h"

namespace trobe::mixguide
{
const std::array<Tile, 5>& tiles()
{
    static const std::array<Tile, 5> t{{
        {{"VOICES", "VOIX"},
         {"Every Tavine in the project is set together.", "Toutes les Tavine du projet sont r\xc3\xa9gl\xc3\xa9"
                                                          "es ensemble."},
         {"Every Tavine in the project is set together.", "Toutes les Tavine du projet sont r\xc3\xa9gl\xc3\xa9"
                                                          "es ensemble."},
         false},
        {{"LEAD", "LEAD"},
         {"Set one voice to \"Lead\": the others sit under it.",
          "Mets une voix en r\xc3\xb4le \xc2\xab Lead \xc2\xbb : les autres se rangent dessous."},
         {"A voice is set to \"Lead\": the others sit under it.",
          "Une voix est en r\xc3\xb4le \xc2\xab Lead \xc2\xbb : les autres se rangent dessous."},
         false},
        {{"PROD", "PROD"},
         {"Put Kavro Key on your beat's insert: all your Tavines listen to it.",
          "Pose Kavro Key sur l'insert de ta prod : toutes tes Tavine l'\xc3\xa9"
          "coutent."},
         {"Every Tavine hears your beat.", "Toutes tes Tavine entendent ta prod."},
         false},
        {{"KEY", "KEY"},
         {"Kavro Key isn't playing on the beat yet: put it there and press play.",
          "Kavro Key ne joue pas encore sur la prod : pose-le et lance la lecture."},
         {"Kavro Key on the beat: it makes room for your voice while you sing.",
          "Kavro Key sur la prod : il laisse la place \xc3\xa0 ta voix quand tu chantes."},
         true},
        {{"TAKES", "PRISES"},
         {"Without a take, Tavine listens during playback: play the song.",
          "Sans prise, Tavine \xc3\xa9"
          "coute pendant la lecture : lance le morceau."},
         {"Every Tavine has its take: MIX AUTO listens to it.", "Chaque Tavine a sa prise : MIX AUTO l'\xc3\xa9"
                                                                "coute."},
         true},
    }};
    return t;
}

const Txt beatTrackTodo { "Put Kavro Key on your beat's track: all your Tavines listen to it.",
                          "Pose Kavro Key sur la piste de ta prod : toutes tes Tavine l'\xc3\xa9" "coutent." };
const Txt lineUpTodo { "Play the song for 2 seconds: your vocal file lines itself up.",
                       "Lance la lecture 2 secondes : ton fichier de voix se cale tout seul." };
const Txt title { "MIX AUTO", "MIX AUTO" };
const std::array<Txt, 2> buttonTitles { { { "SET EVERYTHING", "TOUT R\xc3\x89GLER" },
                                          { "KEEP MY EFFECTS", "GARDER MES EFFETS" } } };
const std::array<Txt, 2> buttonSubtitles {
    { { "levels \xc2\xb7 EQ \xc2\xb7 effects \xc2\xb7 placements", "niveaux \xc2\xb7 EQ \xc2\xb7 effets \xc2\xb7 placements" },
      { "levels \xc2\xb7 EQ \xe2\x80\x94 your effects and pans stay", "niveaux \xc2\xb7 EQ \xe2\x80\x94 tes effets et pans restent" } }
};
const Txt bottomLine { "\xe2\x86\xb6  can be undone anytime  \xc2\xb7  Esc to close",
                       "\xe2\x86\xb6  annulable \xc3\xa0 tout moment  \xc2\xb7  \xc3\x89" "chap pour fermer" };
} // namespace trobe::mixguide
