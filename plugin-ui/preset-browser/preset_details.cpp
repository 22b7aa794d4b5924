/*
 * Lays out one preset's data as a vertical column and carries edits back into the shown record.
 * Assigning the preset property leads through propertyChanged to showPreset, which fills the
 * labels and the tag chips. In the other direction the events of the labels and the tag editor end
 * in fieldCommitted, fieldEnded or tagsChanged, which set changedField before they notify, so that
 * a handler can read which field it was. Tab passes between the fields by way of labelTab and
 * tagsLeft. The header takes its height from the wrapped name, and the room for the description
 * depends on what stands above it.
 */
#include "plugin-ui/preset-browser/preset_details.h"

#include "framework/preset_cache.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/user_interface.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/preset-browser/browser_colours.h"
#include "plugin-ui/preset-browser/tag_editor.h"

namespace {

constexpr gui::Color kSeparatorColour{255, 255, 255, 32};
// About 68 percent of full opacity (173 of 255); makeField applies it to the editable fields, not
// to the name.
constexpr int32_t kLabelOpacity = 173;

// A text label of the pane in the browser's text colour.
gui::Label* makeLabel(gui::UserInterface* ui, gui::Animator* a, float size, gui::Text::LineStyle style) {
    auto* l = new gui::Label(ui, a);
    l->setTextColour(presetbrowser::kTextColour);
    if (gui::Text* t = l->text(0)) {
        t->size.assign(size);
        t->lineStyle.assign(style);
    }
    return l;
}

// An editable field: author or description.
void makeField(gui::Label* l, float topMargin, const char* placeholder) {
    l->growWhileEditing = true;
    l->editable = true;
    l->topMargin.assign(topMargin);
    l->opacity.assign(kLabelOpacity);
    l->hitThreshold.assign(5);
    l->setPlaceholder(0, placeholder);
}

// Yields an empty string when there is no editor or no text in it, so a caller cannot tell that
// from a field the user has emptied.
std::string editorText(gui::Label* label) {
    gui::TextEditor* e = label->textEditor();
    return e && e->text ? e->text->text.value : std::string();
}

} // namespace

PresetDetails::PresetDetails(GenericPluginInterfaceBase* owner, PresetCache* presetCache)
    : Control(owner->ui),
      panelWidth(this, 156.0f),
      editingEnabled(this, false),
      margin(this, 8.0f),
      preset(this, nullptr),
      cache(presetCache) {
    gui::UserInterface* ui = owner->ui;
    gui::Animator* a = owner->animator;
    const float m = margin.value;
    const float inner = width.get() - 2.0f * m;
    // With the defaults this is 156 - 2 * 8 = 140. It follows panelWidth while inner follows the
    // control's actual width, so the two agree only while those widths are equal.
    const float wrap = panelWidth.value - 2.0f * m;

    columnBar = new gui::ControlBar(ui);
    // The lock lives to the end of the constructor, so the bar is not laid out again for each
    // child added below.
    UpdateLock barLock(columnBar);
    columnBar->orientation.assign(gui::Orientation::Vertical);
    columnBar->alignment.assign(gui::AlignLeft);
    columnBar->layout.assign(gui::Layout::Top);
    columnBar->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    columnBar->setBounds(m, 0, inner, height.get());
    columnBar->parent.set(this);

    header = new gui::Control(ui);
    // The height stays 0 until layoutHeader takes it from the name label.
    header->setBounds(0, 0, inner, 0);
    header->anchors.assign(AnchorLeft | AnchorTop | AnchorRight);
    header->parent.set(columnBar);

    nameLabel = makeLabel(ui, a, kNameFontSize, gui::Text::Wrap);
    nameLabel->text(0)->bold.assign(true);
    nameLabel->text(0)->maxWidth.assign(wrap);
    nameLabel->parent.set(header);

    favoriteButton = new gui::Button(ui, a);
    // The button is 22.5 wide but starts 15.5 before the header's right edge, so it reaches 7 into
    // the pane's margin of 8. The right anchor keeps that overhang when the header changes its
    // width.
    favoriteButton->setBounds(inner - 15.5f, 0, kFavoriteButtonSide, kFavoriteButtonSide);
    favoriteButton->anchors.assign(AnchorTop | AnchorRight);
    favoriteButton->overlayAlpha.assign(160);
    favoriteButton->onOverlayAlpha.assign(255);
    favoriteButton->parent.set(header);
    favoriteButton->clickedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<PresetDetails>(this, &PresetDetails::favoriteClicked));

    authorLabel = makeLabel(ui, a, kFontSize, gui::Text::Ellipsis);
    makeField(authorLabel, 1.125f, "Author...");
    authorLabel->setSize(width.get(), authorLabel->height.get());
    authorLabel->anchors.assign(AnchorLeft | AnchorTop | AnchorRight);
    authorLabel->parent.set(columnBar);

    tagEditor = new TagEditor(ui, a);
    tagEditor->topMargin.assign(6.75f);
    tagEditor->fontSize = kFontSize;
    tagEditor->setSize(wrap, tagEditor->height.get());
    tagEditor->parent.set(columnBar);

    descriptionLabel = makeLabel(ui, a, kFontSize, gui::Text::Wrap);
    makeField(descriptionLabel, 11.25f, "Description...");
    descriptionLabel->anchors.assign(AnchorLeft | AnchorRight);
    descriptionLabel->text(0)->maxWidth.assign(wrap);
    descriptionLabel->parent.set(columnBar);

    using Handler = NotifyEvent::HandlerImplFunc<std::function<void(void*)>>;
    // The tab hook waits for an edit to begin, because hookTab can do nothing while the label has
    // no text editor.
    authorLabel->editBeganEvent.addHandler(new Handler([this](void*) { hookTab(0); }));
    authorLabel->editTextChangedEvent.addHandler(
        new Handler([this](void*) { fieldCommitted(authorLabel, PresetMetadataAuthor); }));
    authorLabel->editEndedEvent.addHandler(
        new Handler([this](void*) { fieldEnded(authorLabel, PresetMetadataAuthor); }));
    descriptionLabel->editBeganEvent.addHandler(new Handler([this](void*) {
        // A longer name or more tags may have moved the description since the last resize, so its
        // height limit is worked out again before typing starts.
        fitDescription();
        hookTab(1);
    }));
    descriptionLabel->editTextChangedEvent.addHandler(
        new Handler([this](void*) { fieldCommitted(descriptionLabel, PresetMetadataDescription); }));
    descriptionLabel->editEndedEvent.addHandler(
        new Handler([this](void*) { fieldEnded(descriptionLabel, PresetMetadataDescription); }));
    tagEditor->tagsChangedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<PresetDetails>(this, &PresetDetails::tagsChanged));
    tagEditor->tabOutEvent.addHandler(new NotifyEvent::HandlerImpl0<PresetDetails>(this, &PresetDetails::tagsLeft));
}

