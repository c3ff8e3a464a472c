/*
 * Paints everything behind the editor's controls from the rectangles of an EditorBackground: flat
 * grey between panels, a textured header with logos and grille, the link bar, bevelled section
 * panels with captions, the effect strip and two glowing displays. paintEditorBackground runs its
 * steps in a fixed order, each later step drawing over the earlier ones, and some steps reuse the
 * colour left by the step before. The helpers keep no state between calls.
 */
#include "BackgroundPainting.h"

#include <algorithm>

namespace
{
const juce::Colour backgroundGrey(0xff2a2a2au);
const juce::Colour bevelLight(0xff444444u);

// Vertical three-stop gradient for panel faces; both ends share x, so only y varies.
juce::ColourGradient panelGradient(float x, float top, float bottom)
{
    juce::ColourGradient gradient(juce::Colour(0xff2e2e2eu), x, top, juce::Colour(0xff262626u), x, bottom, false);
    gradient.addColour(0.5, juce::Colour(0xff2a2a2au));
    return gradient;
}

juce::ColourGradient metalGradient(juce::Rectangle<float> r)
{
    juce::ColourGradient gradient(juce::Colour(0xffa1a1a1u), r.getX(), r.getY(), juce::Colour(0xff7b7b7bu), r.getX(),
                                  r.getBottom(), false);
    gradient.addColour(0.5, juce::Colour(0xffd6d6d6u));
    return gradient;
}

// Draws a one-pixel frame inside r, with a black bottom and right, a light top and a short
// highlight on the left; withFill first paints the panel gradient.
void drawBevel(juce::Graphics& g, juce::Rectangle<int> r, bool withFill)
{
    if (withFill)
    {
        g.setGradientFill(panelGradient(static_cast<float>(r.getX()), static_cast<float>(r.getY()),
                                        static_cast<float>(r.getBottom())));
        g.fillRect(r);
    }

    const int x = r.getX();
    auto rest = r;
    // Strips come off in this order so the bottom row spans the full width, the side columns stop
    // above it and the top row lies between them; min(1, ...) yields empty strips for an empty
    // rectangle.
    const auto bottom = rest.removeFromBottom(std::min(1, rest.getHeight()));
    const auto left = rest.removeFromLeft(std::min(1, rest.getWidth()));
    const auto right = rest.removeFromRight(std::min(1, rest.getWidth()));
    const auto top = rest.removeFromTop(std::min(1, rest.getHeight()));

    g.setColour(juce::Colours::black);
    g.fillRect(bottom);
    g.fillRect(right);
    g.setColour(bevelLight);
    g.fillRect(top);

    // Panels that start at the window's left edge get no highlight there.
    const int h1 = left.getHeight();
    if (x > 2 && h1 > 0 && !left.isEmpty())
    {
        juce::ColourGradient highlight(juce::Colour(0xff565656u), 0.0f, static_cast<float>(left.getY()),
                                       juce::Colour(0xff3c3c3cu), 0.0f, static_cast<float>(left.getBottom()), false);
        // The bevel colour sits one pixel below the top, so the first pixel blends from the
        // brighter stop and the rest fades to the darker; with h1 = 50 the stop is at 0.02, and h1
        // > 0 keeps the division defined.
        highlight.addColour(1.0 / h1, bevelLight);
        g.setGradientFill(highlight);
        g.fillRect(left);
    }
}

void drawCaption(juce::Graphics& g, const juce::String& caption, juce::Rectangle<int> r, int unit)
{
    if (caption.isEmpty())
        return;
    // Inset a unit left and right and a third of a unit top and bottom: with unit 12, a 200 x 60
    // section gives x + 12, y + 4, 176 x 52; the last drawText argument lets a caption that is too
    // long end in an ellipsis.
    const juce::Rectangle<int> area { r.getX() + unit, r.getY() + unit / 3, std::max(0, r.getWidth() - 2 * unit),
                                      std::max(0, r.getHeight() - 2 * (unit / 3)) };
    g.setColour(juce::Colours::white);
    g.drawText(caption, area, juce::Justification::topLeft, true);
}

// A metal bezel with a display glowing from its edge inwards.
void drawDisplay(juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<float> bezel, float bezelCorner,
                 int steps, float brightnessSpan, float stepCornerBase, juce::Colour finalOutline, float finalCorner)
{
    g.setGradientFill(metalGradient(bezel));
    g.fillRoundedRectangle(bezel, bezelCorner);

    g.setColour(juce::Colour(0x66ffffffu));
    g.drawRoundedRectangle(bezel.getX() + 0.5f, bezel.getY() + 0.5f, std::max(0.0f, bezel.getWidth() - 1.0f),
                           std::max(0.0f, bezel.getHeight() - 1.0f), bezelCorner, 1.0f);

    const auto x = static_cast<float>(area.getX());
    const auto y = static_cast<float>(area.getY());
    const auto w = static_cast<float>(area.getWidth());
    const auto h = static_cast<float>(area.getHeight());
    // Each ring moves its origin by 1.5 i but shrinks by only 2 i, so the glow is wider at the top
    // and left (1.5 i) than at the bottom and right (0.5 i); brightness rises from 0.4 by 0.6 i /
    // brightnessSpan and the corner radius grows with i, so ten steps over span 5 reach i = 4.5
    // and brightness 0.94.
    for (int step = 0; step < steps; ++step)
    {
        const float i = static_cast<float>(step) * 0.5f;
        g.setColour(juce::Colour(0xff95badfu).withBrightness(0.4f + 0.6f * i / brightnessSpan));
        g.fillRoundedRectangle(x + 1.5f * i, y + 1.5f * i, std::max(w - 2.0f * i, 0.0f), std::max(h - 2.0f * i, 0.0f),
                               i + stepCornerBase);
    }

    g.setColour(finalOutline);
    g.drawRoundedRectangle(area.toFloat(), finalCorner, 1.0f);
}
} // namespace

