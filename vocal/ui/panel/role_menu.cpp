#include "vocal/ui/panel/role_menu.h"

#include "foundation/texts.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui::roles
{
namespace
{
juce::String tr (bool french, const char* en, const char* fr)
{
    return Txt { en, fr }.text (french);
}

int readRole (VoixProcessor& p)
{
    return std::clamp ((int) p.paramValue ("role"), 0, 4);
}

// One parameter set inside its own gesture; a missing one is skipped.
void setNormalised (VoixProcessor& p, const char* id, float v)
{
    auto* param = p.tree()->getParameter (id);
    if (param == nullptr) return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (v);
    param->endChangeGesture();
}

void flip (VoixProcessor& p, const char* id, float threshold, float onValue)
{
    setNormalised (p, id, p.paramValue (id) > threshold ? 0.0f : onValue);
}

const Txt kRoleNames[5] { { "Lead", "Lead" }, { "Backs", "Backs" }, { "Ad-libs", "Ad-libs" }, { "Pad", "Nappe" },
                          { "Choir", "Chœur" } };

const Txt kRoleItems[5] { { "Lead  ·  in front, whole", "Lead  ·  devant, entière" },
                          { "Backs  ·  tighter, further back", "Backs  ·  plus tenus, plus loin" },
                          { "Ad-libs  ·  narrow, with echo", "Ad-libs  ·  étroits, avec de l'écho" },
                          { "Pad  ·  dark, drowned", "Nappe  ·  sombre, noyée" },
                          { "Choir  ·  a recorded choir, sections in 3D",
                            "Chœur  ·  un chœur enregistré, pupitres en 3D" } };

struct Option
{
    int id;
    const char* param;
    float threshold;
    Txt text;
};

const Option kSoundOptions[] {
    { 20, "natural", 0.5f, { "Natural  ·  round, warm voice, open space", "Naturel  ·  voix ronde et chaude, espace ouvert" } },
    { 21, "guard", 0.5f, { "Safety net  ·  never too much low end or drive", "Garde-fou  ·  jamais trop de grave ni de Drive" } },
    { 27, "prod_place", 0.5f,
      { "Sits on the beat  ·  your vocal at the right level against the beat (beat in sidechain or Key)",
        "Calée sur la prod  ·  ta voix au bon niveau face à l'instru (prod en sidechain ou Key)" } },
    { 22, "fx_refs", 0.5f, { "Full effects  ·  reverb and echo clearly present", "Effets dosés  ·  réverbe et écho bien présents" } },
    { 24, "light", 0.5f,
      { "Light mode  ·  less CPU, for less powerful computers", "Profil léger  ·  moins de calcul, pour les PC moins puissants" } },
    { 26, "adl_alt", 0.001f,
      { "Alternates left / right on each phrase  ·  for ad-libs",
        "Alterne gauche / droite à chaque phrase  ·  pour les ad-libs" } },
};
// The other Tavines of the process that make room for a Lead: every role but Lead does.
int othersMakingRoom (VoixProcessor& p)
{
    const juce::ScopedLock sl (VoixProcessor::instancesLock());
    int n = 0;
    for (auto* other : VoixProcessor::instances())
        if (other != &p && !other->isOfflineInstance() && (int) other->paramValue ("role") != 0) ++n;
    return n;
}

// What the Lead's menu says of the others: as many as there are, never a plural for one.
juce::String roomMadeText (int n, bool f)
{
    if (n <= 0)
        return tr (f, "No other Tavine makes room for you yet", "Aucune autre Tavine ne te laisse la place pour l'instant");
    if (n == 1) return tr (f, "1 other Tavine makes room for you", "1 autre Tavine te laisse la place");
    return juce::String (n) + tr (f, " other Tavines make room for you", " autres Tavine te laissent la place");
}
} // namespace

int linkState (VoixProcessor& p)
{
    const auto role = (int) p.paramValue ("role");
    if (role <= 0) return 0;
    return p.leadLinkSlot() < 0 ? 1 : 2;
}

juce::PopupMenu buildMenu (VoixProcessor& p, bool f)
{
    const auto r = readRole (p);
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (f, "This track is…", "Cette piste, c'est…"));
    for (int i = 0; i < 5; ++i)
        menu.addItem (i + 1, kRoleItems[i].text (f), true, i == r);
    menu.addSeparator();
    if (r == 0)
        menu.addItem (leadNote, roomMadeText (othersMakingRoom (p), f), false, false);
    else
    {
        menu.addItem (leadNote,
                      p.leadLinkSlot() < 0
                          ? tr (f, "No Tavine set to Lead in the project yet",
                                "Aucune Tavine réglée sur Lead dans le projet pour l'instant")
                          : tr (f, "Linked to the lead: it keeps its place while it sings",
                                "Liée à la lead : elle garde la place quand elle chante"),
                      false, false);
        menu.addSectionHeader (tr (f, "Room left for the lead", "Place laissée à la lead"));
        const auto L = p.paramValue ("link_amt");
        menu.addItem (11, tr (f, "A little", "Un peu"), true, L < 0.45f);
        menu.addItem (12, tr (f, "Normal", "Normal"), true, L >= 0.45f && L < 0.8f);
        menu.addItem (13, tr (f, "A lot", "Beaucoup"), true, L >= 0.8f);
    }
    menu.addSeparator();
    menu.addSectionHeader (tr (f, "Sound", "Rendu"));
    for (const auto& o : kSoundOptions)
        menu.addItem (o.id, o.text.text (f), true, p.paramValue (o.param) > o.threshold);
    menu.addSeparator();
    menu.addSectionHeader (tr (f, "Choir", "Chœur"));
    menu.addItem (25,
                  tr (f, "Follows the beat's chords  ·  beat in sidechain, or Key on the beat",
                      "Suit les accords de la prod  ·  prod en sidechain, ou Key sur la prod"),
                  true, p.paramValue ("ch_chords") > 0.5f);
    menu.addSeparator();
    menu.addSectionHeader (tr (f, "Recording", "Enregistrement"));
    menu.addItem (23,
                  tr (f, "Live monitoring  ·  hear yourself with the effects while you record",
                      "Retour casque  ·  tu t'entends avec les effets pendant que tu enregistres"),
                  true, p.paramValue ("rec_mon") > 0.5f);
    return menu;
}

