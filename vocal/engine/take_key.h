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

// Held notes count by their length and by how steadily they sit on one pitch (glides and scoops
// count little; a vibrato is averaged over its cycle), in pitch classes taken after the take's own
// tuning offset. A key pays for the notes' weight its scale leaves out; where two fit alike, the
// one whose tonic the phrases end on (the middle pitch of each phrase's last 0.3 s, a phrase
// ending at the last note or at 0.25 s without one) wins, which tells a minor key from its
// relative major and a key from its neighbours a fifth away.
TakeKey guessTakeKey (const std::vector<double>& midi);
} // namespace trobe::tune
