/*
 * Holds the editor's help wording as constant strings and hands it to the parameter objects. One
 * function walks the bands, the global parameters and the analyzer set in turn and gives each
 * listed field either a string or an empty text. The strings have static storage and internal
 * linkage, so that function is their only way out. Controls that are explained together share a
 * string, which is why three of the strings have more than one destination. The wording is fixed
 * text and takes nothing from the parameters' real ranges or defaults.
 */
#include "engine/tarn_help_texts.h"

#include "engine/tarn_parameters.h"

namespace {

// Shown as the help of the parameters' controls; "\n" breaks a line.
const char kHelp1[] =
    "The Bypass button lets you easily bypass the selected EQ bands using soft bypassing.\n\nTip: You "
    "can also bypass an EQ band by Alt-clicking it in the display. While an EQ band is bypassed, it is "
    "dimmed in the display and the bypass button is highlighted with a red color.";
// Adjacent literals are joined with nothing between them, so the space before a closing quote is
// what keeps two words apart; rewrapping a text must carry it along. The sample entries stand in
// single quotes, which need no escape in a string literal.
const char kHelp2[] =
    "The Frequency parameter sets the center frequency of the currently selected bands. Of course, you "
    "can also easily change the frequency of one or more bands by dragging curves horizontally in the "
    "display.\n\nTip: You can double-click all knobs to type a value directly. You can enter frequencies "
    "in various ways, like '120' or '2k', but also as musical notes, like 'C4' or 'A#5 + 20'.";
// Names Bell and Shelving as the types that use the gain. kHelp22 says the same about the gain
// scale, so the two have to change together.
const char kHelp3[] =
    "The Gain parameter controls the amount of gain that the currently selected bands add to or remove "
    "from the sound at their center frequencies. Of course, you can also easily change the gain of one "
    "or more bands by dragging curves vertically in the display.\n\nTip: You can double-click all knobs "
    "to type a value directly.\n\nNote that the Gain parameter is only used by the Bell and Shelving "
    "filter types.";
// The exception in the note depends on the band's slope, so it belongs here although the slope has
// a text of its own in kHelp6.
const char kHelp4[] =
    "The Q parameter lets you control the bandwidth of the currently selected EQ bands.\n\nOf course, "
    "you can also control the Q of one or more bands by dragging a curve peak vertically in the display "
    "while holding down the Ctrl key, or using the mouse wheel.\n\nNote: the Q parameter is not used for "
    "filters with a 6dB/oct slope.";
// Groups the shapes by purpose in four paragraphs instead of listing them. Nothing builds this
// text from the shape list, so a shape added to the parameter needs a place in one of them by
// hand.
const char kHelp5[] =
    "The Shape button selects the filter shape for the selected EQ bands. The Bell shape is the classic "
    "parametric EQ shape and probably the most versatile.\n\nThe Shelf shapes let you boost or attenuate "
    "low or high frequencies, while the Cut shapes remove low or high frequencies. With the Notch or "
    "Band-Pass shapes, you can cut or isolate a specific frequency range.\n\nUsing the Tilt Shelf or "
    "Flat Tilt filter, you can tilt the spectrum around a certain frequency, attenuating on one side, "
    "while boosting the other side.\n\nAll Pass is useful for changing the phase response only, to "
    "adjust the phase relationship between tracks.";
// The limits of 0 and 96 dB/octave are typed in, not read from the parameter, so a change of its
// range has to be repeated here.
const char kHelp6[] =
    "The Slope button opens a menu to set the steepness of the current filter, possibly ranging from 0 "
    "dB/octave to 96 dB/octave, and can be set to any fractional slope value in between. Low Cut and "
    "High Cut filters also offer a 'Brickwall' slope, which is extremely steep, while still minimizing "
    "phase distortion.\n\nClick a fixed slope value directly in the menu, or drag the slider to set the "
    "slope to any fractional value in between.";
// Refers to the 'Stereo options' section of the help file, as kHelp24 does; renaming that section
// touches both strings.
const char kHelp7[] =
    "The Stereo Placement button selects which channels are affected by the currently selected bands. By "
    "default, this is set to Stereo (affecting both channels), but you can choose to adjust only the "
    "Left, Right, Mid or Side channel.\n\nSee 'Stereo options' in the help file for more information.";
// States the sign rule: a range of -6 dB compresses, one of +6 dB expands. Switching the dynamics
// off is a separate parameter, with its text in kHelp9.
const char kHelp8[] =
    "The Dynamic Range ring enables and controls the dynamic behavior of the EQ band with a negative "
    "(compression) or positive (expansion) range. To make a band dynamic, simply drag the dynamic range "
    "ring upwards or downwards.\n\nOnce a band is dynamic, the ring shows the dynamic range in red. The "
    "current dynamic gain level is visualized as a yellow bar within the dynamic range.";
// Worded for a bypass button but attached to dynamicsEnabled, which has the opposite sense:
// bypassed means that parameter is off. kHelp1 stands in the same relation to a band's enabled
// parameter.
const char kHelp9[] =
    "The Bypass Dynamics button lets you easily bypass the dynamic behavior of the selected EQ bands so "
    "you can listen to the difference between dynamic and regular EQ processing.";
// Covers the automatic threshold too, since the 'A' position is part of the same slider; the
// separate dynamicsAuto parameter is left with an empty text.
const char kHelp10[] =
    "The Threshold slider sets a specific threshold for the dynamic triggering process. Behind the "
    "slider is a level meter showing the trigger level for the focused EQ band. You can use this to set "
    "the threshold so the band triggers only on certain parts of the incoming signal.\n\nAt the top "
    "position, the slider button shows an 'A', which means that it's in auto-threshold mode, where the "
    "threshold is intelligently determined depending on the current triggering input level.\n\nNote that "
    "the dynamic EQ algorithm uses a soft knee so it starts triggering a little bit below the selected "
    "threshold.";
// The first paragraph is word for word that of kHelp12, so the two should be edited together. The
// 50% default is typed in.
const char kHelp11[] =
    "The attack and release times of dynamics processing in Tarn are program dependent and automatically "
    "set depending on the input signal and band settings.\n\nUsing the Attack knob, you can deviate from "
    "the default behavior (50%) and make the attack faster or slower.";
// Stays apart from kHelp11, although nearly equal, because each text points the user to its own
// knob.
const char kHelp12[] =
    "The attack and release times of dynamics processing in Tarn are program dependent and automatically "
    "set depending on the input signal and band settings.\n\nUsing the Release knob, you can deviate "
    "from the default behavior (50%) and make the release faster or slower.";
// Only the choice of trigger source is described here; how the detection signal is filtered is
// left to kHelp14.
const char kHelp13[] =
    "The External Side Chain button lets you toggle between triggering on the (band limited and possibly "
    "M/S encoded) plug-in input signal, or the (unprocessed) external side chain input.";
// One text for three parameters: the filtering mode and its low and high frequency. It therefore
// names the mode, Free, on which the two frequencies depend, and has to make sense when read from
// any of the three controls.
const char kHelp14[] =
    "The Side Chain Low and High Frequency parameters (only available when the band's Side Chain "
    "Filtering is set to Free) determine the high- and low-pass frequencies at which the detection "
    "signal will be filtered. This allows for the band's compression/expansion to trigger on a totally "
    "different frequency range than the range for the band itself.";
// The words "By holding" matter: the audition is described as lasting while the button is down, so
// a latching button would need another text.
const char kHelp15[] =
    "By holding the Audition Triggering button, you can listen to the current signal the dynamics "
    "processing is triggering on.";
// Carries the generation number, 'Tarn 4', as kHelp21 does, while the other texts that name the
// product say plain 'Tarn'. A change of that number concerns these two.
const char kHelp16[] =
    "The Spectral button at the top of the dynamic range ring toggles between normal and Spectral "
    "dynamics processing.\n\nIn Spectral mode, Tarn 4 doesn't change the gain of the whole band, but "
    "triggers per specific frequency within that band when it exceeds the threshold, leaving other "
    "frequencies untouched.\n\nSee 'Spectral dynamics' in the help file for more information.";
// Gives only the direction of the scale, low for wide and high for narrow, so it stays valid if
// the slider's limits change.
const char kHelp17[] =
    "The Spectral Density slider sets how selective the spectral processing is. At lower values, the "
    "ranges that are triggered for frequencies will be relatively wide, while the areas will be very "
    "narrow and specific for higher density values.";
// At 3 dB/oct, a component two octaves above another gains 6 dB on it before detection. This tilt
// affects what triggers, whereas the one in kHelp33 belongs to the analyzer's picture.
const char kHelp18[] =
    "The Spectral Tilt button sets whether a tilt of 3 dB/oct is applied to the input spectrum before it "
    "is used to trigger the spectral dynamics processing. This is enabled by default for newly created "
    "bands.\n\nBy applying this gentle tilt to the spectrum, higher frequencies will trigger slightly "
    "more than lower frequencies. This helps to get more natural sounding results, especially when "
    "working on complex, wide-range audio such as a complete mix where the frequency spectrum often "
    "matches a pink noise response.";
// The modes are explained in the order in which the first sentence names them. A mode added to
// processingMode needs its own paragraph and a place in that sentence.
const char kHelp19[] =
    "The Processing Mode button chooses between Zero Latency, Natural Phase or Linear Phase "
    "processing.\n\nIn Zero Latency mode, Tarn matches the magnitude response of analog EQing as close "
    "as possible, obviously without introducing any latency.\n\nNatural Phase performs even better. It "
    "not only perfectly matches the magnitude response of analog EQing, but also closely matches the "
    "analog phase response. It delivers the most accurate frequency response and best sound quality, "
    "even at the lowest frequencies and highest Q settings, without introducing noticeable pre-ring or "
    "long latency.\n\nLinear-phase processing leaves the phase of the original signal intact and only "
    "changes the magnitude. This can be very useful when EQing different sounds with correlating phase "
    "characteristics, but due to the nature of linear-phase processing, latency and possible pre-ringing "
    "are introduced. See 'Processing mode' in the help file for more information.";
// The last paragraph widens the scope from the Linear Phase mode to spectral bands; without it a
// user would not learn that the setting matters for those bands as well.
const char kHelp20[] =
    "The Resolution button sets the resolution for Linear Phase processing. In many cases (normal EQing "
    "with moderate gain and Q settings), the 'Low' or 'Medium' settings are sufficient, but when EQing "
    "more rigorously with higher Q settings and slopes, especially in the lower frequency area, 'High' "
    "or 'Very High' are recommended.\n\nIf there are any spectral EQ bands, this setting changes the "
    "linear phase processing resolution for those bands.";
// Clean is dealt with in the opening sentence, while Subtle and Warm get a description each
// because they add saturation.
const char kHelp21[] =
    "The Character button chooses between Clean (the original, transparent sound that Tarn is known "
    "for), Subtle or Warm character.\n\nWith Subtle character mode enabled, Tarn 4 will introduce a "
    "subtle, vintage type of saturation. The amount of coloring is highly program dependent and is "
    "different per frequency and affected by EQ bands as well. The Warm mode will introduce a slightly "
    "more apparent, tube-like form of saturation and colored sound.";
// The closing note follows from the one in kHelp3: a shape without a gain setting has nothing to
// scale.
const char kHelp22[] =
    "The Gain Scale slider lets you scale the effect of the gain and dynamic range settings of all "
    "curves by dragging horizontally. This can be very useful if you want to automate the overall effect "
    "of the EQ.\n\nNote: this only affects the EQ shapes that actually offer a gain setting: Bell and "
    "Shelving filters. It will not affect the other filter shapes.";
// Shared by outputLevel and outputPan, since one combined control carries both. The middle
// paragraph gives the second meaning that the pan takes on in Mid/Side mode.
const char kHelp23[] =
    "The combined Output Level/Pan knobs control the level and panning of the outgoing signal.\n\nWhen "
    "Output Pan Mod is set to Mid/Side, the Output Pan knob changes the relative levels of the Mid and "
    "Side channels.\n\nTip: You can also double-click or drag the output button in the bottom bar "
    "directly.";
// Describes only the choice; the effect of Mid/Side on the pan knob is explained in kHelp23, and
// the two need to agree.
const char kHelp24[] =
    "The Output Pan Mode button selects whether the Output Pan works in normal stereo mode (Left/Right) "
    "or Mid/Side mode.\n\nSee 'Stereo options' in the help file for more information.";
// "Global" and "whole plug-in" keep this apart from the band bypass in kHelp1. Here text and
// parameter have the same sense: on means bypassed.
const char kHelp25[] =
    "The Global Bypass button toggles the whole plug-in between fully bypassed and normal state using "
    "soft bypassing.\n\nWhile the plug-in is bypassed, the EQ display dims and the bypass button shows a "
    "red line to indicate that it is active.";
// The indicator colors are part of the wording: blue here, yellow in kHelp27, red in kHelp25. A
// new color scheme in the editor has to be followed by hand in these texts.
const char kHelp26[] =
    "The Phase Invert button simply inverts the phase of the output signal.\n\nWhile Phase Invert is "
    "active, the button becomes blue, and a blue line at the top of the output level button indicates "
    "this state as well.";
// The gain is described as derived from the EQ settings, so it does not move with the audio;
// "educated guess" holds only as long as no level is measured.
const char kHelp27[] =
    "If Auto Gain is enabled, Tarn automatically compensates for increase or loss of gain after EQing. "
    "Note that the applied make-up gain is an educated guess based on the current EQ settings, and is "
    "not a dynamic process based on actual measured levels.\n\nWhile Auto Gain is enabled, the button "
    "becomes yellow, and a yellow line at the top of the output level button indicates this state as "
    "well.\n\nTip: to enable Auto Gain by default for new instances, enable it and click Options > Save "
    "As Default in the presets menu.";
// The four ranges are typed in. The preset loader also counts on four of them when it converts an
// old display range with (range + 1) % 4, so a fifth would concern both places.
const char kHelp28[] =
    "The Display Range button lets you choose between four different display ranges: +/- 3 dB, 6 dB, 12 "
    "dB and 30 dB.\n\nTip: When you drag a curve against the boundaries of the current display range, it "
    "will enlarge automatically. To turn this off, uncheck Auto-Adjust Display Range on the Help menu.";
// Speaks of both buttons at once, because showPreProcessing and showPostProcessing receive this
// same string.
const char kHelp29[] =
    "The Pre and Post buttons at the left top of the analyzer settings panel control whether the pre-EQ "
    "and post-EQ spectrum analyzer curves are visible.";
// The range covers the vertical axis only, so the tip adds how to zoom the horizontal one.
const char kHelp30[] =
    "The Range setting sets the vertical range of the spectrum analyzer, which can be 60 dB, 90 dB (the "
    "default setting) or 120 dB.\n\nTip: to zoom in horizontally, just click on the frequency scale at "
    "the bottom of the display and drag up or down. Alternatively, use the mouse wheel while hovering "
    "above the scale.";
// The trade-off in numbers: at 48 kHz, 4096 samples give bins about 11.7 Hz apart and take about
// 85 ms to collect; 8192 samples halve the spacing and double the time.
const char kHelp31[] =
    "The Resolution setting sets how precise the spectrum analyzer works. Higher resolution settings "
    "allow more precision in the low-frequency area, but because more incoming samples are needed to "
    "calculate a single spectrum, the update rate will be lower which generally results a slower attack "
    "time.";
// Concerns the release only. The attack depends on the resolution, as kHelp31 explains, so the two
// texts complete each other.
const char kHelp32[] =
    "The Speed setting sets the release speed of the spectrum. A fast release shows dynamic changes more "
    "clearly, while a slow release gives you more time to examine the spectrum before it disappears.";
// 1 kHz is the pivot: at 4.5 dB/oct, 2 kHz is raised by 4.5 dB, 4 kHz by 9 dB, and 500 Hz is
// lowered by 4.5 dB.
const char kHelp33[] =
    "The Tilt setting tilts the measured spectrum around 1 kHz with a specified slope, expressed in dB "
    "per octave. The default setting of 4.5 dB/oct results in a natural looking spectrum, resembling "
    "best how loudness is perceived by the human ear.";
// Taking the maximum means that readings of -40, -30 and -35 dB in turn leave -30 dB on display.
const char kHelp34[] =
    "If Analyzer Freeze is enabled, the real-time frequency analyzer will start taking the maximum of "
    "all measurements, slowly freezing the spectrum over time.\n\nTip: hold down the button to freeze "
    "the spectrum temporarily, as long as the mouse button is pressed.";
// The externalSpectrum parameter has an empty help text, so this is where its part in the
// collision display is explained.
const char kHelp35[] =
    "If Show Collisions is enabled, the spectrum analyzer will highlight areas of the spectrum (using a "
    "red glow) where frequencies may collide with frequencies of the currently selected external "
    "spectrum, possibly causing auditory masking issues. This also sets whether collisions are shown in "
    "the instance list.\n\nNote that this is merely an indication. Always use your ears to decide "
    "whether you are actually dealing with problematic collisions or frequency masking.\n\nTo properly "
    "detect peaks and collision areas in the low frequencies, it's best to use the High or Maximum "
    "analyzer resolution setting.";
// Keeps two ways of working apart: the timed entry, which ends after one drag, and the permanent
// one, which ends with a click on the background. An edit to one must leave the other's way out in
// place.
const char kHelp36[] =
    "If Spectrum Grab is enabled, and you leave the mouse above the spectrum for a few seconds, Tarn "
    "will automatically enter Spectrum Grab mode. Existing EQ bands will be dimmed while the spectrum "
    "freezes. You can now simply grab one of the peaks in the white output spectrum line, and drag to "
    "adjust.\n\nAfter dragging a peak and releasing the mouse button, the interface will revert back to "
    "normal again and you'll see the new EQ band that has just been added, so you can customize it if "
    "needed.\n\nTo enter permanent Spectrum Grab mode and create multiple curves easily, click and hold "
    "in the spectrum area. To leave this mode, just click again on the background.";

} // namespace
// Plain assignments and clears, so a second run gives the same result. The list is explicit: a new
// parameter gets no text until a line is added here. Counting one band, 40 assignments draw on 36
// strings, because kHelp14 is used three times and kHelp23 and kHelp29 twice each.
void assignHelpTexts(TarnParameters& t) {
    for (int b = 0; b < TarnParameters::kBandCount; ++b) {
        // A reference, not a copy: the assignments have to reach the set inside t.bands.
        EQParameterSet& s = t.bands[b];
        // Clearing instead of skipping shows that the text is left out on purpose and removes
        // whatever the field held before.
        s.used.helpText.clear();
        s.enabled.helpText = kHelp1;
        s.frequency.helpText = kHelp2;
        s.gain.helpText = kHelp3;
        s.q.helpText = kHelp4;
        s.shape.helpText = kHelp5;
        s.slope.helpText = kHelp6;
        s.stereoPlacement.helpText = kHelp7;
        s.speakers.helpText.clear();
        s.dynamicRange.helpText = kHelp8;
        s.dynamicsEnabled.helpText = kHelp9;
        s.dynamicsAuto.helpText.clear();
        s.threshold.helpText = kHelp10;
        s.attack.helpText = kHelp11;
        s.release.helpText = kHelp12;
        s.externalSideChain.helpText = kHelp13;
        s.sideChainFiltering.helpText = kHelp14;
        s.sideChainLowFrequency.helpText = kHelp14;
        s.sideChainHighFrequency.helpText = kHelp14;
        s.sideChainAudition.helpText = kHelp15;
        s.spectralEnabled.helpText = kHelp16;
        s.spectralDensity.helpText = kHelp17;
        s.solo.helpText.clear();
        // The tilt is not a member of EQParameterSet but sits in a parallel array, so
        // bandExtensions needs an entry for each b below kBandCount.
        t.bandExtensions[b].spectralTilt.helpText = kHelp18;
    }
    t.processingMode.helpText = kHelp19;
    t.processingResolution.helpText = kHelp20;
    t.character.helpText = kHelp21;
    t.gainScale.helpText = kHelp22;
    t.outputLevel.helpText = kHelp23;
    t.outputPan.helpText = kHelp23;
    t.outputPanMode.helpText = kHelp24;
    t.bypass.helpText = kHelp25;
    t.outputInvertPhase.helpText = kHelp26;
    t.autoGain.helpText = kHelp27;
    t.displayRange.helpText = kHelp28;
    t.receiveMidi.helpText.clear();
    t.soloGain.helpText.clear();
    // Again a reference, so that the texts land in the analyzer set owned by t.
    AnalyzerParameterSet& a = t.analyzer;
    a.showPreProcessing.helpText = kHelp29;
    a.showPostProcessing.helpText = kHelp29;
    a.showExternalSpectrum.helpText.clear();
    a.externalSpectrum.helpText.clear();
    a.range.helpText = kHelp30;
    a.resolution.helpText = kHelp31;
    a.speed.helpText = kHelp32;
    a.tilt.helpText = kHelp33;
    a.freeze.helpText = kHelp34;
    a.showCollisions.helpText = kHelp35;
    a.spectrumGrab.helpText = kHelp36;
}
