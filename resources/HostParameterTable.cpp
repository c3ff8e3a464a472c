/*
 * Holds the rows that the host's parameter list is built from, the item lists of its choice
 * parameters, and a lookup from an engine index to its item list. In namedHostParameters, every
 * row with a max of 0 is a choice parameter: the shapes, types, delay rates, arp sync, rate and
 * mode, polyphony and preset. Each of those 17 engine indices has exactly one entry in
 * parameterChoiceLists. Rows with a max of 1 are switches, and rows with a max of 10 or more are
 * float ranges with no list. The choice rows all have a default of 0, so each starts on its first
 * item.
 */
#include "HostParameterTable.h"

// min, max, default, engine index, name, unit
constexpr ParameterSpec namedHostParameters[kNamedHostParameterCount] =
{
    { 0.0f, 0.0f, 0.0f, 33, "LFO1 Shape", "" },
    { 0.0f, 100.0f, 50.0f, 34, "LFO1 Rate", "Hz" },
    { 0.0f, 100.0f, 50.0f, 35, "LFO1 Skew", "%" },
    { 0.0f, 10.0f, 0.0f, 36, "LFO1 Fade-In", "s" },
    { 0.0f, 1.0f, 0.0f, 37, "LFO1 Sync", "" },
    { 0.0f, 0.0f, 0.0f, 42, "LFO2 Shape", "" },
    { 0.1f, 100.0f, 50.0f, 43, "LFO2 Rate", "Hz" },
    { 0.0f, 100.0f, 50.0f, 44, "LFO2 Skew", "%" },
    { 0.0f, 10.0f, 0.0f, 45, "LFO2 Fade-In", "s" },
    { 0.0f, 1.0f, 0.0f, 46, "LFO2 Sync", "" },
    { 0.0f, 0.0f, 0.0f, 51, "LFO3 Shape", "" },
    { 0.1f, 100.0f, 50.0f, 52, "LFO3 Rate", "Hz" },
    { 0.0f, 100.0f, 50.0f, 53, "LFO3 Skew", "%" },
    { 0.0f, 10.0f, 0.0f, 54, "LFO3 Fade-In", "s" },
    { 0.0f, 1.0f, 0.0f, 55, "LFO3 Sync", "" },
    { 0.0f, 0.0f, 0.0f, 126, "Filter Type", "" },
    { 0.0f, 100.0f, 71.5f, 28, "Filter Cutoff", "%" },
    { 0.0f, 100.0f, 0.0f, 29, "Filter Reso", "%" },
    { 0.0f, 100.0f, 99.0f, 30, "Filter Env", "%" },
    { 0.0f, 100.0f, 80.0f, 31, "Filter Ktrack", "%" },
    { 0.0f, 1.0f, 0.0f, 127, "Output Mono", "" },
    { 0.0f, 1.0f, 0.0f, 115, "Output Arp", "" },
    { 0.0f, 100.0f, 99.0f, 78, "Glide", "%" },
    { 0.0f, 100.0f, 80.0f, 74, "Volume", "%" },
    { 0.0f, 100.0f, 0.0f, 57, "MOD Attack", "%" },
    { 0.0f, 100.0f, 80.0f, 58, "MOD Decay", "%" },
    { 0.0f, 100.0f, 0.0f, 59, "MOD Sustain", "%" },
    { 0.0f, 100.0f, 20.0f, 60, "MOD Release", "%" },
    { 0.0f, 100.0f, 0.0f, 22, "Filter Attack", "%" },
    { 0.0f, 100.0f, 80.0f, 23, "Filter Decay", "%" },
    { 0.0f, 100.0f, 0.0f, 24, "Filter Sustain", "%" },
    { 0.0f, 100.0f, 20.0f, 25, "Filter Release", "%" },
    { 0.0f, 100.0f, 0.0f, 18, "Amp Attack", "%" },
    { 0.0f, 100.0f, 80.0f, 19, "Amp Decay", "%" },
    { 0.0f, 100.0f, 0.0f, 20, "Amp Sustain", "%" },
    { 0.0f, 100.0f, 20.0f, 21, "Amp Release", "%" },
    { 0.0f, 1.0f, 0.0f, 119, "Dist On", "" },
    { 0.0f, 0.0f, 0.0f, 97, "Dist Type", "" },
    { 100.0f, 20000.0f, 80.0f, 98, "Dist Color", "Hz" },
    { 0.0f, 100.0f, 0.0f, 99, "Dist Drive", "%" },
    { 0.0f, 100.0f, 20.0f, 100, "Dist Amount", "%" },
    { 0.0f, 1.0f, 0.0f, 120, "EQ1 On", "" },
    { 0.0f, 0.0f, 0.0f, 101, "EQ1 Type", "" },
    { 0.1f, 10.0f, 80.0f, 102, "EQ1 Freq", "Hz" },
    { 10.0f, 999.0f, 0.0f, 103, "EQ1 Q", "" },
    { -20.0f, 20.0f, 0.0f, 104, "EQ1 Gain", "dB" },
    { 0.0f, 1.0f, 0.0f, 121, "eq2 On", "" },
    { 0.0f, 0.0f, 0.0f, 106, "eq2 Type", "" },
    { 10.0f, 9999.0f, 80.0f, 107, "eq2 Freq", "Hz" },
    { 0.0f, 100.0f, 0.0f, 108, "eq2 Q", "" },
    { -20.0f, 20.0f, 0.0f, 109, "eq2 Gain", "dB" },
    { 0.0f, 1.0f, 0.0f, 116, "Phaser On", "" },
    { 0.0f, 0.0f, 0.0f, 79, "Phaser Type", "" },
    { 0.05f, 20.0f, 0.0f, 80, "Phaser Rate", "Hz" },
    { 0.0f, 100.0f, 80.0f, 81, "Phaser Freq", "%" },
    { 0.0f, 100.0f, 0.0f, 82, "Phaser F-back", "%" },
    { 0.0f, 100.0f, 20.0f, 84, "Phaser Depth", "%" },
    { 0.0f, 100.0f, 20.0f, 83, "Phaser Amount", "%" },
    { 0.0f, 1.0f, 0.0f, 117, "Delay On", "" },
    { 0.0f, 0.0f, 0.0f, 85, "Delay Type", "" },
    { -64.0f, 64.0f, 80.0f, 86, "Delay Color", "" },
    { 0.0f, 100.0f, 0.0f, 87, "Delay F-back", "%" },
    { 0.0f, 0.0f, 0.0f, 89, "Delay L-Rate", "" },
    { 0.0f, 0.0f, 0.0f, 90, "Delay R-Rate", "" },
    { 0.0f, 100.0f, 20.0f, 88, "Delay Amount", "%" },
    { 0.0f, 1.0f, 0.0f, 118, "Reverb On", "" },
    { 0.0f, 0.0f, 0.0f, 91, "Reverb Type", "" },
    { 0.0f, 100.0f, 80.0f, 95, "Reverb Pre-delay", "ms" },
    { 0.0f, 100.0f, 0.0f, 92, "Reverb Damp", "%" },
    { 0.5f, 10.0f, 20.0f, 93, "Reverb Decay", "s" },
    { 10.0f, 1000.0f, 20.0f, 96, "Reverb Lo-cut", "Hz" },
    { 0.0f, 100.0f, 20.0f, 94, "Reverb Amount", "%" },
    { 0.0f, 0.0f, 0.0f, 114, "Arp Sync", "" },
    { 0.0f, 0.0f, 0.0f, 71, "Arp Rate", "" },
    { -100.0f, 100.0f, 0.0f, 72, "Arp Length", "" },
    { -100.0f, 100.0f, 0.0f, 73, "Arp Swing", "" },
    { 1.0f, 32.0f, 0.0f, 320, "Arp Steps", "" },
    { 0.0f, 0.0f, 0.0f, 125, "Arp Mode", "" },
    { 0.0f, 0.0f, 0.0f, 321, "Polyphony", "" },
    { 0.0f, 0.0f, 0.0f, 322, "Preset", "" },
};

