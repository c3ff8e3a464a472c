#pragma once

// What a component's painting really draws as text: every glyph with its
// font and the bounds of its ink, taken from the renderer itself. Tests use it
// to see whether a text was drawn whole (no ellipsis, no glyph cut off by the
// component's edge) and where, whatever routine of JUCE or ours drew it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace editortest
{
struct DrawnGlyph
{
    int glyph = 0;
    juce::Font font;
    juce::Rectangle<float> ink;  // in the painted component's coordinates
};

/** A software renderer that notes each glyph before drawing it. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        DrawnGlyph d;
        d.glyph = glyphNumber;
        d.font = getFont();
        if (auto typeface = d.font.getTypefacePtr())
        {
            juce::Path outline;
            typeface->getOutlineForGlyph(glyphNumber, outline);
            const float h = d.font.getHeight();
            d.ink = outline.getBoundsTransformed(juce::AffineTransform::scale(h * d.font.getHorizontalScale(), h)
                                                     .followedBy(t));
        }
        glyphs.push_back(d);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, t);
    }

    std::vector<DrawnGlyph> glyphs;
};

/** The glyphs that painting `component` (and its children) draws. */
inline std::vector<DrawnGlyph> drawnGlyphs(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()), true);
    GlyphRecorder recorder(image);
    juce::Graphics g(recorder);
    component.paintEntireComponent(g, true);
    return recorder.glyphs;
}

/** The glyphs of `text` in `font` that a drawing shows: blanks draw nothing. */
inline std::vector<int> visibleGlyphsOf(const juce::Font& font, const juce::String& text)
{
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    font.getGlyphPositions(text, numbers, offsets);
    std::vector<int> result;
    auto t = text.getCharPointer();
    for (int i = 0; i < numbers.size() && !t.isEmpty(); ++i)
        if (!juce::CharacterFunctions::isWhitespace(t.getAndAdvance()))
            result.push_back(numbers[i]);
    return result;
}

/** True when the glyphs drawn are exactly those of `text`, in order. */
inline bool drawsWhole(const std::vector<DrawnGlyph>& drawn, const juce::String& text)
{
    if (drawn.empty())
        return text.trim().isEmpty();
    std::vector<int> numbers;
    for (const auto& d : drawn)
        numbers.push_back(d.glyph);
    return numbers == visibleGlyphsOf(drawn.front().font, text);
}

/** The union of the glyphs' ink. */
inline juce::Rectangle<float> inkBounds(const std::vector<DrawnGlyph>& drawn)
{
    juce::Rectangle<float> r;
    for (size_t i = 0; i < drawn.size(); ++i)
        r = i == 0 ? drawn[i].ink : r.getUnion(drawn[i].ink);
    return r;
}
} // namespace editortest
