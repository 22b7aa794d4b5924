// The band menu and band copy and paste.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <streambuf>

#include "dsp/chl/layout.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "framework/generic_plugin.h"
#include "framework/preset_collection.h"
#include "framework/preset_loader.h"
#include "gui/menu_model.h"
#include "gui/user_interface.h"

namespace {

using Curve = EQController::Curve;

constexpr int32_t kLfeBit = chl::kLfeBit;
// Speakers that the menu looks for when the band's set is FrontAndCentre, to decide whether a
// reset is offered.
constexpr int32_t kCentreOrMedianBits = chl::kCentreBit | chl::kMedian;

// Applied to each compared slot separately, in that slot's own parameter units.
constexpr float kDuplicateTolerance = 0.01f;
// Frequency is stored as log2 of Hz, so adding 0.25 is a quarter of an octave wherever the band
// sits.
constexpr float kPasteStepOctaves = 0.25f;
constexpr float kHandleClearance = 16.0f;
// Bounds the search when a band has no Frequency parameter and therefore no range that would end
// it.
constexpr int32_t kMaxPasteSteps = 400;

const char* const kAllSuffix = " All";
const char* const kPasteFailedMessage = "Could not paste EQ band";

// The order must match the BandMenuItem indices, since bandMenu creates the items from this table
// and the other methods look them up by index. A "-" entry holds the place of a separator, whose
// visibility updateContextMenu sets. Several texts are just starting values that are replaced each
// time the menu is updated.
const char* const kMenuTexts[EQController::BandMenuItemCount] = {"Select All",
                                                                 "Select Disabled",
                                                                 "-",
                                                                 "Disable",
                                                                 "Invert Gain",
                                                                 "Disable Dynamics",
                                                                 "Make Dynamic",
                                                                 "Make Spectral",
                                                                 "-",
                                                                 "Shape",
                                                                 "Slope",
                                                                 "Stereo Placement",
                                                                 "Speakers",
                                                                 "Reset Placement/Speakers",
                                                                 "Gain-Q Interaction",
                                                                 "-",
                                                                 "Cut",
                                                                 "Copy",
                                                                 "Paste",
                                                                 "-",
                                                                 "Split",
                                                                 "Delete",
                                                                 "Delete Disabled"};

// A disabled band still counts as used; only Unused marks a free one.
bool isUsed(Curve* band) { return band->enableState() != Curve::Unused; }

// onMenuItem keeps these sets apart from non-stereo placements: choosing one resets the other.
bool isSingleSpeakerSet(int32_t set) {
    return set == chl::LfeOnly || set == chl::CentreOnly || set == chl::CentreSurround;
}

// Used for writing as well as reading, so that copied text and the header check agree on the
// format.
int32_t presetVersion() { return GenericPlugin::processWide().presetFormatVersion; }

// The speakers of the plug-in's channel layout.
struct LayoutSpeakers {
    // Without a plug-in, layout index 1 is assumed.
    explicit LayoutSpeakers(GenericPlugin* plugin) : index(plugin ? plugin->channelLayoutIndex() : 1) {
        codes = chl::speakerCodes(chl::Layout(index));
        // A layout without speaker codes gets a count of 0, so the loops below never touch the
        // null pointer.
        count = codes ? chl::channelCount(chl::Layout(index)) : 0;
    }
    bool anyCarries(int32_t bits) const {
        for (int32_t c = 0; c < count; ++c)
            if ((codes[c] & bits) != 0) return true;
        return false;
    }
    bool anyInSet(int32_t set) const {
        for (int32_t c = 0; c < count; ++c)
            if (chl::isSpeakerInSet(codes[c], set)) return true;
        return false;
    }

