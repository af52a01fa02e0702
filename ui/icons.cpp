/*
 * Draws named line icons as vectors, scaled to whatever rectangle the caller gives. entries holds
 * a table of names and painter functions; drawIcon finds the name, sets the colour, fits a 24 by
 * 24 grid into the area and runs the painter with a Pen. Painters add shapes in grid units to the
 * Pen's path, and drawIcon strokes what is left at the end. drawModuleIcon maps a few other names
 * onto the table first and draws a plain dot when nothing matches.
 */
#include "ui/icons.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>

namespace trobe::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Builds one icon: shapes go into a path stroked once at the end; a dot strokes what came before,
// fills itself and starts a fresh path.
struct Pen
{
    juce::Graphics& g;
    // ox and oy are the pixel position of the grid's corner and u is the number of pixels per grid
    // unit. A 48 by 24 area at the origin gives u = 1, ox = 12 and oy = 0.
    float ox, oy, u;
    juce::Path path;

    juce::Point<float> p (float x, float y) const { return { ox + x * u, oy + y * u }; }

    // The line is 1.9 grid units wide but not under 1.3 px: a 24 px icon gets 1.9 px, while a 16
    // px one would get 1.27 and is raised to 1.3. Clearing the path makes a second call draw
    // nothing.
    void stroke()
    {
        if (! path.isEmpty())
            g.strokePath (path, juce::PathStrokeType (std::max (1.9f * u, 1.3f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
        path.clear();
    }

    void line (float x1, float y1, float x2, float y2)
    {
        path.startNewSubPath (p (x1, y1));
        path.lineTo (p (x2, y2));
    }

    // Takes x, y pairs in one flat list and needs at least one pair, since the first is read
    // without a test. It begins a new sub-path, and unless closed it leaves the current point at
    // its last pair, so a following to, quad or cubic goes on from there.
    void poly (std::initializer_list<float> xy, bool closed = false)
    {
        auto it = xy.begin();
        path.startNewSubPath (p (it[0], it[1]));
        for (size_t i = 2; i + 1 < xy.size(); i += 2)
            path.lineTo (p (it[i], it[i + 1]));
        if (closed)
            path.closeSubPath();
    }

    void move (float x, float y) { path.startNewSubPath (p (x, y)); }
    void to (float x, float y) { path.lineTo (p (x, y)); }
    // Control points come first and the end point last, and the curve starts wherever the path
    // currently ends. A move, or an open poly or arc, must therefore come before it.
    void quad (float cx, float cy, float x, float y) { path.quadraticTo (p (cx, cy), p (x, y)); }
    void cubic (float c1x, float c1y, float c2x, float c2y, float x, float y)
    {
        path.cubicTo (p (c1x, c1y), p (c2x, c2y), p (x, y));
    }

    void circle (float x, float y, float r) { path.addEllipse (ox + (x - r) * u, oy + (y - r) * u, 2 * r * u, 2 * r * u); }

    // Angles are in radians, clockwise from the top, so -pi / 2 to pi / 2 is the upper half from
    // left to right. The final true starts a new sub-path; without it a line would join the arc to
    // the shape before.
    void arc (float x, float y, float r, float a0, float a1)
    {
        path.addCentredArc (ox + x * u, oy + y * u, r * u, r * u, 0.0f, a0, a1, true);
    }

    void rrect (float x, float y, float w, float h, float k)
    {
        path.addRoundedRectangle (ox + x * u, oy + y * u, w * u, h * u, k * u);
    }

    void dot (float x, float y, float r)
    {
        stroke();
        g.fillEllipse (ox + (x - r) * u, oy + (y - r) * u, 2 * r * u, 2 * r * u);
    }

    // Four tips at distance s with a waist point between each two. For s = 7 around (10, 13), k is
    // 1.96, so the outline goes from the tip (10, 6) to (11.96, 11.04).
    void star (float x, float y, float s)
    {
        const float k = 0.28f * s;
        poly ({ x, y - s, x + k, y - k, x + s, y, x + k, y + k, x, y + s, x - k, y + k, x - s, y, x - k, y - k }, true);
    }

    // The path stays in place after the fill, so the next stroke also draws its rounded outline
    // and the shape grows by half a line width.
    void fillKeep() { g.fillPath (path); }

    // A filled rectangle, after stroking what came before.
    void box (float x, float y, float w, float h)
    {
        stroke();
        g.fillRect (ox + x * u, oy + y * u, w * u, h * u);
    }
};

using Painter = std::function<void (Pen&)>;

struct Entry
{
    const char* name;
    Painter paint;
};

void speakerBody (Pen& q) { q.poly ({ 4, 9.5f, 8, 9.5f, 13, 5, 13, 19, 8, 14.5f, 4, 14.5f }, true); }

void corners (Pen& q)
{
    q.poly ({ 4, 9, 4, 4, 9, 4 });
    q.poly ({ 15, 4, 20, 4, 20, 9 });
    q.poly ({ 20, 15, 20, 20, 15, 20 });
    q.poly ({ 9, 20, 4, 20, 4, 15 });
}

// The horizontal bar is already part of this, so "minus" uses it as it is and "plus" adds just the
// upright bar.
void magnifier (Pen& q)
{
    q.circle (11, 11, 7);
    q.line (16, 16, 21, 21);
    q.line (8, 11, 14, 11);
}

const std::vector<Entry>& entries()
{
    // Built on the first call and kept. The order here is the order iconNames reports, and
    // drawIcon stops at the first match, so a repeated name would hide the later entry.
    static const std::vector<Entry> table {
        { "clean",
          [] (Pen& q)
          {
              q.line (20, 3, 13, 10.5f);
              q.poly ({ 10, 9.5f, 15.5f, 15, 13, 21, 3, 21, 5, 14 }, true);
              q.line (6.5f, 21, 9.5f, 15.5f);
              q.line (10, 21, 12.5f, 17);
          } },
        { "choir",
          [] (Pen& q)
          {
              q.circle (12, 8, 3.2f);
              q.arc (12, 20.5f, 5.6f, -pi / 2, pi / 2);
              q.circle (4.8f, 10.5f, 2.3f);
              // The side figures' shoulders stop short at 0.377 rad, near x = 5.5, so they do not
              // run into the middle figure, which begins at 6.4.
              q.arc (4.2f, 20.5f, 3.6f, -pi / 2, 0.377f);
              q.circle (19.2f, 10.5f, 2.3f);
              q.arc (19.8f, 20.5f, 3.6f, -0.377f, pi / 2);
          } },
        { "head3d",
          [] (Pen& q)
          {
              q.circle (12, 12, 3.6f);
              // The ring is open for 0.691 rad on both sides of the top. The dot sits in that gap,
              // on the ring's own radius: 12 - 9.5 = 2.5.
              q.arc (12, 12, 9.5f, 0.691f, 5.592f);
              q.dot (12, 2.5f, 2.3f);
          } },
        { "note",
          [] (Pen& q)
          {
              q.circle (7, 17, 3);
              q.circle (17, 15, 3);
              // The stems start and end on the right edges of the two circles: 7 + 3 = 10 and 17 +
              // 3 = 20.
              q.poly ({ 10, 17, 10, 5, 20, 3, 20, 15 });
              q.line (10, 9, 20, 7);
          } },
        { "sliders",
          [] (Pen& q)
          {
              for (float y : { 6.0f, 12.0f, 18.0f })
                  q.line (4, y, 20, y);
              q.circle (9, 6, 2);
              q.circle (15, 12, 2);
              q.circle (8, 18, 2);
          } },
        { "mic",
          [] (Pen& q)
          {
              q.rrect (9, 3, 6, 11, 3);
              // From pi / 2 to 3 * pi / 2 is the lower half. Its lowest point is 10.5 + 6 = 16.5,
              // exactly where the stand begins.
              q.arc (12, 10.5f, 6, pi / 2, 3 * pi / 2);
              q.line (12, 16.5f, 12, 21);
              q.line (8.5f, 21, 15.5f, 21);
          } },
        { "up",
          [] (Pen& q)
          {
              q.poly ({ 12, 3, 19, 11, 15, 11, 15, 16, 9, 16, 9, 11, 5, 11 }, true);
              q.line (9, 19, 15, 19);
              q.line (9, 21.5f, 15, 21.5f);
          } },
        { "down",
          [] (Pen& q)
          {
              // This is "up" mirrored top to bottom, with every y replaced by 24 - y; a change to
              // one needs the same change in the other.
              q.poly ({ 12, 21, 19, 13, 15, 13, 15, 8, 9, 8, 9, 13, 5, 13 }, true);
              q.line (9, 5, 15, 5);
              q.line (9, 2.5f, 15, 2.5f);
          } },
        { "planet",
          [] (Pen& q)
          {
              q.circle (12, 12, 5.5f);
              // The path is used directly because arc takes one radius and no tilt. The flat
              // ellipse is turned by -0.35 rad, which lifts its right end, and the two arcs leave
              // gaps of about 0.75 rad where the ring crosses the disc.
              q.path.addCentredArc (q.ox + 12 * q.u, q.oy + 12 * q.u, 10.5f * q.u, 3.5f * q.u, -0.35f, 0.377f, 2.765f, true);
              q.path.addCentredArc (q.ox + 12 * q.u, q.oy + 12 * q.u, 10.5f * q.u, 3.5f * q.u, -0.35f, 3.519f, 5.906f, true);
          } },
        { "rec",
          [] (Pen& q)
          {
              q.circle (12, 12, 8.5f);
              q.dot (12, 12, 4);
          } },
        { "trash",
          [] (Pen& q)
          {
              q.line (4, 7, 20, 7);
              q.poly ({ 6, 7, 7, 20, 17, 20, 18, 7 });
              q.poly ({ 9, 7, 9, 4, 15, 4, 15, 7 });
              q.line (10, 11, 10, 16);
              q.line (14, 11, 14, 16);
          } },
        { "hand",
          [] (Pen& q)
          {
              q.poly ({ 8, 13, 8, 5.5f });
              q.arc (9.25f, 5.5f, 1.25f, -pi / 2, pi / 2);
              // Goes down from the last fingertip and back up to the next, which draws the groove
              // between two fingers. The tips are half circles of radius 1.25, so the fingers are
              // 2.5 units wide.
              q.poly ({ 10.5f, 5.5f, 10.5f, 12, 10.5f, 4 });
              q.arc (11.75f, 4, 1.25f, -pi / 2, pi / 2);
              q.poly ({ 13, 4, 13, 12, 13, 5.5f });
              q.arc (14.25f, 5.5f, 1.25f, -pi / 2, pi / 2);
              q.poly ({ 15.5f, 5.5f, 15.5f, 12.5f, 15.5f, 8 });
              q.arc (16.75f, 8, 1.25f, -pi / 2, pi / 2);
              q.poly ({ 18, 8, 18, 15 });
              // Continues from the end of the poly above at (18, 15), so that poly must stay open
              // and come directly before.
              q.quad (18, 21, 12.5f, 21);
              q.quad (9, 21, 7, 17.5f);
              q.poly ({ 7, 17.5f, 4.5f, 13.5f });
              q.quad (5.5f, 11.5f, 8, 13.5f);
          } },
        { "pencil",
          [] (Pen& q)
          {
              q.poly ({ 4, 20, 5, 15.5f, 15.5f, 5, 19, 8.5f, 8.5f, 19 }, true);
              q.line (13, 7.5f, 16.5f, 11);
          } },
        { "sparkles",
          [] (Pen& q)
          {
              q.star (10, 13, 7);
              q.star (18, 5.5f, 3.2f);
              q.star (18.5f, 18.5f, 2.6f);
          } },
        { "redo",
          [] (Pen& q)
          {
              q.poly ({ 16, 4, 20, 8, 16, 12 });
              q.move (20, 8);
              q.to (10, 8);
              q.quad (4, 8, 4, 14);
              q.quad (4, 20, 10, 20);
              q.to (14, 20);
          } },
        { "undo",
          [] (Pen& q)
          {
              // This is "redo" mirrored left to right, with every x replaced by 24 - x.
              q.poly ({ 8, 4, 4, 8, 8, 12 });
              q.move (4, 8);
              q.to (14, 8);
              q.quad (20, 8, 20, 14);
              q.quad (20, 20, 14, 20);
              q.to (10, 20);
          } },
        { "bolt", [] (Pen& q) { q.poly ({ 13, 2.5f, 5, 13.5f, 11.5f, 13.5f, 10.5f, 21.5f, 19, 10, 12.5f, 10 }, true); } },
        { "target",
          [] (Pen& q)
          {
              q.circle (12, 12, 9);
              q.circle (12, 12, 5);
              q.dot (12, 12, 1.8f);
          } },
        { "sawwave", [] (Pen& q) { q.poly ({ 3, 16, 9, 6, 9, 16, 15, 6, 15, 16, 21, 6 }); } },
        { "folder",
          [] (Pen& q)
          {
              q.poly ({ 3, 19, 3, 6, 9, 6, 11, 8.5f, 21, 8.5f, 21, 19 }, true);
              q.line (3, 11.5f, 21, 11.5f);
          } },
        { "dice",
          [] (Pen& q)
          {
              q.rrect (3, 3, 18, 18, 4);
              // The body is stroked here, so the dots' own strokes find an empty path and just
              // fill the pips.
              q.stroke();
              for (auto [x, y] : { std::pair { 8.0f, 8.0f }, { 16.0f, 8.0f }, { 12.0f, 12.0f }, { 8.0f, 16.0f }, { 16.0f, 16.0f } })
                  q.dot (x, y, 1.7f);
          } },
        { "lock",
          [] (Pen& q)
          {
              q.rrect (5, 10.5f, 14, 10, 2.5f);
              // The half circle ends at x = 8 and x = 16, and the two short lines carry it down to
              // the top of the body at 10.5.
              q.arc (12, 7.5f, 4, -pi / 2, pi / 2);
              q.line (8, 7.5f, 8, 10.5f);
              q.line (16, 7.5f, 16, 10.5f);
              q.dot (12, 15.5f, 1.5f);
          } },
        { "shuffle",
          [] (Pen& q)
          {
              q.move (3, 7);
              // Both control points share the height of their nearest end, so the curve leaves and
              // arrives level and meets the arrowhead straight.
              q.cubic (10, 7, 12, 17, 19, 17);
              q.poly ({ 16, 14, 19, 17, 16, 20 });
              q.move (3, 17);
              q.cubic (10, 17, 12, 7, 19, 7);
              q.poly ({ 16, 4, 19, 7, 16, 10 });
          } },
        { "ear",
          [] (Pen& q)
          {
              q.move (7, 9);
              q.cubic (7, 2.5f, 18, 2.5f, 18, 9.5f);
              q.cubic (18, 14, 13, 14, 13, 18);
              q.quad (13, 21.5f, 9.5f, 21);
              q.move (10.5f, 10);
              q.quad (10.5f, 6.5f, 13.5f, 7);
              q.quad (15.5f, 8, 14.5f, 10.5f);
          } },
        { "flame",
          [] (Pen& q)
          {
              q.move (12, 21);
              q.cubic (5, 21, 4.5f, 13, 9, 9);
              q.quad (9.5f, 12, 11.5f, 12.5f);
              q.cubic (10, 8, 12, 4, 14, 3);
              q.cubic (14, 7, 19.5f, 10, 19, 15);
              // Ends on the starting point (12, 21), which closes the outline without a
              // closeSubPath.
              q.cubic (18.5f, 19, 15.5f, 21, 12, 21);
          } },
        { "sun",
          [] (Pen& q)
          {
              q.circle (12, 12, 4.5f);
              for (int i = 0; i < 8; ++i)
              {
                  // Here angle 0 points right, as cos and sin have it, not up as in arc. The first
                  // ray runs from (19.5, 12) to (21.8, 12), 3 units clear of the disc.
                  const auto a = (float) i * pi / 4;
                  q.line (12 + 7.5f * std::cos (a), 12 + 7.5f * std::sin (a), 12 + 9.8f * std::cos (a), 12 + 9.8f * std::sin (a));
              }
          } },
        { "lowshelf",
          [] (Pen& q)
          {
              // y grows downwards, so 8 is the high level and 15 the low one. This curve starts
              // high on the left; "highshelf" ends high on the right.
              q.move (3, 8);
              q.to (8, 8);
              q.cubic (11, 8, 11, 15, 14, 15);
              q.to (21, 15);
          } },
        { "highshelf",
          [] (Pen& q)
          {
              q.move (3, 15);
              q.to (10, 15);
              q.cubic (13, 15, 13, 8, 16, 8);
              q.to (21, 8);
          } },
        { "lowcut",
          [] (Pen& q)
          {
              q.move (3, 20);
              q.cubic (6, 9, 8, 8, 12, 8);
              q.to (21, 8);
          } },
        { "highcut",
          [] (Pen& q)
          {
              q.move (3, 8);
              q.to (12, 8);
              q.cubic (16, 8, 18, 9, 21, 20);
          } },
        { "letters",
          [] (Pen& q)
          {
              q.move (16, 6);
              q.cubic (13, 3, 7, 4.5f, 8, 8.5f);
              q.cubic (9, 12, 16, 11, 16.5f, 15.5f);
              q.cubic (17, 20, 10, 21, 7, 17.5f);
          } },
        { "smooth",
          [] (Pen& q)
          {
              q.move (3, 14);
              q.cubic (7, 7, 10, 7, 12, 12);
              q.cubic (14, 17, 17, 17, 21, 10);
          } },
        { "bars",
          [] (Pen& q)
          {
              // The bars share a baseline, since y plus height is 20 for all three; a new height
              // needs a new y to match.
              q.rrect (4, 12, 3.5f, 8, 1);
              q.rrect (10.25f, 7, 3.5f, 13, 1);
              q.rrect (16.5f, 3.5f, 3.5f, 16.5f, 1);
          } },
        { "clock",
          [] (Pen& q)
          {
              q.circle (12, 12, 9);
              q.poly ({ 12, 7, 12, 12, 15.5f, 14 });
          } },
        { "volume",
          [] (Pen& q)
          {
              speakerBody (q);
              // Both arcs are centred on the horn's mouth at (13, 12), and their angles lie evenly
              // around pi / 2, so the waves point straight right.
              q.arc (13, 12, 4, 0.628f, 2.513f);
              q.arc (13, 12, 7.5f, 0.691f, 2.450f);
          } },
        { "duck",
          [] (Pen& q)
          {
              q.move (3, 6);
              q.to (8, 6);
              q.cubic (10, 6, 10, 17, 13, 17);
              q.cubic (16, 17, 16, 6, 18, 6);
              q.to (21, 6);
          } },
        { "expand",
          [] (Pen& q)
          {
              corners (q);
              q.line (4, 4, 9.5f, 9.5f);
              q.line (20, 20, 14.5f, 14.5f);
          } },
        { "swirl",
          [] (Pen& q)
          {
              for (auto [amp, phase] : { std::pair { 5.0f, 0.0f }, { 3.2f, 1.4f } })
              {
                  // The starting point is the loop's formula at j = 0. With amplitude 5 and phase
                  // 0 the wave reaches its top, y = 7, at j = 5, where x is 7.
                  q.move (2, 12 - amp * std::sin (phase));
                  for (int j = 1; j <= 20; ++j)
                      q.to ((float) j + 2, 12 - amp * std::sin (2 * pi * (float) j / 20 + phase));
              }
          } },
        { "echo",
          [] (Pen& q)
          {
              q.circle (6, 12, 2.6f);
              // The dot first strokes the circle and then fills it, so the source ends up half a
              // line width larger than 2.6.
              q.dot (6, 12, 2.6f);
              q.arc (6, 12, 7, pi / 4, 3 * pi / 4);
              q.arc (6, 12, 12, 0.942f, 2.199f);
          } },
        { "repeat",
          [] (Pen& q)
          {
              q.move (4, 12);
              q.quad (4, 6, 10, 6);
              q.to (19, 6);
              q.poly ({ 16, 3, 19, 6, 16, 9 });
              // The second half is the first turned by 180 degrees about (12, 12): (4, 12) becomes
              // (20, 12), and the arrowhead turns with it.
              q.move (20, 12);
              q.quad (20, 18, 14, 18);
              q.to (5, 18);
              q.poly ({ 8, 15, 5, 18, 8, 21 });
          } },
        { "magnet",
          [] (Pen& q)
          {
              q.move (5, 4);
              q.to (5, 12);
              // A curve does not reach its control points: from y = 12 with both at 21.5 the bend
              // bottoms out at about 19.1, inside the grid.
              q.cubic (5, 21.5f, 19, 21.5f, 19, 12);
              q.to (19, 4);
              q.line (5, 8, 9, 8);
              q.line (15, 8, 19, 8);
              q.move (9, 4);
              q.to (9, 12);
              q.cubic (9, 16.5f, 15, 16.5f, 15, 12);
              q.to (15, 4);
          } },
        { "feather",
          [] (Pen& q)
          {
              q.move (5, 19);
              q.cubic (6, 10, 11, 4, 20, 4);
              q.cubic (20, 13, 14, 18, 6, 18);
              q.line (5, 19, 15, 9);
              q.line (9, 14, 14, 14);
          } },
        { "face",
          [] (Pen& q)
          {
              q.circle (12, 12, 9);
              q.dot (9, 10, 1.3f);
              q.dot (15, 10, 1.3f);
              // The angles lie evenly around pi, the bottom of the circle, which gives a smile. It
              // is drawn by the last stroke in drawIcon, after the eyes.
              q.arc (12, 12, 4.5f, 2.042f, 4.241f);
          } },
        { "copies",
          [] (Pen& q)
          {
              q.rrect (3, 7, 11, 12, 3);
              q.rrect (10, 4, 11, 12, 3);
          } },
        { "select",
          [] (Pen& q)
          {
              // Dashes of 2.2 units every 4.5, so the gaps are 2.3. The four sides lie at 3 and
              // 17.
              for (float s : { 3.0f, 7.5f, 12.0f, 16.5f })
              {
                  q.line (s, 3, s + 2.2f, 3);
                  q.line (s, 17, s + 2.2f, 17);
                  q.line (3, s, 3, s + 2.2f);
                  q.line (17, s, 17, s + 2.2f);
              }
              // The dashes are drawn first so that the fill and the clear below concern the
              // pointer alone. Without that clear, the last stroke in drawIcon would add an
              // outline to the pointer.
              q.stroke();
              q.poly ({ 11, 10, 11, 21.5f, 14, 18.5f, 16.5f, 22.5f, 18.5f, 21.5f, 16, 17.5f, 20, 17 }, true);
              q.fillKeep();
              q.path.clear();
          } },
        { "paste",
          [] (Pen& q)
          {
              q.rrect (5, 5, 14, 16, 2.5f);
              q.rrect (9, 3, 6, 4, 1.5f);
              q.line (8.5f, 12, 15.5f, 12);
              q.line (8.5f, 16, 13.5f, 16);
          } },
        { "width",
          [] (Pen& q)
          {
              q.line (3, 12, 21, 12);
              q.poly ({ 6.5f, 8.5f, 3, 12, 6.5f, 15.5f });
              q.poly ({ 17.5f, 8.5f, 21, 12, 17.5f, 15.5f });
              q.line (12, 8, 12, 16);
          } },
        { "pan",
          [] (Pen& q)
          {
              q.line (3, 15, 21, 15);
              q.poly ({ 6, 12, 3, 15, 6, 18 });
              q.poly ({ 18, 12, 21, 15, 18, 18 });
              q.dot (14, 7.5f, 3);
          } },
        { "headphones",
          [] (Pen& q)
          {
              // The band ends at x = 4 and x = 20 at height 13, the top edge of the two ear cups.
              q.arc (12, 13, 8, -pi / 2, pi / 2);
              q.rrect (3, 13, 4.5f, 7, 2);
              q.rrect (16.5f, 13, 4.5f, 7, 2);
          } },
        { "wind",
          [] (Pen& q)
          {
              q.move (3, 9);
              q.to (14, 9);
              q.quad (18, 9, 18, 6);
              q.quad (18, 3.5f, 15.5f, 3.5f);
              q.move (3, 14);
              q.to (17, 14);
              q.quad (21, 14, 21, 17.5f);
              q.quad (21, 20.5f, 18, 20.5f);
              q.line (3, 19, 11, 19);
          } },
        { "cloud",
          [] (Pen& q)
          {
              q.move (7, 18);
              q.quad (3, 18, 3, 14.5f);
              q.quad (3, 11, 7, 11);
              q.quad (7.5f, 5.5f, 13, 5.5f);
              q.quad (18, 5.5f, 18.5f, 10.5f);
              q.quad (21.5f, 11, 21.5f, 14.5f);
              q.quad (21.5f, 18, 17.5f, 18);
              // Closing joins (17.5, 18) to (7, 18) and so draws the flat base.
              q.path.closeSubPath();
          } },
        { "x",
          [] (Pen& q)
          {
              q.line (6, 6, 18, 18);
              q.line (18, 6, 6, 18);
          } },
        { "palette",
          [] (Pen& q)
          {
              q.move (12, 3);
              q.cubic (6, 3, 3, 7.5f, 3, 12);
              q.cubic (3, 17.5f, 7.5f, 21, 12, 21);
              q.quad (14, 21, 13.5f, 18.5f);
              q.quad (13, 15.5f, 16, 15.5f);
              q.to (18, 15.5f);
              q.quad (21, 15.5f, 21, 12);
              q.cubic (21, 6.5f, 17, 3, 12, 3);
              // The first dot strokes the outline; the other two find the path empty and just
              // fill.
              q.dot (8, 11, 1.5f);
              q.dot (11, 7, 1.5f);
              q.dot (15.5f, 7.5f, 1.5f);
          } },
        { "plus",
          [] (Pen& q)
          {
              magnifier (q);
              q.line (11, 8, 11, 14);
          } },
        { "minus", [] (Pen& q) { magnifier (q); } },
        // A floppy disk: the save mark of a modified character.
        { "save",
          [] (Pen& q)
          {
              q.rrect (3, 3, 18, 18, 3);
              q.box (8, 4.3f, 7.9f, 5.4f);
              q.box (7, 13.8f, 10.1f, 5.3f);
          } },
        // An "i" in a circle: the mark before a hover help.
        { "info",
          [] (Pen& q)
          {
              q.circle (12, 12, 9.5f);
              q.line (12, 11, 12, 17);
              q.dot (12, 7.5f, 1.4f);
          } },
        // Two overlapping windows: a view opened in its own window.
        { "window",
          [] (Pen& q)
          {
              q.rrect (3, 8, 13, 13, 2);
              // Left open on purpose of shape: it starts on the front window's top edge at (8, 8)
              // and ends on its right edge at (16, 16), so the covered corner of the back window
              // is not drawn.
              q.poly ({ 8, 8, 8, 3, 21, 3, 21, 16, 16, 16 });
          } },
        { "fit", [] (Pen& q) { corners (q); } },
        { "chevronL", [] (Pen& q) { q.poly ({ 15, 5, 8, 12, 15, 19 }); } },
        { "chevronR", [] (Pen& q) { q.poly ({ 9, 5, 16, 12, 9, 19 }); } },
        { "chevronD", [] (Pen& q) { q.poly ({ 5, 9, 12, 16, 19, 9 }); } },
        { "play",
          [] (Pen& q)
          {
              q.poly ({ 8, 5, 19, 12, 8, 19 }, true);
              // The last stroke in drawIcon follows this fill and rounds the triangle's corners.
              q.fillKeep();
          } },
        { "stop",
          [] (Pen& q)
          {
              q.rrect (6.5f, 6.5f, 11, 11, 2);
              q.fillKeep();
          } },
        { "power",
          [] (Pen& q)
          {
              // The ring is open for 0.628 rad on both sides of the top, which leaves room for the
              // bar.
              q.arc (12, 13, 8, 0.628f, 5.655f);
              q.line (12, 3, 12, 12);
          } },
        { "help",
          [] (Pen& q)
          {
              q.circle (12, 12, 9.5f);
              q.move (9, 9.5f);
              q.quad (9, 6.5f, 12, 6.5f);
              q.quad (15, 6.5f, 15, 9.5f);
              q.quad (15, 11.5f, 12, 12.5f);
              q.to (12, 14);
              q.dot (12, 17.5f, 1.3f);
          } },
        { "link",
          [] (Pen& q)
          {
              // A corner radius of 3.5 is half the height of 7, so the ends are full half circles.
              // The two links overlap from x = 10.5 to 13.5.
              q.rrect (2.5f, 8.5f, 11, 7, 3.5f);
              q.rrect (10.5f, 8.5f, 11, 7, 3.5f);
          } },
        { "mixknob",
          [] (Pen& q)
          {
              q.circle (9, 12, 6);
              q.circle (15, 12, 6);
          } },
        { "speaker",
          [] (Pen& q)
          {
              speakerBody (q);
              q.arc (13, 12, 4.5f, 0.628f, 2.513f);
          } },
    };
    return table;
}
} // namespace

const juce::StringArray& iconNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray n;
        for (const auto& e : entries())
            n.add (e.name);
        return n;
    }();
    return names;
}

