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

// Held notes count by their length and by how steadily they sit on one pitch (glides, scoops and
// wide vibrato count little), in pitch classes taken after the take's own tuning offset; the
// notes that end a phrase (the last one, or one followed by 0.25 s without a note) give the
// tonic extra evidence, which tells a minor key from its relative major.
TakeKey guessTakeKey (const std::vector<double>& midi);
} // namespace trobe::tune