    int32_t index;
    const int32_t* codes = nullptr;
    int32_t count = 0;
};

// Reads a string in place: clipboard texts can be large, and a header check
// must not copy all of it first.
class StringView : public std::streambuf {
public:
    explicit StringView(const std::string& text) {
        // setg wants a mutable pointer, but no put area is set up, so the text is not written to.
        // The string must outlive the view, which keeps pointers into it.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }

protected:
    // Needed so that a reader can ask for its position and go back; the default streambuf reports
    // failure for both. A target outside the text returns -1 and leaves the read position where it
    // was.
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        char* target = dir == std::ios_base::beg   ? eback() + offset
                       : dir == std::ios_base::cur ? gptr() + offset
                                                   : egptr() + offset;
        if (target < eback() || target > egptr()) return pos_type(off_type(-1));
        setg(eback(), target, egptr());
        return pos_type(target - eback());
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// One host edit: the plug-in's change group around a multi-band action.
class ChangeGroup {
public:
    // Opening in the constructor and closing in the destructor keeps the pair balanced on early
    // returns too. A null plug-in makes the group do nothing.
    explicit ChangeGroup(GenericPlugin* p) : plugin(p) {
        if (plugin) plugin->beginChange();
    }
    ~ChangeGroup() {
        if (plugin) plugin->endChange();
    }
    // A copy would call endChange a second time for one beginChange.
    ChangeGroup(const ChangeGroup&) = delete;
    ChangeGroup& operator=(const ChangeGroup&) = delete;

private:
    GenericPlugin* plugin;
};

} // namespace

// ---- the menu

gui::PopupMenu* EQController::bandMenu() {
    // Built once and kept. The result is null without a user interface or platform delegate, so
    // callers have to test it.
    if (contextMenu) return contextMenu;
    gui::UserInterface::PlatformDelegate* delegate = context->ui ? context->ui->platformDelegate : nullptr;
    contextMenu = delegate ? delegate->createPopupMenu() : nullptr;
    if (!contextMenu) return nullptr;
    contextMenu->opening.setHandler(new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::beforeMenuShown));
    bandMenuItems.clear();
    for (const char* text : kMenuTexts) {
        auto* item = new gui::MenuItem(text);
        // The items share one handler, which finds out from the sender which of them was chosen.
        item->selected.setHandler(new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::onMenuItem));
        contextMenu->insertItem(contextMenu->count(), item);
        bandMenuItems.push_back(item);
    }
    return contextMenu;
}

void EQController::showContextMenu(gui::Point p) {
    // With no pressed band the menu opens only if the first band has at least one parameter bound;
    // otherwise its entries would have nothing to act on.
    bool bound = false;
    if (!bands.empty())
        for (AbstractPluginParameter* parameter : bands.front()->parameters) bound = bound || parameter != nullptr;
    if (pressedBand < 0 && !bound) return;
    gui::PopupMenu* menu = bandMenu();
    if (!menu) return;
    const gui::Point r = toRoot(p);
    // Set just around show, so that beforeMenuShown can tell this path from the read-out's menu
    // button and take pressedBand instead of valueDisplayBand.
    menuOpen = true;
    menu->show(gui::Rect(r.x, r.y, r.x + 1.0f, r.y + 1.0f));
    menuOpen = false;
}

void EQController::beforeMenuShown(void*) {
    // A right press names its band (or none); the read-out's menu button its own.
    int32_t b = menuOpen ? pressedBand : valueDisplayBand;
    // An index out of range or an unused band counts as no band, which turns the menu into its
    // "All" form.
    if (b < 0 || b >= int32_t(bands.size()) || !isUsed(bands[std::size_t(b)])) b = -1;
    {
        UpdateLock lock(this);
        currentBand.assign(b);
        // Added to the selection without deselecting the others, so a menu action can still reach
        // several bands.
        if (b >= 0) bands[std::size_t(b)]->selected.assign(true);
        selectionChangedDeferred.pending = true;
        requestUpdate();
    }
    // Comes after the new current band is in place, because texts and visibility are derived from
    // it.
    updateContextMenu();
}