// Returns false for an unknown name, with nothing drawn and the colour untouched, so the caller
// can draw something else. After a match the Graphics object keeps the given colour.
bool drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    for (const auto& e : entries())
    {
        if (name != e.name)
            continue;
        g.setColour (colour);
        // The shorter side sets the scale and the grid is centred. An area of 48 by 30 gives u =
        // 1.25 and a 30 px grid, with 9 px free on the left and right.
        const auto u = std::min (area.getWidth(), area.getHeight()) / 24.0f;
        Pen pen { g, area.getCentreX() - 12.0f * u, area.getCentreY() - 12.0f * u, u, {} };
        e.paint (pen);
        pen.stroke();
        return true;
    }
    return false;
}

void drawModuleIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    // Names outside the table that stand for one of its icons. A value here must exist in entries,
    // or the plain dot is drawn instead.
    static const std::map<juce::String, juce::String> older {
        { "mix", "mixknob" }, { "output", "speaker" }, { "air", "wind" }, { "breath", "wind" }, { "space", "planet" },
    };
    const auto it = older.find (name);
    if (drawIcon (g, it != older.end() ? it->second : name, area, colour))
        return;
    // The dot's diameter is 30 % of the shorter side, 12 px in a 40 px area, so an unknown module
    // name still leaves a visible mark.
    const auto d = 0.3f * std::min (area.getWidth(), area.getHeight());
    g.setColour (colour);
    g.fillEllipse (area.getCentreX() - d / 2.0f, area.getCentreY() - d / 2.0f, d, d);
}
} // namespace trobe::ui
