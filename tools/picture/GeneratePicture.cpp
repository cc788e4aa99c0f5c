// Draws the top view of the bronze handpan that the editor's playing surface shows:
// a shaded shell with a metallic sheen, the hammered surface, the domed Ding with its dimple and
// the eight tone fields, each with its groove, its highlights and its small central dome.
// The drawing is deterministic (fixed-seed texture, software renderer), so two runs write
// byte-identical files.
//
//   tavik-generate-picture <output.png>

#include "editor/PanSurface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int side = 1254;
constexpr float centre = side * 0.5f;
constexpr float shellRadius = side * handpan::PanSurface::shellRadius;

/** 32-bit xorshift with a fixed seed: the same hammer marks on every run. */
struct Xorshift
{
    juce::uint32 state = 0x6a09e667u;

    juce::uint32 next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    float unit() noexcept { return (float) (next() >> 8) / 16777216.0f; }
    float range (float low, float high) noexcept { return low + (high - low) * unit(); }
};

const juce::Colour bronzeLight { 0xffe2b077 };
const juce::Colour bronze { 0xffb47a43 };
const juce::Colour bronzeDeep { 0xff7b4b25 };
const juce::Colour bronzeShadow { 0xff3f2410 };

juce::Point<float> fieldCentre (const handpan::PanSurface::FieldShape& f) { return { f.cx * side, f.cy * side }; }

void drawShell (juce::Graphics& g)
{
    const auto bounds = juce::Rectangle<float> (shellRadius * 2.0f, shellRadius * 2.0f).withCentre ({ centre, centre });

    // The body: lit from the upper left, falling off towards the rim.
    juce::ColourGradient body (bronzeLight, centre - shellRadius * 0.35f, centre - shellRadius * 0.4f, bronzeShadow,
                               centre + shellRadius * 0.55f, centre + shellRadius * 0.7f, true);
    body.addColour (0.35, bronze);
    body.addColour (0.75, bronzeDeep);
    g.setGradientFill (body);
    g.fillEllipse (bounds);

    // A broad metallic sheen across the upper left of the dome.
    juce::ColourGradient sheen (juce::Colour (0x60fff1d6), centre - shellRadius * 0.42f, centre - shellRadius * 0.5f,
                                juce::Colour (0x00fff1d6), centre - shellRadius * 0.42f + shellRadius * 0.75f,
                                centre - shellRadius * 0.5f, true);
    g.setGradientFill (sheen);
    g.fillEllipse (bounds);
}

void drawHammerTexture (juce::Graphics& g)
{
    juce::Path shell;
    shell.addEllipse (juce::Rectangle<float> (shellRadius * 2.0f, shellRadius * 2.0f).withCentre ({ centre, centre }));
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shell);

    Xorshift random;
    for (int i = 0; i < 7000; ++i)
    {
        const float angle = random.range (0.0f, juce::MathConstants<float>::twoPi);
        const float distance = shellRadius * std::sqrt (random.unit());
        const float x = centre + distance * std::cos (angle);
        const float y = centre + distance * std::sin (angle);
        const float r = random.range (2.5f, 7.5f);
        const bool light = (random.next() & 1u) != 0;
        const float alpha = random.range (0.02f, 0.055f);
        const auto mark = juce::Rectangle<float> (r * 2.0f, r * 1.6f).withCentre ({ x, y });
        g.setColour ((light ? juce::Colour (0xfffff0d8) : juce::Colour (0xff2a1608)).withAlpha (alpha));
        g.fillEllipse (mark);
    }
}

void drawRim (juce::Graphics& g)
{
    const auto outer = juce::Rectangle<float> (shellRadius * 2.0f, shellRadius * 2.0f).withCentre ({ centre, centre });

    // The rolled edge of the shell: dark groove inside a lit lip.
    g.setColour (bronzeShadow.withAlpha (0.75f));
    g.drawEllipse (outer.reduced (30.0f), 7.0f);
    juce::ColourGradient lip (juce::Colour (0xfff3cd95), centre - shellRadius, centre - shellRadius, juce::Colour (0xff4a2a12),
                              centre + shellRadius, centre + shellRadius, false);
    g.setGradientFill (lip);
    g.drawEllipse (outer.reduced (12.0f), 22.0f);
    g.setColour (juce::Colour (0xff24140a));
    g.drawEllipse (outer.reduced (1.5f), 3.0f);
}

