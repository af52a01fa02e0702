// Applying and putting back MIX AUTO's plans: every move goes through the setters below, which
// note it in the ledger (for putting back) and mostly in the change list (for the report).
// Message thread; the partner places and the room frequency are atomics the chain reads.
#include "vocal/processor/voix_processor.h"

#include "foundation/link.h"
#include "foundation/number_text.h"
#include "vocal/mixauto/plan_text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Stands in for a plan without a room frequency. An empty plan thus leaves 2800 in leadDipHz, not
// 0, and saveMixPlan can tell it from an instance that never applied one.
constexpr float defaultRoomHz = 2800.0f;

// Role 2 is left out like role 0: it still gets the moves for role != 0 below, but not pan_live at
// 1 nor the wider doubles and choir.
bool isBacking (int role) { return role == 1 || role == 3 || role == 4; }

// Re-finds the partners by name every second: a partner may start later or rename itself.
class PartnerTimer final : public juce::Timer
{
public:
    explicit PartnerTimer (VoixProcessor& p) : owner (p) {}
    void timerCallback() override { owner.resolveMixPartners(); }

private:
    // A plain reference, so the timer must be gone before the processor, which holds it in
    // mixPlanTimer.
    VoixProcessor& owner;
};

// "p0,a0": presence and air (dB) before MIX AUTO moved presence. The text comes from the saved
// state: anything but two numbers in the parameters' range gives nothing.
std::optional<std::pair<float, float>> presenceOrigin (const juce::String& text)
{
    const auto presence = trobe::readDecimal (text.upToFirstOccurrenceOf (",", false, false), -6.0, 6.0);
    // A text without a comma is read as presence alone, with air at 0.
    const auto air = text.containsChar (',')
                         ? trobe::readDecimal (text.fromFirstOccurrenceOf (",", false, false), -6.0, 6.0)
                         : std::optional<double> (0.0);
    if (! presence || ! air)
        return std::nullopt;
    return std::pair { (float) *presence, (float) *air };
}
} // namespace

//==============================================================================
// Setters

void VoixProcessor::mixLedgerNote (const juce::String& id, float before, float after)
{
    // Call this before the parameter is set: the normalised value read here is kept as the one to
    // restore. -1 marks a missing parameter, which undoPassMoves tests before it uses the number.
    auto* param = tree() != nullptr ? tree()->getParameter (id) : nullptr;
    const float now01 = param != nullptr ? param->getValue() : -1.0f;
    // Has to be asked before the note below, after which the id would be found. undoPassMoves
    // erases the ledger entries that the pass itself opened and rewinds the others.
    const bool first = mix.ledger.find (id) == nullptr;
    if (mix.notingPass)
        mix.passMoves.push_back ({ id, before, after, first, now01 });
    // Saved on the first move alone, so a parameter moved several times still returns to where it
    // stood before the first.
    if (first && param != nullptr)
        mix.ledgerBefore01[id] = now01;
    mix.ledger.note (id, before, after);
}

// Takes the host's 0..1 value, so putting back restores the stored number itself instead of
// converting a real value through the range again.
void VoixProcessor::setParam01 (const juce::String& id, float value01)
{
    auto* param = tree() != nullptr ? tree()->getParameter (id) : nullptr;
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (value01);
    param->endChangeGesture();
}

// Moves under 0.001 are dropped, unlisted and unnoted. Repeated moves of one id share one change
// entry: 0 to 2, then 2 to 3, is listed as 0 to 3.
void VoixProcessor::mixSet (const juce::String& id, float value)
{
    if (tree() == nullptr || tree()->getParameter (id) == nullptr)
        return;
    const float v = paramValue (id);
    if (std::abs (value - v) < 0.001f)
        return;
    mixLedgerNote (id, v, value);
    setParam (id, value);
    bool found = false;
    for (auto& c : mix.changes)
        if (c.id == id)
        {
            c.after = value;
            found = true;
        }
    if (! found)
        mix.changes.push_back ({ id, v, value });
}

// Keeps the ledger note but adds nothing to the change list, and ignores differences up to 0.01.
void VoixProcessor::mixSetCoarse (const juce::String& id, float value)
{
    if (tree() == nullptr || tree()->getParameter (id) == nullptr)
        return;
    const float v = paramValue (id);
    if (std::abs (value - v) <= 0.01f)
        return;
    mixLedgerNote (id, v, value);
    setParam (id, value);
}