PresetDetails::~PresetDetails() {
    if (!childList().empty()) deleteChildren();
}

// The result points into the shown record and must not be kept beyond it. It is null without a
// preset and for every key but author and description.
std::string* PresetDetails::fieldOf(PresetMetadataKey field) {
    PresetInfo* p = preset.value;
    if (!p) return nullptr;
    if (field == PresetMetadataAuthor) return &p->author;
    if (field == PresetMetadataDescription) return &p->description;
    return nullptr;
}

void PresetDetails::showPreset() {
    PresetInfo* p = preset.value;
    if (!p) return;
    // The name goes in before layoutHeader runs below, which measures the label with the new text.
    nameLabel->text(0)->text.assign(p->name);
    {
        // Holds back the tag editor's layout while the number of chips and their texts change.
        UpdateLock lock(tagEditor);
        tagEditor->setTagCount(int32_t(p->tags.size()));
        for (std::size_t i = 0; i < p->tags.size(); ++i) tagEditor->tag(int32_t(i))->tagText.assign(p->tags[i]);
    }
    layoutHeader();
    // Without a cache there are no favourites to ask for, and the button shows as off.
    favoriteButton->on.assign(cache && cache->isFavorite(*p));
    authorLabel->text(0)->text.assign(p->author);
    descriptionLabel->text(0)->text.assign(p->description);
}

void PresetDetails::fitDescription() {
    // What is left of the bar below the description's top, less one margin: a bar 300 high with
    // the description at 120 and a margin of 8 allows 172.
    descriptionLabel->maximumHeight.assign(columnBar->height.get() - descriptionLabel->top.get() - margin.value);
}

bool PresetDetails::isEditing() {
    if (!preset.value) return false;
    for (gui::Label* l : {nameLabel, authorLabel, descriptionLabel}) {
        // A label may have no editor, which counts as not being edited.
        gui::TextEditor* e = l->textEditor();
        if (e && e->isEditing()) return true;
    }
    return tagEditor->isEditing();
}

void PresetDetails::hookTab(int32_t which) {
    // Each label is hooked once. While its editor is missing the flag stays false, so the next
    // edit tries again.
    if (which < 0 || which > 1 || tabHooked[which]) return;
    gui::TextEditor* e = (which == 0 ? authorLabel : descriptionLabel)->textEditor();
    if (!e) return;
    // The pane's order (author, tags, description) replaces the label's own.
    e->tabEvent.setHandler(new NotifyEvent::HandlerImplFunc(
        [this, which](void* sender) { labelTab(which, static_cast<gui::TextEditor*>(sender)); }));
    tabHooked[which] = true;
}

// Handles just the two steps that lead into the tags. Tab backwards from the author and forwards
// from the description do nothing here.
void PresetDetails::labelTab(int32_t which, gui::TextEditor* textEditor) {
    const gui::TextEditor::TabAction t = textEditor->tabAction.value;
    if (which == 0 && t == gui::TextEditor::TabNext)
        tagEditor->editTag(false);
    else if (which == 1 && t == gui::TextEditor::TabPrevious)
        tagEditor->editTag(true);
}