void EQController::updateContextMenu() {
    if (!bandMenu() || bands.empty()) return;
    auto item = [this](int32_t i) { return bandMenuItems[std::size_t(i)]; };
    const bool none = currentBand.value < 0 || currentBand.value >= int32_t(bands.size());
    // One band speaks for the selection: its state decides between wordings such as "Disable" and
    // "Enable", and onMenuItem reads the same band to choose the matching action.
    Curve* r = bands[std::size_t(referenceBand())];
    const int32_t channels = channelCountOfLayout();
    const LayoutSpeakers speakers(plugin);
    bool anyDisabled = false;
    for (Curve* band : bands) anyDisabled = anyDisabled || band->enableState() == Curve::Disabled;
    // With no current band the actions reach every used band, and the texts say so: "Disable All",
    // "Delete All".
    const std::string suffix = none ? kAllSuffix : "";

    item(SelectAllItem)->visible.assign(none);
    item(SelectDisabledItem)->visible.assign(none && anyDisabled);

    item(EnableItem)->text.assign(std::string(r->enableState() == Curve::Enabled ? "Disable" : "Enable") + suffix);
    item(EnableItem)->enabled.assign(r->parameters[Curve::EnabledSlot] != nullptr);
    item(EnableItem)->visible.assign(isUsed(r));

    bool withGain = false;
    // Looks at the bands an action would reach: the used ones if there is no current band,
    // otherwise those that are also selected.
    for (Curve* band : bands)
        withGain = withGain || (isUsed(band) && (none || band->selected.value) && band->hasGain() &&
                                band->parameters[Curve::GainSlot]);
    item(InvertGainItem)->visible.assign(withGain && r->parameters[Curve::SpeakersSlot]);
    item(DynamicsEnabledItem)->visible.assign(false);
    const bool dynamicShown = withGain && r->parameters[Curve::DynamicRangeSlot];
    item(MakeDynamicItem)->visible.assign(dynamicShown);
    item(MakeSpectralItem)->visible.assign(dynamicShown && r->parameters[Curve::SpectralSlot] && !none);
    if (dynamicShown) {
        // A reference band that already has dynamics turns the entry into its opposite and adds
        // the switch to enable or disable them.
        if (isDynamicBand(r) || isSpectralBand(r)) {
            item(MakeDynamicItem)->text.assign("Clear Dynamics");
            item(DynamicsEnabledItem)->visible.assign(true);
            item(DynamicsEnabledItem)
                ->text.assign(r->position(Curve::DynamicsEnabledSlot) == 1 ? "Disable Dynamics" : "Enable Dynamics");
        } else {
            item(MakeDynamicItem)->text.assign("Make Dynamic");
            // Without a current band dynamics can be cleared but not added, so the entry
            // disappears here.
            item(MakeDynamicItem)->visible.assign(!none);
        }
        item(MakeSpectralItem)->text.assign(isSpectralBand(r) ? "Clear Spectral" : "Make Spectral");
    }

    // Must run before the placement and speaker visibility is set below, since building a submenu
    // sets the visibility of its item too.
    buildAttributeSubmenu(ShapeItem, Curve::ShapeSlot);
    buildAttributeSubmenu(SlopeItem, Curve::SlopeSlot);
    buildAttributeSubmenu(PlacementItem, Curve::PlacementSlot);
    buildAttributeSubmenu(SpeakersItem, Curve::SpeakersSlot);

    item(ResetPlacementItem)->visible.assign(false);
    const bool placementBound = r->parameters[Curve::PlacementSlot] && !none;
    const bool speakersBound = r->parameters[Curve::SpeakersSlot] && !none;
    // Placement needs at least two channels, a choice of speakers at least three.
    item(PlacementItem)->visible.assign(placementBound && channels > 1);
    item(SpeakersItem)->visible.assign(speakersBound && channels > 2);
    if (r->speakerSetValid()) {
        gui::MenuItem* placements = item(PlacementItem);
        const AbstractPluginParameter* p = r->parameters[Curve::PlacementSlot];
        // Entries 0 and 1 can be renamed only if the parameter's range begins at Left; otherwise
        // they stand for other placements.
        const bool startsWithLeft =
            p && std::lround(r->valueToIndex(Curve::PlacementSlot, p->minimum())) == StereoPlacement::kLeft;
        if (placements->visible.value && startsWithLeft && channels > 1 && placements->count() >= 2) {
            placements->item(0)->text.assign(midSideLabels.value != 0 ? "Mid" : "Left");
            placements->item(1)->text.assign(midSideLabels.value != 0 ? "Side" : "Right");
        }
        if (placementBound && speakersBound) {
            const int32_t v =
                int32_t(std::lround(r->valueToIndex(Curve::SpeakersSlot, r->copies[Curve::SpeakersSlot])));
            // Decides whether a reset is offered. Layouts 0 and 1 offer it for each set except
            // AllExceptLfe, which is the set the reset itself assigns. In other layouts it appears
            // for AllSpeakers if no speaker is an LFE, and for FrontAndCentre if none is a centre
            // or median one.
            const bool plainLayout = speakers.index == 0 || speakers.index == 1;
            bool reset = plainLayout;
            if (v == chl::AllSpeakers) reset = !speakers.anyCarries(kLfeBit) || plainLayout;
            if (v == chl::AllExceptLfe) reset = false;
            if (v == chl::FrontAndCentre) reset = !speakers.anyCarries(kCentreOrMedianBits) || plainLayout;
            item(ResetPlacementItem)->visible.assign(reset);
        }
    } else if (placementBound && speakersBound) {
        // With an invalid speaker set the reset replaces both submenus, leaving one way back to a
        // valid state.
        item(ResetPlacementItem)->visible.assign(true);
        item(PlacementItem)->visible.assign(false);
        item(SpeakersItem)->visible.assign(false);
    }

    item(GainQItem)->checked.assign(gainQInteraction.value);
    // Toggling the setting notifies settingsChanged, so the entry is shown only when something
    // listens.
    item(GainQItem)->visible.assign(settingsChanged.hasHandler() && !none);

    const std::size_t ri = std::size_t(r->bandIndex);
    // Cut, copy and paste go through the band's preset collection, which may be null or lie past
    // the end of the list.
    const bool collection = ri < bandPresetCollections.size() && bandPresetCollections[ri];
    for (int32_t i : {CutItem, CopyItem, PasteItem}) item(i)->visible.assign(collection);
    if (collection) {
        const bool anyUsed = usedBandCount() > 0;
        item(CutItem)->enabled.assign(anyUsed);
        item(CopyItem)->enabled.assign(anyUsed);
        // Reads the clipboard at each update, so the entry follows what was copied in the
        // meantime.
        item(PasteItem)->enabled.assign(clipboardHoldsBand());
    }

    item(SplitItem)->visible.assign(splitParameterBlock && channels >= 2 && !none);

    const AbstractPluginParameter* enabled = r->parameters[Curve::EnabledSlot];
    item(DeleteItem)
        ->visible.assign(r->parameters[Curve::UsedSlot] || (enabled && std::lround(enabled->maximum()) == 2));
    item(DeleteItem)->text.assign("Delete" + suffix);
    item(DeleteDisabledItem)->visible.assign(none && anyDisabled);

    // The separators come last, because each depends on the final visibility of the items around
    // it.
    auto shown = [&](int32_t i) { return item(i)->visible.value; };
    item(FirstSeparator)->visible.assign(shown(SelectAllItem) && shown(EnableItem));
    item(SecondSeparator)->visible.assign(shown(InvertGainItem) && (shown(ShapeItem) || shown(SlopeItem)));
    item(ThirdSeparator)->visible.assign(shown(CutItem));
    item(FourthSeparator)->visible.assign(shown(SplitItem) || shown(DeleteItem));
}