/** One tone field: a shallow hollow in the shell with a groove around it and a small dome in its
    middle; the Ding is a dome with a dimple on top. */
void drawField (juce::Graphics& g, const handpan::PanSurface::FieldShape& f, bool ding)
{
    const auto c = fieldCentre (f);
    const float w = f.w * side, h = f.h * side;
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (f.angle, c.x, c.y));
    const auto area = juce::Rectangle<float> (w, h).withCentre (c);

    // The groove: a dark line with a lit edge on the side facing the light.
    g.setColour (bronzeShadow.withAlpha (0.85f));
    g.drawEllipse (area.expanded (3.0f), 9.0f);
    g.setColour (juce::Colour (0x70ffe3b8));
    g.drawEllipse (area.expanded (9.0f).translated (-2.0f, -2.0f), 3.0f);

    if (ding)
    {
        // A dome: lit on the upper left.
        juce::ColourGradient dome (juce::Colour (0xfff0c690), c.x - w * 0.2f, c.y - h * 0.22f, bronzeDeep, c.x + w * 0.45f,
                                   c.y + h * 0.45f, true);
        dome.addColour (0.5, bronze);
        g.setGradientFill (dome);
        g.fillEllipse (area);
    }
    else
    {
        // A hollow: the light falls on the far (lower right) wall.
        juce::ColourGradient hollow (juce::Colour (0xff8a5630), c.x - w * 0.25f, c.y - h * 0.25f, juce::Colour (0xffd3a06a),
                                     c.x + w * 0.45f, c.y + h * 0.45f, true);
        hollow.addColour (0.55, bronze.darker (0.1f));
        g.setGradientFill (hollow);
        g.fillEllipse (area);
    }

    // The sheen on the field's upper left.
    const auto glint = c.translated (-w * 0.16f, -h * 0.18f);
    juce::ColourGradient sheen (juce::Colour (0x30fff4e0), glint.x, glint.y, juce::Colour (0x00fff4e0), glint.x + w * 0.36f,
                                glint.y, true);
    g.setGradientFill (sheen);
    g.fillEllipse (area);

    // The central dome (a dimple pressed into the Ding).
    const float k = handpan::PanSurface::dimpleFraction (ding ? 0 : 1); // where a click plays a harmonic
    const float dw = w * k, dh = h * k;
    const auto dimple = juce::Rectangle<float> (dw, dh).withCentre (c);
    g.setColour (bronzeShadow.withAlpha (0.6f));
    g.drawEllipse (dimple.expanded (2.0f), 4.0f);
    if (ding)
    {
        juce::ColourGradient inner (juce::Colour (0xff6e4020), c.x - dw * 0.3f, c.y - dh * 0.3f, juce::Colour (0xffe6b47c),
                                    c.x + dw * 0.5f, c.y + dh * 0.5f, true);
        g.setGradientFill (inner);
    }
    else
    {
        juce::ColourGradient inner (juce::Colour (0xfff4cf9c), c.x - dw * 0.25f, c.y - dh * 0.25f, juce::Colour (0xff7a4a26),
                                    c.x + dw * 0.5f, c.y + dh * 0.5f, true);
        g.setGradientFill (inner);
    }
    g.fillEllipse (dimple);
    g.setColour (juce::Colour (0x50fff6e6));
    g.fillEllipse (juce::Rectangle<float> (dw * 0.32f, dh * 0.22f).withCentre (c.translated (-dw * 0.17f, -dh * 0.2f)));
}

juce::Image drawPicture()
{
    juce::Image image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    drawShell (g);
    drawHammerTexture (g);
    drawRim (g);
    for (int i = 0; i < (int) handpan::PanSurface::fieldShapes.size(); ++i)
        drawField (g, handpan::PanSurface::fieldShapes[(size_t) i], i == 0);
    return image;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tavik-generate-picture <output.png>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    target.deleteFile();
    juce::FileOutputStream out (target);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (drawPicture(), out))
    {
        std::cerr << "tavik-generate-picture: could not write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