void applyOption (VoixProcessor& p, int id)
{
    switch (id)
    {
    case 11: setNormalised (p, "link_amt", 0.3f); break;
    case 12: setNormalised (p, "link_amt", 0.6f); break;
    case 13: setNormalised (p, "link_amt", 1.0f); break;
    case 20: flip (p, "natural", 0.5f, 1.0f); break;
    case 21: flip (p, "guard", 0.5f, 1.0f); break;
    case 22: flip (p, "fx_refs", 0.5f, 1.0f); break;
    case 23: flip (p, "rec_mon", 0.5f, 1.0f); break;
    case 24: flip (p, "light", 0.5f, 1.0f); break;
    case 25: flip (p, "ch_chords", 0.5f, 1.0f); break;
    case 26: flip (p, "adl_alt", 0.001f, 0.6f); break;
    case 27: flip (p, "prod_place", 0.5f, 1.0f); break;
    default: break;
    }
}

void setRole (VoixProcessor& p, int role)
{
    const auto old = readRole (p);
    const auto wasAutoEq = p.isAutoEq();
    const auto to = std::clamp (role, 0, 4);
    if (auto* param = p.tree()->getParameter ("role"))
    {
        const auto& range = param->getNormalisableRange();
        const auto v = range.convertTo0to1 (range.snapToLegalValue ((float) to));
        if (std::abs (v - param->getValue()) > 1e-6f)
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (v);
            param->endChangeGesture();
        }
    }
    if (old != to) p.switchRole (old, to);
    if (!wasAutoEq) return;
    // The automatic EQ follows the new role; a take that is ready is heard again first when the
    // targets moved.
    if (auto* tuner = p.takeTuner())
        if (p.eqTargetChanged (tuner->takeStamp.load()) && tuner->status.load() == 4 && tuner->renderReady.load())
            p.learnEqFromTake();
    p.applyAutoEq();
}

int labelKey (VoixProcessor& p, bool french)
{
    const auto role = (int) p.paramValue ("role");
    return linkState (p) + 10 * std::clamp (role, 0, 4) + (french ? 100 : 0);
}

juce::String caption (int role, bool french)
{
    return upperFr (kRoleNames[std::clamp (role, 0, 4)].text (french));
}

juce::String tooltip (bool f)
{
    return tr (f,
               "This track's role: Lead, Backs, Ad-libs, Pad or Choir (a recorded choir: its sections are found and placed "
               "in 3D). Tavine sets its effects accordingly. A voice that is not the lead makes room for it while it sings "
               "(if the lead goes through another Tavine set to Lead) - the button lights up when the link is made.",
               "Le rôle de cette piste : Lead, Backs, Ad-libs, Nappe ou Chœur (un chœur enregistré : ses pupitres sont "
               "repérés et placés en 3D). Tavine règle ses effets en conséquence. Une voix qui n'est pas la lead lui laisse "
               "la place quand elle chante (si la lead passe par une autre Tavine réglée sur Lead) — le bouton s'allume "
               "quand le lien est fait.");
}
} // namespace trobe::ui::roles