void EQController::buildAttributeSubmenu(int32_t itemIndex, int32_t slot) {
    if (itemIndex < 0 || itemIndex >= int32_t(bandMenuItems.size())) return;
    gui::MenuItem* menuItem = bandMenuItems[std::size_t(itemIndex)];
    const int32_t c = currentBand.value;
    // A submenu shows the current band's values with a check mark, so without a current band there
    // is nothing to build.
    if (c < 0 || c >= int32_t(bands.size())) {
        menuItem->visible.assign(false);
        return;
    }
    Curve* current = bands[std::size_t(c)];
    const AbstractPluginParameter* p = current->parameters[std::size_t(slot)];
    menuItem->visible.assign(p != nullptr);
    if (!p) return;
    // Entries from the previous opening are removed first; otherwise the list would grow each
    // time.
    menuItem->clear();

    const LayoutSpeakers speakers(plugin);
    const bool hasLfe = speakers.anyCarries(kLfeBit);

    const int32_t lo = int32_t(std::lround(p->minimum()));
    const int32_t hi = int32_t(std::lround(p->maximum()));
    for (int32_t i = lo; i <= hi; ++i) {
        const bool enumerated = slot >= Curve::ShapeSlot && slot <= Curve::SpeakersSlot;
        // The loop runs over parameter values, while e is the shape, slope, placement or speaker
        // code. The two can differ, so the comparisons with codes below use e, and p->text and the
        // check mark use i.
        const int32_t e = enumerated ? int32_t(std::lround(current->valueToIndex(slot, float(i)))) : i;
        std::string text = p->text(float(i));
        bool add = true;
        if (slot == Curve::ShapeSlot || slot == Curve::SlopeSlot) {
            // A shape or slope is listed only if every selected used band accepts it, as the
            // choice is applied to them together.
            for (Curve* band : bands)
                if (band->selected.value && isUsed(band))
                    add = add && (slot == Curve::ShapeSlot ? band->hasShape(e) : band->slopeAllowed(float(e)));
        } else if (slot == Curve::SpeakersSlot) {
            // Without an LFE speaker the two sets mean the same speakers, so one entry is kept:
            // AllExceptLfe, under the name "All Speakers".
            if (e == chl::AllExceptLfe && !hasLfe) {
                text = "All Speakers";
            } else if (e == chl::AllSpeakers && !hasLfe) {
                add = false;
            } else {
                add = speakers.anyInSet(e);
            }
        }
        if (!add) continue;
        auto* entry = new gui::MenuItem(text);
        // Stores the code and not the parameter value, because setOnActionBands converts it back
        // for each band.
        entry->value.assign(e);
        entry->checked.assign(i == current->position(slot));
        entry->selected.setHandler(new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::onMenuItem));
        menuItem->insertItem(menuItem->count(), entry);
    }
    // A single entry offers no choice, so the submenu is hidden.
    menuItem->visible.assign(menuItem->count() > 1);
}