juce::Image makePanelTexture()
{
    static const juce::uint32 greys[4][2] = {
        { 0xff414141u, 0xff2c2c2cu },
        { 0xff373737u, 0xff262626u },
        { 0xff2c2c2cu, 0xff414141u },
        { 0xff262626u, 0xff373737u },
    };

    // Cleared to transparent, then every pixel is set: each two-row band takes one pair of greys,
    // the left four pixels the first and the right four the second.
    juce::Image texture(juce::Image::ARGB, 8, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texture.setPixelAt(x, y, juce::Colour(greys[y / 2][x / 4]));
    return texture;
}

std::vector<GrilleSlot> grilleSlots(juce::Rectangle<int> strip)
{
    std::vector<GrilleSlot> result;
    const int w = strip.getWidth();
    // Slots are a seventieth of the strip wide; n slots of width s with gaps of s cover 2n - 1
    // widths, centred by the margin m, so w = 700 gives s = 10, n = 35, 690 pixels used and m = 5.
    const int s = w / 70;
    if (s <= 0)
        return result;  // too narrow for a slot

    const int n = w / (2 * s);
    const int m = std::min((w - s * (2 * n - 1)) / 2, w);
    juce::Rectangle<int> rest { strip.getX() + m, strip.getY(), w - m, strip.getHeight() };
    result.reserve((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto slot = rest.removeFromLeft(s);
        // The square starts at the slot's right edge on the strip's top, a third of the slot wide
        // and high (3 x 3 for s = 10).
        result.push_back({ slot, { slot.getRight(), strip.getY(), s / 3, s / 3 } });
        // Skips the gap before the next slot.
        rest.removeFromLeft(s);
    }
    return result;
}

void paintEditorBackground(juce::Graphics& g, const EditorBackground& bg)
{
    const auto& s = bg.sections;
    const int unit = bg.unit;
    // Missing captions come back empty, and drawCaption draws nothing for empty text.
    const auto caption = [&bg](int i) { return i < bg.captions.size() ? bg.captions[i] : juce::String(); };

    // 1. Flat background between and around the panels.
    g.setColour(backgroundGrey);
    // Three fills: the band above the first section up to the sixth section's right edge, the
    // space between the first and sixth sections down to the fourth section's bottom, and the band
    // from there down to the keyboard strip.
    g.fillRect(0, 0, s[5].getRight(), s[0].getY());
    g.fillRect(s[0].getRight(), s[0].getY(), s[5].getX() - s[0].getRight(), s[3].getBottom() - s[0].getY());
    g.fillRect(0, s[3].getBottom(), s[4].getRight(), bg.keyboardTop - s[3].getBottom());

    // 2.
    g.setFont(bg.sectionFont);

    // 3. Textured header panel with the maker's logo in its left half.
    {
        // k, an eighth of section 4's height, is the header panel's margin on every side, and half
        // of k is its corner radius.
        const int k = s[4].getHeight() / 8;
        const auto W = static_cast<float>(std::max(s[5].getX() - 2 * k, 0));
        const auto H = static_cast<float>(std::max(s[0].getY() - 2 * k, 0));
        const juce::Rectangle<float> panel { static_cast<float>(k), static_cast<float>(k), W, H };
        const float corner = static_cast<float>(k) * 0.5f;

        // The saved state restores the resampling quality and drops the tiled fill once the
        // texture is drawn.
        g.saveState();
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.setTiledImageFill(makePanelTexture(), 0, 0, 1.0f);
        g.fillRoundedRectangle(panel, corner);
        g.restoreState();

        // A dark overlay that is strongest at the top, thins quickly to the 0.1 stop and is clear
        // by the bottom.
        juce::ColourGradient shadow(juce::Colour(0x99000000u), panel.getX(), panel.getY(), juce::Colour(0x00000000u),
                                    panel.getX(), panel.getBottom(), false);
        shadow.addColour(0.1, juce::Colour(0x55000000u));
        g.setGradientFill(shadow);
        g.fillRoundedRectangle(panel, corner);

        const float cx = panel.getCentreX();
        const float cy = panel.getCentreY();
        // The gradient line runs diagonally through the centre and turns from dark to light
        // between 0.49 and 0.51, so the outline is dark on one side of that diagonal and light on
        // the other.
        juce::ColourGradient edge(juce::Colour(0x55000000u), cx - H, cy - W, juce::Colour(0x22ffffffu), cx + H, cy + W,
                                  false);
        edge.addColour(0.49, juce::Colour(0x55000000u));
        edge.addColour(0.51, juce::Colour(0x22ffffffu));
        g.setGradientFill(edge);
        g.drawRoundedRectangle(panel, corner, 1.0f);

        if (bg.makerLogo != nullptr)
            bg.makerLogo->drawWithin(g, panel.withWidth(W * 0.5f), juce::RectanglePlacement::centred, 1.0f);
    }

    // 4. The line under the header.
    g.setColour(juce::Colours::black);
    // Full-width one-pixel line just above the first section.
    g.fillRect(0, s[0].getY() - 1, bg.width, 1);

    // 5. Grille slots.
    for (const auto& slot : grilleSlots(bg.headerStrip))
    {
        // Still black from the line under the header.
        g.fillRect(slot.slot);
        g.fillRect(slot.square);
    }

    // 6. The bar behind the link buttons.
    if (bg.linkRow.size() >= 5)
    {
        const auto& c0 = bg.linkRow.front();
        // The bar runs from the first cell's left to the fifth cell's right; every cell, any past
        // the fifth included, then gets a dark right edge and a light left edge inset a pixel at
        // top and bottom.
        const auto bar = c0.withRight(bg.linkRow[4].getRight());
        g.setGradientFill(panelGradient(static_cast<float>(bar.getX()), static_cast<float>(bar.getY()),
                                        static_cast<float>(bar.getBottom())));
        g.fillRect(bar);

        g.setColour(juce::Colours::black);
        g.fillRect(bar.getX(), bar.getBottom() - 1, bar.getWidth(), 1);
        g.setColour(bevelLight);
        g.fillRect(bar.getX(), bar.getY(), bar.getWidth(), 1);

        for (const auto& cell : bg.linkRow)
        {
            g.setColour(juce::Colours::black);
            g.fillRect(cell.getRight() - 1, cell.getY(), 1, cell.getHeight());
            g.setColour(bevelLight);
            g.fillRect(cell.getX(), cell.getY() + 1, 1, cell.getHeight() - 2);
        }
    }

    // 7. Section panels and captions; FILTER stays flat.
    for (int n = 0; n < 9; ++n)
    {
        if (n != 4)
            drawBevel(g, s[(size_t) n], true);
        drawCaption(g, caption(n), s[(size_t) n], unit);
    }

    // 8. Product logo over the header block.
    if (bg.productLogo.isValid())
    {
        const auto& s0 = s[0];
        const auto w0 = static_cast<float>(s0.getWidth());
        // Inset by a thirty-second of the section's width on each side: w0 = 320 gives x + 10 and
        // width 300.
        g.drawImage(bg.productLogo,
                    { static_cast<float>(s0.getX()) + w0 / 32.0f, static_cast<float>(s0.getY()),
                      std::max(0.0f, w0 - w0 / 16.0f), static_cast<float>(s0.getHeight()) },
                    juce::RectanglePlacement::centred);
    }

    // 9. Effect strip.
    if (bg.effectSections.size() >= 6)
    {
        const auto& e0 = bg.effectSections.front();
        // One gradient under all six cells, then bevels without fill and captions 9 to 14.
        const auto row = e0.withRight(bg.effectSections[5].getRight());
        g.setGradientFill(panelGradient(static_cast<float>(e0.getX()), static_cast<float>(e0.getY()),
                                        static_cast<float>(e0.getBottom())));
        g.fillRect(row);
        for (int i = 0; i < 6; ++i)
        {
            drawBevel(g, bg.effectSections[(size_t) i], false);
            drawCaption(g, caption(9 + i), bg.effectSections[(size_t) i], unit);
        }
    }

    // 10. The page display.
    {
        const auto f = bg.centreFrame;
        // The bezel reaches q = 2u/3 past the frame on each side and 2u above and below, so with
        // unit 12 it is 16 pixels wider and 48 taller.
        const int q = 2 * unit / 3;
        const juce::Rectangle<float> bezel {
            static_cast<float>(f.getX() - q), static_cast<float>(f.getY() - 2 * unit),
            static_cast<float>(std::max(f.getWidth() + 2 * q, 0)), static_cast<float>(std::max(f.getHeight() + 4 * unit, 0))
        };
        drawDisplay(g, f, bezel, static_cast<float>(unit) / 3.0f, 10, 5.0f, 3.0f, juce::Colour(0x4cffffffu), 3.0f);
    }

    // 11. The filter-type display.
    {
        const auto a = bg.filterTypeArea;
        const juce::Rectangle<float> bezel { static_cast<float>(a.getX() - 2), static_cast<float>(a.getY() - 2),
                                             static_cast<float>(std::max(a.getWidth() + 4, 0)),
                                             static_cast<float>(std::max(a.getHeight() + 4, 0)) };
        // A smaller display with a two-pixel bezel: four steps over span 2 reach i = 1.5 and
        // brightness 0.85.
        drawDisplay(g, a, bezel, 2.0f, 4, 2.0f, 0.0f, juce::Colour(0x66ffffffu), 2.0f);
    }
}
