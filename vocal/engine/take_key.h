#pragma once

#include <vector>

// The key of a sung take, guessed from its MIDI curve (one value per 10-ms frame, NaN where
// unvoiced) when nothing else names it. Take worker; allocates, keeps no state.
namespace trobe::tune
{
struct TakeKey
{
    int root = 0;       // pitch class 0..11
    bool minor = false; // natural minor, else major
    bool found = false; // false when the curve holds no note to go by
};

// What the sung notes say of the key, by pitch class after the take's own tuning offset. Held
// notes count by their length and by how steadily they sit on one pitch (glides and scoops count
// little); a note's pitch is read through a vibrato cycle (0.2 s), so that a wide vibrato the note
// finder cut into half cycles counts as the note it circles.
struct KeyEvidence
{
    double sung[12]{};  // the held notes' weight (seconds times steadiness), by how clearly each sits
                        // on its pitch class
    double rests[12]{}; // phrases coming to rest there, one each (the middle pitch of a phrase's
                        // last 0.3 s; a phrase ends at the last note or at 0.25 s without one)
    double held[12]{};  // long notes: the weight a note holds beyond the take's median note
};
KeyEvidence gatherKeyEvidence (const std::vector<double>& midi);

// How the evidence is weighed; fitted on the tuning half of the generated takes (take_set_eval
// --fit). A stray share of 0 to 2 % scores alike there; with none, a glide's stray fragment splits
// the scales a five-note tune fits alike. Long notes weigh little, since a phrase's last note is
// held wherever it ends; what a key pays for leaving weight out hardly matters inside the stray share.
struct KeyWeights
{
    double stray = 0.015; // share of the sung weight a scale may leave out beyond the best fitting one's
    double outside = 3.0; // what a key pays per share of the sung weight it leaves out beyond that
    double held = 0.25;   // the tonic's share of the long notes, against its share of the rests
};

// The scale first: only the major scales that leave out no more of the sung weight than the best
// fitting one (give or take a stray fragment) compete, with their relative minors (relative keys
// share a scale, so either tunes every note alike). Among those the key whose tonic the phrases
// rest on wins, and a key that would move a sung note pays for it; where nothing marks home, the
// Krumhansl-Kessler profile decides between keys that fit alike.
TakeKey chooseTakeKey (const KeyEvidence& evidence, const KeyWeights& weights = {});

TakeKey guessTakeKey (const std::vector<double>& midi);
} // namespace trobe::tune