void EQController::onMenuItem(void* sender) {
    auto* chosen = static_cast<gui::MenuItem*>(sender);
    int32_t index = -1;
    int32_t parent = -1;
    // A top-level item matches by itself and sets index. A submenu entry matches through its
    // parent menu and sets parent, which is then handled first.
    for (int32_t i = 0; i < int32_t(bandMenuItems.size()); ++i) {
        if (bandMenuItems[std::size_t(i)] == chosen) index = i;
        if (bandMenuItems[std::size_t(i)] == chosen->parentMenu) parent = i;
    }
    if (index < 0 && parent < 0) return;
    if (bands.empty()) return;

    // One undo step per action, however many edits it makes.
    UpdateLock lock(this);
    Curve* r = bands[std::size_t(referenceBand())];
    // Mode 1 also counts the used bands when there is no current one.
    const bool onBands = actionBandCount(1) > 0;

    if (parent >= 0) {
        if (!onBands) return;
        ChangeGroup group(plugin);
        const int32_t v = chosen->value.value;
        switch (parent) {
            case ShapeItem:
                setOnActionBands(Curve::ShapeSlot, float(v));
                break;
            case SlopeItem:
                setOnActionBands(Curve::SlopeSlot, float(v));
                break;
            case PlacementItem:
                setOnActionBands(Curve::PlacementSlot, float(v));
                // Bands limited to a single speaker group cannot keep a side placement, so they
                // move to AllExceptLfe. The Speakers case does the reverse and returns such bands
                // to Stereo.
                if (v != StereoPlacement::kStereo)
                    for (Curve* band : bands)
                        if (band->selected.value && isUsed(band) &&
                            isSingleSpeakerSet(int32_t(std::lround(
                                band->valueToIndex(Curve::SpeakersSlot, band->copies[Curve::SpeakersSlot])))))
                            band->setParameter(Curve::SpeakersSlot,
                                               band->indexToValue(Curve::SpeakersSlot, float(chl::AllExceptLfe)),
                                               Curve::FullGesture);
                break;
            case SpeakersItem:
                setOnActionBands(Curve::SpeakersSlot, float(v));
                if (isSingleSpeakerSet(v)) setOnActionBands(Curve::PlacementSlot, float(StereoPlacement::kStereo));
                break;
            default:
                return;
        }
        editFinished();
        return;
    }

    switch (index) {
        case SelectAllItem:
        case SelectDisabledItem:
            // Assigns each band, so bands that do not qualify are deselected. Nothing but the
            // selection changes, hence no change group and no editFinished.
            for (Curve* band : bands)
                band->selected.assign(index == SelectAllItem ? isUsed(band) : band->enableState() == Curve::Disabled);
            break;
        case EnableItem:
            if (!onBands) return;
            {
                ChangeGroup group(plugin);
                // The reference band decides and the others get the same value: if it is enabled,
                // bands that were already disabled stay disabled instead of being flipped.
                setOnActionBands(Curve::EnabledSlot, r->enableState() == Curve::Enabled ? 0.0f : 1.0f);
            }
            editFinished();
            break;
        case InvertGainItem:
            invertSelectedGains();
            break;
        case DynamicsEnabledItem:
            toggleOnActionBands(Curve::DynamicsEnabledSlot);
            break;
        case MakeDynamicItem: {
            // Spans both steps, so that changing the dynamics and the spectral switch belongs to
            // one group.
            ChangeGroup group(plugin);
            toggleDynamicsOfSelection(1);
            // Tested after the dynamics were toggled, so that a spectral setting still on at that
            // point is switched off too.
            if (isSpectralBand(r)) toggleOnActionBands(Curve::SpectralSlot);
            break;
        }
        case MakeSpectralItem: {
            ChangeGroup group(plugin);
            if (isDynamicBand(r)) {
                toggleOnActionBands(Curve::SpectralSlot);
            } else {
                // Dynamics come first, because toggleOnActionBands skips bands that have neither
                // dynamics nor a spectral setting. The test that follows keeps a band that is
                // already spectral from being switched back.
                toggleDynamicsOfSelection(1);
                if (!isSpectralBand(r)) toggleOnActionBands(Curve::SpectralSlot);
            }
            break;
        }
        case ResetPlacementItem:
            if (!onBands) return;
            {
                ChangeGroup group(plugin);
                setOnActionBands(Curve::SpeakersSlot, float(chl::AllExceptLfe));
                setOnActionBands(Curve::PlacementSlot, float(StereoPlacement::kStereo));
            }
            editFinished();
            break;
        case GainQItem:
            gainQInteraction.assign(!gainQInteraction.value);
            settingsChanged.notify(this);
            break;
        case CutItem:
            if (!onBands) return;
            // Has to precede the deletion, which frees the bands that are written to the
            // clipboard.
            copySelectedBands();
            deleteSelectedBands(1);
            break;
        case CopyItem:
            copySelectedBands();
            break;
        case PasteItem:
            pasteBands();
            break;
        case SplitItem:
            splitSelectedBands();
            break;
        case DeleteItem:
            deleteSelectedBands(1);
            break;
        case DeleteDisabledItem: {
            bool anyDisabled = false;
            for (Curve* band : bands) anyDisabled = anyDisabled || band->enableState() == Curve::Disabled;
            // Leaves before a change group is opened, so that an action without effect creates no
            // edit.
            if (!anyDisabled) return;
            {
                ChangeGroup group(plugin);
                for (Curve* band : bands)
                    if (band->enableState() == Curve::Disabled) band->setEnableState(Curve::Unused);
            }
            editFinished();
            // The anchor may have been one of the removed bands.
            selectionAnchor = -1;
            break;
        }
        default:
            break;
    }
}