// Lowers and never raises: with a ceiling of 0, a value of 3 becomes 0 and -4 stays. The change is
// appended without looking for an earlier entry, which works because mixAutoBegin clears the list
// first and caps each id once.
void VoixProcessor::mixCap (const juce::String& id, float ceiling)
{
    if (tree() == nullptr || tree()->getParameter (id) == nullptr)
        return;
    const float v = paramValue (id);
    if (v <= ceiling + 0.001f)
        return;
    mix.changes.push_back ({ id, v, ceiling });
    mixLedgerNote (id, v, ceiling); // before the set: the ledger keeps the exact value it had
    setParam (id, ceiling);
}

//==============================================================================
// Apply

void VoixProcessor::applyMixPlan (const trobe::mixmap::Plan& plan, const juce::StringArray& names)
{
    mix.appliedPlan = plan;
    mix.partnerNames = names;
    // State 2 means this instance's pass has ended. loadMixPlan and mixAutoPutBack set 0 before
    // they call, so they get the partner places and the room but no parameter moves.
    const bool fresh = mix.state.load() == 2;
    mix.panShare.store (fresh ? mix.passLevel.panShare : -1.0f);
    mix.panShareAt.store (fresh ? mix.passLevel.panAt : 0.0f);
    // Every place is rewritten, so a shorter plan clears what an earlier one left. A place needs
    // both a partner and a name; its slot is found by resolveMixPartners below, once the names are
    // stored.
    for (size_t i = 0; i < mix.notches.size(); ++i)
    {
        auto& place = mix.notches[i];
        const bool filled = i < plan.partners.size() && (int) i < names.size();
        mix.placeNames[i] = filled ? names[(int) i] : juce::String();
        place.hz.store (filled ? plan.partners[i].dipHz : 0.0f);
        place.gainDb.store (filled ? plan.partners[i].dipDb : 0.0f);
        place.depthDb.store (filled ? plan.partners[i].duckDb : 0.0f);
        if (! filled)
            place.slot.store (-1);
    }
    mix.leadDipHz.store (plan.roomHz > 0.0f ? plan.roomHz : defaultRoomHz);
    resolveMixPartners();
    // Testing the first place is enough because partners fill the places from the front. A later
    // plan reuses the timer.
    if (mix.placeNames[0].isNotEmpty() && mixPlanTimer == nullptr)
    {
        mixPlanTimer = std::make_unique<PartnerTimer> (*this);
        mixPlanTimer->startTimer (1000);
    }

    if (mix.state.load() == 2)
    {
        const int role = std::clamp ((int) paramValue ("role"), 0, 4);
        const bool keepEffects = mixAutoKeepEffects();

        // Output: the base the pass ended with, plus the plan's level change and what the live
        // chain will take, within the output's range; the report says when the range held it.
        // Where the plan pans a backing voice, the output makes up what the pan takes from its width;
        // where the crowd trims its sends (fx_live, the plan's or the user's), what that takes.
        const bool panned = role != 0 && ! keepEffects && plan.panTarget > -9.0f;
        // Settled before the output because the same figure scales crowdLoss there and is written
        // to fx_live further down; the two must agree. With effects kept, the user's own setting
        // counts, so 0.5 makes up half of crowdLoss.
        const float fxLive = keepEffects ? std::clamp (paramValue ("fx_live"), 0.0f, 1.0f)
                             : role != 0 && (plan.leadOverlap >= 0.0f || plan.crowdFigure >= 0.15f) ? 1.0f
                                                                                                    : 0.0f;
        // Losses are subtracted, so a negative one raises the output: base -3, level change 2 and
        // chainLoss -1.5, with no pan or crowd part, give 0.5.
        const float wanted = mix.outputBase + plan.levelChange - plan.chainLoss - (panned ? plan.panLoss : 0.0f)
                             - (role != 0 ? fxLive * plan.crowdLoss : 0.0f);
        mix.wantedOutput = trobe::mixmap::roundTo (wanted, 0.1f);
        const float c = trobe::mixmap::roundTo (std::clamp (wanted, -18.0f, 6.0f), 0.1f);
        // A wanted 7.2 is clamped to 6.0, and the difference of 1.2 sets the flag. Both sides are
        // rounded to 0.1, so half a step separates a real clamp from float noise.
        mix.outputHeld = std::abs (c - mix.wantedOutput) >= 0.05f;
        const float sortie = paramValue ("sortie");
        if (std::abs (c - sortie) >= 0.05f)
        {
            // Not done through mixSet: mixAutoBegin already listed "sortie" with its value at the
            // start of the run. The loop below updates that entry even when the parameter needs no
            // move here.
            mixLedgerNote ("sortie", sortie, c);
            setParam ("sortie", c);
        }
        for (auto& ch : mix.changes)
            if (ch.id == "sortie")
                ch.after = c;
        // The chain measures where the voice now lands; the report names it for a held voice.
        mix.landedDb.store (-200.0f);
        mix.landingReset.store (1);
        // Switched on last, with release order, so a thread that acquires this flag also sees the
        // cleared level and the reset request.
        mix.landingOn.store (true, std::memory_order_release);

        if (plan.colourValid)
        {
            // The order must match colourGains, which mixAutoFinish fills from the same five ids
            // in the same order.
            static const char* ids[5] = { "mix_col_lo", "mix_col_mid", "mix_col_pres", "mix_col_air", "mix_col_low" };
            for (size_t k = 0; k < 5; ++k)
                if (std::abs (plan.colourGains[k] - paramValue (ids[k])) >= 0.05f)
                    mixSet (ids[k], plan.colourGains[k]);
            if (std::abs (plan.lowHz - paramValue ("mix_col_low_hz")) >= 0.5f)
                mixSet ("mix_col_low_hz", plan.lowHz);
        }

        if (role == 0)
        {
            if (paramValue ("prod_on") < 0.5f && trobe::link::isProdAlive (keySourceSlot()))
            {
                // Noted and set by hand, then read again by the test below, so a module switched
                // on here gets its dip in the same call.
                mixLedgerNote ("prod_on", 0.0f, 1.0f);
                setParam ("prod_on", 1.0f);
                mix.changes.push_back ({ "prod_on", 0.0f, 1.0f });
            }
            // The beat's mid dip is the beat module's: with the module off nothing would dip.
            if (paramValue ("prod_on") > 0.5f)
            {
                const float f = plan.beatDipHz > 0.0f ? plan.beatDipHz : paramValue ("prod_mid_hz");
                if (plan.beatDipDb > 0.0f) mixSet ("prod_mid_hz", f);
                // Written even when the plan asks for no dip, so a rerun with 0 clears the dip of
                // an earlier run. The frequency moves only with a real dip.
                mixSet ("prod_mid_db", plan.beatDipDb);
            }
        }
        // Values of -90 or less here, and of 90 or more for warmth, mean that the plan sets no
        // ceiling. Keeping effects spares low_level but not eq_warmth.
        if (plan.lowLayerCeiling > -90.0f && paramValue ("low_level") > plan.lowLayerCeiling && ! keepEffects)
            mixSet ("low_level", plan.lowLayerCeiling);
        if (plan.warmthCeiling < 90.0f && paramValue ("eq_warmth") > plan.warmthCeiling)
            mixSet ("eq_warmth", plan.warmthCeiling);

        if (role != 0)
        {
            auto* t = tree();
            juce::String origin = t->state.getProperty ("mix_pres_orig").toString();
            if (origin.isNotEmpty() && ! presenceOrigin (origin))
            {
                t->state.removeProperty ("mix_pres_orig", nullptr); // damaged: taken again below
                origin = {};
            }
            // The origin is taken once, the first time a plan lowers presence by more than 0.05,
            // and kept over later runs.
            if (origin.isEmpty() && plan.presenceChange < -0.05f)
            {
                origin = juce::String (paramValue ("eq_presence"), 2) + "," + juce::String (paramValue ("eq_air"), 2);
                t->state.setProperty ("mix_pres_orig", origin, nullptr);
            }
            if (const auto o = presenceOrigin (origin))
            {
                // Changes count from the origin, not from the current values, so reruns don't add
                // up. With origin 2 and 1 and a change of -2.5, presence is -0.5 and air 1 - 1.5 =
                // -0.5, however often it runs. A later change of 0 returns both to the origin.
                const auto [p0, a0] = *o;
                mixSet ("eq_presence", std::clamp (p0 + trobe::mixmap::roundTo (plan.presenceChange, 0.5f), -6.0f, 6.0f));
                mixSet ("eq_air",
                        std::clamp (a0 + trobe::mixmap::roundTo (0.6f * plan.presenceChange, 0.5f), -6.0f, 6.0f));
            }
            if (! keepEffects)
            {
                // mixAutoFinish copies these times from the first role 0 voice. They act as
                // ceilings with 0.8 to spare: a lead at 1.6 brings 3.0 down to 2.4 and leaves 2.0
                // alone. space_pre is matched instead, in either direction, once it is more than 5
                // off.
                if (plan.leadSpaceTime > 0.0f)
                {
                    const float st = plan.leadSpaceTime + 0.8f;
                    if (paramValue ("space_time") > st)
                        mixSet ("space_time", trobe::mixmap::roundTo (st, 0.1f));
                    if (std::abs (paramValue ("space_pre") - plan.leadSpacePre) > 5.0f)
                        mixSet ("space_pre", plan.leadSpacePre);
                    const float r = std::max (plan.leadReverbTime, plan.leadSpaceTime) + 0.8f;
                    if (paramValue ("rev_time") > r)
                        mixSet ("rev_time", trobe::mixmap::roundTo (r, 0.1f));
                    if (paramValue ("rev_mix") > 0.6f)
                        mixSet ("rev_mix", 0.6f);
                }
                if (panned)
                {
                    if (std::abs (paramValue ("voice_pan") - plan.panTarget) > 0.02f)
                        mixSet ("voice_pan", plan.panTarget);
                    // Raises a narrow s3_width to 0.5 and leaves a wider one as it is.
                    if (paramValue ("s3_on") > 0.5f && paramValue ("s3_width") < 0.5f)
                        mixSet ("s3_width", 0.5f);
                }
                // Written both ways, so a plan with a smaller crowd figure switches off what an
                // earlier run switched on.
                const float panLive = isBacking (role) && plan.crowdFigure >= 0.15f ? 1.0f : 0.0f;
                if (std::abs (paramValue ("pan_live") - panLive) > 0.001f)
                    mixSet ("pan_live", panLive);
                if (std::abs (paramValue ("fx_live") - fxLive) > 0.001f)
                    mixSet ("fx_live", fxLive);
                // A voice measured with little side signal has its doubles and choir widened to at
                // least 0.9, and only where those are on.
                if (mix.portrait.valid && mix.portrait.sideShare() < 0.25f && isBacking (role))
                {
                    if (paramValue ("dbl_on") > 0.5f && paramValue ("dbl_width") < 0.9f)
                        mixSet ("dbl_width", 0.9f);
                    if (paramValue ("choir_on") > 0.5f && paramValue ("ch_spread") < 0.9f)
                        mixSet ("ch_spread", 0.9f);
                }
            }
        }
    }
    editGen.fetch_add (1, std::memory_order_acq_rel);
}