// Items are split at each "|" and counted from 0. For index 114, item 0 is "Sync: Off" and item 1
// is "Sync: On". The LFO shape, EQ type and delay rate lists repeat the same text under separate
// indices, because the lookup goes by index alone. Polyphony (321) holds the 33 texts "8" to "40",
// so item k shows 8 + k. Preset (322) holds the 128 texts "1" to "128", so item k shows k + 1.
constexpr ParameterChoiceList parameterChoiceLists[kParameterChoiceListCount] =
{
    { 33, "N|L|S|~" },
    { 42, "N|L|S|~" },
    { 51, "N|L|S|~" },
    { 126, "Off|Lowpass|Bandpass|Band Reject|Highpass|LP 24dB" },
    { 97, "LP+Crunch|HP+Crunch|LP+Toxic|HP+Toxic|LP+Valve|HP+Valve|LP Only|HP Only|LP+Clip" },
    { 101, "Peaking|Lo Shelf|Hi Shelf" },
    { 106, "Peaking|Lo Shelf|Hi Shelf" },
    { 79, "4-Stage-Ph|6-Stage-Ph|8-Stage-Ph|Flanger+|Flanger-|Chorus I|Chorus II" },
    { 85, "Simpler|Ping-Pong|PP 75%|PP 50%|PP 25%|PP 10%|Multitap|Diffuse" },
    { 91, "Diffuse-1|Diffuse-2|Room|Hall|Cathedral" },
    { 89, "1/1*|1/1|1/1T|2/2|2/2T|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T" },
    { 90, "1/1*|1/1|1/1T|2/2|2/2T|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T" },
    { 114, "Sync: Off|Sync: On" },
    { 125, "Mode: Chord|Mode: Duophonic|Mode: Modulation|Mode: One Shot|Mode: Simple|Mode: Dynamic" },
    { 71, "Rate: 1/2*|Rate: 1/2|Rate: 1/2T|Rate: 1/4*|Rate: 1/4|Rate: 1/4T|Rate: 1/8*|Rate: 1/8|Rate: 1/8T|"
           "Rate: 1/16*|Rate: 1/16|Rate: 1/16T|Rate: 1/32*|Rate: 1/32|Rate: 1/32T|Rate: 1/64*|Rate: 1/64|"
           "Rate: 1/64T|Rate: 1/128*|Rate: 1/128|Rate: 1/128T" },
    { 321, "8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|31|32|33|34|35|36|37|38|39|40" },
    { 322,
        "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|31|32|33"
        "|34|35|36|37|38|39|40|41|42|43|44|45|46|47|48|49|50|51|52|53|54|55|56|57|58|59|60|61|62|63"
        "|64|65|66|67|68|69|70|71|72|73|74|75|76|77|78|79|80|81|82|83|84|85|86|87|88|89|90|91|92|93"
        "|94|95|96|97|98|99|100|101|102|103|104|105|106|107|108|109|110|111|112|113|114|115|116|117"
        "|118|119|120|121|122|123|124|125|126|127|128" },
};

// Walks the 17 lists in table order and returns the items of the first list whose index matches.
// No index appears twice, so the order of the lists does not change the result, and each call
// makes at most 17 comparisons.
const char* parameterChoiceItems(int index)
{
    // The comparison uses the engine index stored in each list, not the list's position in the
    // table. Reordering the lists therefore does not change which items a parameter gets.
    for (const auto& list : parameterChoiceLists)
        if (list.index == index)
            return list.items;
    // Switches, float ranges and indices with no list all get null: for example 34 (LFO1 Rate),
    // 119 (Dist On) or 320 (Arp Steps). A caller must check for null before splitting the items.
    return nullptr;
}