// ---- multi-band actions

int32_t EQController::actionBandCount(int32_t mode) {
    // Must select the same bands as isActionBand. In mode 1 without a current band that is every
    // used band; otherwise only selected used bands count, so mode 0 gives 0 when nothing is
    // selected.
    const bool none = currentBand.value < 0 || currentBand.value >= int32_t(bands.size());
    if (mode == 1 && none) return usedBandCount();
    int32_t n = 0;
    for (Curve* band : bands) n += band->selected.value && isUsed(band) ? 1 : 0;
    return n;
}

namespace {

// Mode 1 without a current band acts on every used band; otherwise on the
// selected used bands.
bool isActionBand(EQController* controller, Curve* band, int32_t mode) {
    if (!isUsed(band)) return false;
    const int32_t c = controller->currentBand.value;
    const bool none = c < 0 || c >= int32_t(controller->bands.size());
    return band->selected.value || (mode == 1 && none);
}

PresetParameterCollection* collectionOf(EQController* controller, int32_t band) {
    const auto b = std::size_t(band);
    // A negative index gives null, so pasteBands can pass on the result of freeBandFor without
    // testing it first.
    return band >= 0 && b < controller->bandPresetCollections.size() ? controller->bandPresetCollections[b] : nullptr;
}

// A preset that fails on an unknown name or a bad value still applies the
// rest: the band's copies still hold its values from before, so send those
// back, and the failed band stays as it was (free).
void keepAsBefore(Curve* band) {
    for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot) {
        AbstractPluginParameter* p = band->parameters[std::size_t(slot)];
        const float before = band->copies[std::size_t(slot)];
        if (!p || std::fabs(p->value() - before) <= Curve::kUnchanged) continue;
        // The copy first takes the value that the failed load left in the parameter, so that
        // setParameter starts from there and carries the change back to the old value.
        band->copies[std::size_t(slot)] = p->value();
        band->setParameter(slot, before, Curve::FullGesture);
    }
}

} // namespace

// Expects a code, not a parameter value: indexToValue turns it into the value for each band.
// Callers open the change group and finish the edit.
void EQController::setOnActionBands(int32_t slot, float enumValue) {
    for (Curve* band : bands)
        if (isActionBand(this, band, 1))
            band->setParameter(slot, band->indexToValue(slot, enumValue), Curve::FullGesture);
}

void EQController::toggleOnActionBands(int32_t slot) {
    if (actionBandCount(1) == 0 || bands.empty()) return;
    Curve* r = bands[std::size_t(referenceBand())];
    // The value is taken from the reference band, so without dynamics on it there is nothing to
    // toggle.
    if (!isDynamicBand(r) && !isSpectralBand(r)) return;
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        // One target for the whole selection: with the reference at 1 and another band at 0, both
        // end at 0.
        const float t = std::fabs(r->copies[std::size_t(slot)]) > Curve::kUnchanged ? 0.0f : 1.0f;
        for (Curve* band : bands)
            if (isActionBand(this, band, 1) && (isDynamicBand(band) || isSpectralBand(band)))
                band->setParameter(slot, t, Curve::FullGesture);
    }
    editFinished();
}

void EQController::invertSelectedGains() {
    if (actionBandCount(1) == 0) return;
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        for (Curve* band : bands) {
            if (!isActionBand(this, band, 1) || !band->hasGain()) continue;
            if (AbstractPluginParameter* g = band->parameters[Curve::GainSlot])
                band->setParameter(Curve::GainSlot, -g->value(), Curve::FullGesture);
            else
                continue;
            // The dynamic range changes sign together with the gain, so the movement is mirrored
            // as well: +6 dB with a range of -3 becomes -6 dB with +3.
            if (AbstractPluginParameter* d = band->parameters[Curve::DynamicRangeSlot])
                band->setParameter(Curve::DynamicRangeSlot, -d->value(), Curve::FullGesture);
        }
    }
    editFinished();
}