void PresetDetails::fieldCommitted(gui::Label* label, PresetMetadataKey field) {
    std::string* stored = fieldOf(field);
    // Nothing stored means nothing reported: editedEvent goes out only after the record has
    // changed hands with the editor's text.
    if (!stored) return;
    *stored = editorText(label);
    changedField = field;
    editedEvent.notify(this);
}

void PresetDetails::fieldEnded(gui::Label* label, PresetMetadataKey field) {
    // The record holds what was committed; an escaped edit shows it again
    // rather than the abandoned text.
    const std::string* stored = fieldOf(field);
    label->text(0)->text.assign(stored ? *stored : editorText(label));
    changedField = field;
    // Unlike fieldCommitted this notifies without a preset too, so a listener waiting for the end
    // of an edit hears of it in either case.
    editFinishedEvent.notify(this);
}

void PresetDetails::tagsChanged(void*) {
    if (PresetInfo* p = preset.value) {
        // The tags are rebuilt whole from the chips, in their order and with duplicates kept.
        // Chips reading "Bass", "" and "Warm" leave Bass and Warm.
        p->tags.clear();
        // A chip still empty (just added, in edit) is no tag.
        for (int32_t i = 0; i < tagEditor->tagCount(); ++i) {
            const std::string& text = tagEditor->tag(i)->tagText.value;
            if (!text.empty()) p->tags.push_back(text);
        }
        changedField = PresetMetadataTags;
        editedEvent.notify(this);
    }
    // Set here as well for the case without a preset, where the block above was skipped. A change
    // of tags counts as edited and finished in one go.
    changedField = PresetMetadataTags;
    editFinishedEvent.notify(this);
}

// The way out of the tags: forwards to the description, with any other action back to the author.
void PresetDetails::tagsLeft(void*) {
    if (tagEditor->lastTabAction == gui::TextEditor::TabNext)
        descriptionLabel->beginEdit(0);
    else
        authorLabel->beginEdit(0);
}

void PresetDetails::favoriteClicked(void*) {
    PresetInfo* p = preset.value;
    if (!p || !cache) return;
    // The cache is asked rather than the button, so the toggle starts from what is stored.
    if (cache->isFavorite(*p))
        cache->removeFavorite(*p);
    else
        cache->addFavorite(*p);
}

void PresetDetails::applyPanelWidth() {
    const float m = margin.value;
    tagEditor->setSize(panelWidth.value - 2.0f * m, tagEditor->height.get());
    // The name gets two margins less than the tags to stay clear of the favourite button. With 156
    // and 8 it wraps at 124, and the button begins at 140 - 15.5 = 124.5; a margin below 7.75
    // would let them overlap.
    nameLabel->text(0)->maxWidth.assign(panelWidth.value - 4.0f * m);
    descriptionLabel->maximumWidth.assign(panelWidth.value - 2.0f * m);
}

void PresetDetails::propertyChanged(AbstractProperty* property) {
    Control::propertyChanged(property);
    if (property == &editingEnabled) {
        const bool on = editingEnabled.value;
        tagEditor->editingEnabled.assign(on);
        authorLabel->editable = on;
        descriptionLabel->editable = on;
    } else if (property == &preset) {
        showPreset();
    } else if (property == &panelWidth || property == &margin) {
        applyPanelWidth();
    }
}

void PresetDetails::resized() {
    Control::resized();
    fitDescription();
    // Here the actual width counts, not panelWidth, so the name wraps by whichever of resized and
    // applyPanelWidth ran last.
    const float w = width.get(), m = margin.value;
    authorLabel->maximumWidth.assign(w - 2.0f * m);
    nameLabel->text(0)->maxWidth.assign(w - 4.0f * m);
    // The header follows a name that wraps differently now.
    if (preset.value) layoutHeader();
}

void PresetDetails::layoutHeader() {
    header->setSize(header->width.get(), nameLabel->height.get());
    // Centres the button on the name: a name 30 high puts it 3.75 below the name's top, one 15
    // high puts it 3.75 above.
    favoriteButton->setTop(nameLabel->top.get() + (nameLabel->height.get() - kFavoriteButtonSide) * 0.5f);
}

int32_t PresetDetails::alphaAt(gui::Point p) {
    // Below the description the pane lets clicks through to what lies behind.
    const float bottom = columnBar->top.get() + descriptionLabel->frameRect().bottom;
    // Both values are in the pane's coordinates; the description's frame counts from the bar,
    // hence the bar's top in the sum.
    return p.y > bottom ? 0 : 255;
}

void PresetDetails::paint(gui::Canvas* canvas) {
    // Measured from the description's top, so the line moves along when a longer name or more tags
    // push the description down.
    const float y = columnBar->top.get() + descriptionLabel->top.get() + kSeparatorOffset;
    const float m = margin.value;
    canvas->drawLine(nullptr, gui::Point(m, y), gui::Point(width.get() - m, y), kSeparatorColour, 1.0f);
}