void VoixProcessor::resolveMixPartners()
{
    const int own = ownLinkSlot();
    for (size_t i = 0; i < mix.notches.size(); ++i)
    {
        // Without a match on a name the place still keeps its dip settings; the next call looks
        // again.
        const auto& name = mix.placeNames[i];
        mix.notches[i].slot.store (name.isEmpty() ? -1 : trobe::link::findSlotByName (name, own));
    }
}

//==============================================================================
// Put back

void VoixProcessor::mixAutoPutBack()
{
    // Landing, capture and pass are stopped first, so none of them is still measuring while the
    // parameters move back.
    mix.landingOn.store (false);
    mix.landedDb.store (-200.0f);
    if (mix.state.load() == 1)
        mix.captureState.store (0);
    mixAutoStopListening();
    if (mixPollTimer != nullptr)
        mixPollTimer->stopTimer();

    auto* t = tree();
    if (mix.tookPart && ! mix.ledger.empty() && t != nullptr)
    {
        pushUndo();
        for (const auto& [id, entry] : mix.ledger.entries)
        {
            auto* param = t->getParameter (id);
            if (param == nullptr)
                continue;
            const auto range = param->getNormalisableRange();
            // The parameter holds the snapped value, so the noted one is snapped too before
            // comparing. With a step of 0.5, a noted 1.3 is held as 1.5 and would otherwise pass
            // for a user's edit.
            const float after01 = range.convertTo0to1 (range.snapToLegalValue (entry.after));
            if (std::abs (param->getValue() - after01) > 1.0e-4f)
                continue; // changed since: the user's value stays
            if (auto exact = mix.ledgerBefore01.find (id); exact != mix.ledgerBefore01.end())
                setParam01 (id, exact->second);
            else
                setParam (id, entry.before);
        }
        setUndoReference();
    }
    if (t != nullptr)
    {
        // Outside the ledger block on purpose: the origin lives in the saved state and can be
        // there when the ledger is empty.
        const auto origin = t->state.getProperty ("mix_pres_orig").toString();
        if (origin.isNotEmpty())
        {
            // The ledger already put its own entries back exactly; the text has two decimals.
            if (const auto o = presenceOrigin (origin))
            {
                if (mix.ledger.find ("eq_presence") == nullptr)
                    setParam ("eq_presence", o->first);
                if (mix.ledger.find ("eq_air") == nullptr)
                    setParam ("eq_air", o->second);
            }
            // Removed even if unreadable, so the next run takes a fresh origin.
            t->state.removeProperty ("mix_pres_orig", nullptr);
        }
    }
    // Must come before the empty plan: in state 2 applyMixPlan would move the output and other
    // parameters again. The ledger is cleared afterwards, since the steps above still read it.
    mix.state.store (0);
    applyMixPlan ({}, {});
    mix.ledger.clear();
    mix.ledgerBefore01.clear();
    mix.tookPart = mix.inThisRun = mix.outputHeld = false;
    mix.reportAvailable.store (false);
    mix.changes.clear();
    mix.passMoves.clear();
}