void EQController::toggleDynamicsOfSelection(int32_t mode) {
    if (actionBandCount(mode) < 1 || bands.empty()) return;
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        Curve* r = bands[std::size_t(referenceBand())];
        // Decided once, before the loop, because the loop changes the reference band too; testing
        // it again midway could switch from clearing to adding.
        const bool clear = isDynamicBand(r) || isSpectralBand(r);
        for (Curve* band : bands) {
            if (!isActionBand(this, band, mode) || !band->hasGain()) continue;
            if (clear) {
                band->clearDynamics();
            } else if (band->copies[Curve::DynamicRangeSlot] == 0.0f) {
                const float gain = band->copies[Curve::GainSlot];
                // A third of the gain, but at least an eighth of the display range. With a range
                // of 12, a gain of +6 gives +2, a gain of -3 gives -1.5, and a gain of 0 also
                // gives -1.5, as zero counts as not positive.
                const float amount = std::max(std::fabs(gain) / 3.0f, displayRange.value * 0.125f);
                band->setParameter(Curve::DynamicRangeSlot, gain > 0.0f ? amount : -amount, Curve::FullGesture);
                // A wider range may be needed to show the new dynamics handle.
                rangeStack.clear();
                // The adjustment starts from the range now in force, and the stack is emptied
                // again afterwards so that no entry from this step remains.
                rangeAtPress = animatedRange;
                autoAdjustDisplayRange(maxSelectedBandGain(resultCurveForChannel(0), 3));
                rangeStack.clear();
            }
        }
    }
    editFinished();
}

void EQController::deleteSelectedBands(int32_t mode) {
    if (actionBandCount(mode) == 0) return;
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        // Fetched before the loop, as removing bands may change currentBand. The current band is
        // removed in either mode, even if it is not marked as selected.
        const int32_t c = currentBand.value;
        Curve* current = c >= 0 && c < int32_t(bands.size()) ? bands[std::size_t(c)] : nullptr;
        for (Curve* band : bands)
            if (band != current && isActionBand(this, band, mode)) band->setEnableState(Curve::Unused);
        // Last, so that losing the current band cannot widen the set midway.
        if (current) current->setEnableState(Curve::Unused);
    }
    editFinished();
    selectionAnchor = -1;
}

bool EQController::splitSelectedBands() {
    // Each selected band needs a free one for its copy, and the split is refused as a whole if
    // they do not fit: 24 bands with 22 used and 3 selected would need 25.
    const int32_t selectedCount = actionBandCount(0);
    if (!splitParameterBlock || selectedCount == 0 || int32_t(bands.size()) < usedBandCount() + selectedCount)
        return false;
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        for (Curve* band : usedBandsByFrequency()) {
            if (!band->selected.value) continue;
            // A Stereo band becomes Left first, so that the copy can take the partner side. A band
            // that already has a side keeps it, and its copy goes to the opposite one.
            if (band->placement() == StereoPlacement::kStereo) {
                band->setParameter(Curve::PlacementSlot,
                                   band->indexToValue(Curve::PlacementSlot, float(StereoPlacement::kLeft)),
                                   Curve::FullGesture);
                band->invalidate();
            }
            const int32_t free = freeBandFor(-1);
            if (free < 0) break;
            Curve* copy = bands[std::size_t(free)];
            copy->copyFrom(band);
            const int32_t partner = StereoPlacement::partner(band->placement());
            // Overrides the placement that copyFrom has just taken over. A placement without a
            // partner, reported as negative, is kept.
            copy->setParameter(
                Curve::PlacementSlot,
                copy->indexToValue(Curve::PlacementSlot, float(partner >= 0 ? partner : band->placement())),
                Curve::FullGesture);
            copy->invalidate();
        }
    }
    editFinished();
    return true;
}

bool EQController::isDynamicBand(Curve* band) { return band->dynamicsShown; }

bool EQController::isSpectralBand(Curve* band) {
    // Reads the band's copy with a small tolerance, so that rounding noise around 0 does not count
    // as on.
    return std::fabs(band->copies[Curve::SpectralSlot]) > Curve::kUnchanged;
}

// ---- copy and paste

void EQController::copySelectedBands() {
    std::ostringstream text;
    // The bands are written one after another into a single text, which pasteBands reads back in
    // the same sequence.
    for (Curve* band : bands)
        if (isActionBand(this, band, 1))
            if (PresetParameterCollection* c = collectionOf(this, band->bandIndex)) c->writeText(text, presetVersion());
    if (context->ui && context->ui->platformDelegate) context->ui->platformDelegate->setClipboardText(text.str());
}

bool EQController::clipboardHoldsBand() {
    // The first band's collection stands in for the others here: only the header is checked, and
    // nothing is loaded into the band.
    PresetParameterCollection* c = collectionOf(this, 0);
    if (!c || !context->ui || !context->ui->platformDelegate) return false;
    const std::string text = context->ui->platformDelegate->clipboardText();
    if (text.empty()) return false;
    // The text is kept in a local variable because the view reads from it without copying.
    StringView view(text);
    std::istream stream(&view);
    CollectionPresetLoader loader(c);
    return loader.checkTextHeader(stream, presetVersion()).code == ErrorReporter::NoError;
}

void EQController::pasteBands() {
    if (!context->ui || !context->ui->platformDelegate) return;
    const std::string text = context->ui->platformDelegate->clipboardText();
    UpdateLock lock(this);
    {
        ChangeGroup group(plugin);
        // Pasting replaces the selection, and the freed bands can take the new ones. Mode 0
        // matters here: with mode 1 and no current band, every used band would be deleted.
        deleteSelectedBands(0);
        StringView view(text);
        std::istream stream(&view);
        std::vector<Curve*> pasted;
        // Each pass loads one band. The loop ends with the text, with the first failure, or when
        // no free band or collection is left; bands pasted before that stay.
        while (stream.good()) {
            const int32_t b = freeBandFor(-1);
            PresetParameterCollection* c = collectionOf(this, b);
            if (!c) break;
            const ErrorResult result = c->loadStream(stream, presetVersion());
            Curve* band = bands[std::size_t(b)];
            if (result.code != ErrorReporter::NoError) {
                // Only the failed band is put back; the error is then reported and the rest of the
                // text is not read.
                keepAsBefore(band);
                context->showErrorMessage(kPasteFailedMessage, result);
                break;
            }
            // Through the curve, so that the host and the display learn every value.
            for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
                if (AbstractPluginParameter* p = band->parameters[std::size_t(slot)])
                    band->setParameter(slot, p->value(), Curve::FullGesture);
            // The pasted bands become the selection, so that the next action or drag applies to
            // them.
            band->selected.assign(true);
            pasted.push_back(band);
        }
        // Still inside the change group, so that the shift belongs to the same edit as the paste.
        if (!pasted.empty()) moveApartPastedBands(pasted);
    }
    editFinished();
}

void EQController::moveApartPastedBands(const std::vector<Curve*>& pasted) {
    if (pasted.empty()) return;
    // The bands that were there before the paste; pasted ones are not compared with each other.
    std::vector<Curve*> others;
    for (Curve* band : usedBandsByFrequency())
        if (std::find(pasted.begin(), pasted.end(), band) == pasted.end()) others.push_back(band);
    static constexpr int32_t kCompared[] = {Curve::FrequencySlot, Curve::GainSlot, Curve::QSlot, Curve::ShapeSlot,
                                            Curve::SlopeSlot};
    // The first pasted band alone decides whether the group counts as a duplicate. Placement and
    // speakers are not compared, so a band that differs only in those still counts as one.
    Curve* first = pasted.front();
    bool duplicate = false;
    for (Curve* band : others) {
        bool same = true;
        for (int32_t slot : kCompared)
            same = same &&
                   std::fabs(band->copies[std::size_t(slot)] - first->copies[std::size_t(slot)]) <= kDuplicateTolerance;
        duplicate = duplicate || same;
    }
    if (!duplicate) return;

    // Both limits are log2 of Hz, so the span is in octaves: 1000 pixels over 10 octaves give 100
    // pixels per octave.
    const float span = maxFrequency.value - minFrequency.value;
    const float pixelsPerOctave = span > 0.0f ? plotWidth() / span : 0.0f;
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(pixelsPerOctave > 0.0f) || !std::isfinite(pixelsPerOctave)) return;
    // The collision test works on handle positions, so they are brought up to date first.
    for (Curve* band : others) band->updateHandlePosition();
    for (Curve* band : pasted) band->updateHandlePosition();
    auto collides = [&](float shift) {
        for (Curve* band : pasted) {
            // The shift is only projected here; the bands do not move until a fitting one is
            // found. At 100 pixels per octave one step is 25 pixels and clears a handle at the
            // same spot, while at 50 it takes two steps, since 12.5 is still within 16.
            const float x = band->handle.x + shift * pixelsPerOctave;
            for (Curve* other : others)
                if (std::fabs(x - other->handle.x) <= kHandleClearance &&
                    std::fabs(band->handle.y - other->handle.y) <= kHandleClearance)
                    return true;
        }
        return false;
    };
    // The pasted bands share one shift so that their spacing is kept. If one of them would leave
    // its parameter's range, the shift is unusable for the group.
    auto inRange = [&](float shift) {
        for (Curve* band : pasted) {
            const float f = band->copies[Curve::FrequencySlot] + shift;
            if (const AbstractPluginParameter* p = band->parameters[Curve::FrequencySlot])
                if (f < p->minimum() || f > p->maximum()) return false;
        }
        return true;
    };
    // Upwards is tried first, then downwards. If neither direction finds room, the bands stay
    // where they were pasted.
    for (float step : {kPasteStepOctaves, -kPasteStepOctaves}) {
        float shift = step;
        // The whole axis is a few dozen steps; an unbound Frequency has no range to leave.
        int32_t steps = 0;
        while (inRange(shift) && collides(shift) && ++steps < kMaxPasteSteps) shift += step;
        // The search loop also stops at the edge of the range or at the step limit, and neither of
        // these is a usable place.
        if (!inRange(shift) || steps == kMaxPasteSteps) continue;
        for (Curve* band : pasted)
            band->setParameter(Curve::FrequencySlot, band->copies[Curve::FrequencySlot] + shift, Curve::FullGesture);
        return;
    }
}