//==============================================================================
// "mix_plan"

juce::String VoixProcessor::saveMixPlan() const
{
    // Only an instance that never applied a plan (room 0) saves no text: an applied plan keeps
    // its room, the default one included.
    const float room = mix.leadDipHz.load();
    if (mix.placeNames[0].isEmpty() && mix.placeNames[1].isEmpty() && room <= 0.0f)
        return {};
    trobe::mixmap::SavedPlan saved;
    saved.roomHz = mix.leadDipHz.load();
    // Slots are not saved; they are found again by name after loading.
    for (size_t i = 0; i < saved.partners.size(); ++i)
    {
        saved.partners[i].name = mix.placeNames[i];
        saved.partners[i].dipHz = mix.notches[i].hz.load();
        saved.partners[i].dipDb = mix.notches[i].gainDb.load();
        saved.partners[i].duckDb = mix.notches[i].depthDb.load();
    }
    return trobe::mixmap::writePlanText (saved);
}

void VoixProcessor::loadMixPlan (const juce::String& text)
{
    // Outside input: the reader limits every value and refuses what this plug-in never wrote.
    const auto read = trobe::mixmap::readPlanText (text);
    // Stays empty when the text is refused, and applying it then clears the partners that were
    // there.
    trobe::mixmap::Plan plan;
    juce::StringArray names;
    if (read.status == trobe::mixmap::PlanTextStatus::read)
    {
        plan.roomHz = read.plan.roomHz;
        for (const auto& partner : read.plan.partners)
        {
            // Skipping unnamed partners keeps the links and names in step and moves a lone second
            // partner to the first place, which applyMixPlan tests to start its timer.
            if (partner.name.isEmpty())
                continue;
            trobe::mixmap::PlanLink link;
            link.dipHz = partner.dipHz;
            link.dipDb = partner.dipDb;
            link.duckDb = partner.duckDb;
            plan.partners.push_back (link);
            names.add (partner.name);
        }
    }
    // State 0 for the length of the call keeps applyMixPlan to the places and the room, so loading
    // moves no parameter. The former state is then put back.
    const int state = mix.state.exchange (0);
    applyMixPlan (plan, names);
    mix.state.store (state);
    // The text holds just the room and the partners, so it is not left standing as a full plan of
    // a run.
    mix.appliedPlan = {};
}
