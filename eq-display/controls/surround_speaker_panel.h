// The band panel's selector of the speaker set and the stereo placement that
// the selected bands apply to, for surround channel layouts: one row per
// speaker group of the plug-in's current layout with its speaker icons
// turned to the speakers' directions, an "All" button and the placement
// button. It writes no parameter itself: it keeps the two choices as
// properties and tells its listener about every change, in three phases
// (press, each change, release); a release after a change records one undo
// step.
//
// Ownership: the control tree owns the panel. The interface's control-change
// manager owns only a small forwarding delegate that holds a linked pointer
// to the panel, cleared when the panel goes, so closing the editor deletes
// the panel once and a layout change after the panel went reaches nothing.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/geometry.h"
#include "gui/widgets/button.h"
#include "gui/widgets/image_select_button.h"

class GenericPluginInterface;

class SurroundSpeakerPanel : public gui::Control {
public:
    class Listener {
    public:
        // Phase 0 a press began, 1 `property` (the speaker set or the
        // placement) changed, 2 the press ended. `property` is null for 0 and 2.
        virtual void speakerSelectionChanged(int32_t phase, AbstractProperty* property) = 0;

    protected:
        ~Listener() = default;
    };

    // A button that reports to the panel: the speaker icons, and in the same
    // form the row labels (placement Stereo) and the "All" button (row -1).
    class SpeakerButton : public gui::Button {
    public:
        SpeakerButton(SurroundSpeakerPanel* panel, gui::Button::Style* style, int32_t row, int32_t placement);
        ~SpeakerButton() override;

        void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
        void mouseEntered() override;
        void mouseUp(int32_t button, gui::Point p, int32_t flags) override;

        // StereoPlacement: 0 left, 1 right, 2 centred (single speakers, labels).
        Property<int32_t> placement;
        int32_t row;
        SurroundSpeakerPanel* panel;
    };

    enum ImageIndex : int32_t {
        SpeakerImage = 0,
        LfeImage = 1,
        TopSpeakerImage = 2,
        BackgroundImage = 3,
        PlacementMenuImage = 4,
        PlacementItemsImage = 5,
        PlacementItemsActiveImage = 6,
        AmbiguousItemImage = 7,
        AmbiguousItemActiveImage = 8,
        kImageCount = 9
    };
    static const char* const kImageNames[kImageCount];
    static constexpr int32_t kStyleCount = 11;
    static constexpr int32_t kPlacementCount = 5;
    static const gui::Color kPlacementColours[kPlacementCount];
    static constexpr gui::Color kInactiveLabelColour = gui::Color::fromWord(0xFFAAAAAA);
    static constexpr int32_t kInactiveLabelAlpha = 80;
    static constexpr int32_t kSpeakerOnAlpha = 220;
    static constexpr int32_t kSpeakerOffAlpha = 80;

    explicit SurroundSpeakerPanel(GenericPluginInterface* interface);
    ~SurroundSpeakerPanel() override;

    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // What the forwarding delegate passes on. The rows are rebuilt when the
    // layout differs from the one they were built for.
    void channelLayoutChanged(int32_t layout);
    // Loads the nine images by name and takes their sizes.
    void loadImages();
    void layoutPlacementButton();
    // Row -1 is the "All" button; `placement` is the pressed button's.
    void select(int32_t row, int32_t placement);

    int32_t rowCount() const { return int32_t(rows.size()); }
    // The speaker set of a row (-1 outside).
    int32_t rowSet(int32_t row) const;
    SpeakerButton* rowLabel(int32_t row) const;
    // The row's speaker buttons, left to right.
    std::vector<SpeakerButton*> speakersOf(int32_t row) const;
    SpeakerButton* allButton() const { return all; }
    gui::ImageSelectButton* placementButton() const { return placementSelector; }
    int32_t hoveredRow() const { return hover; }
    gui::Bitmap* image(int32_t index) const { return images[std::size_t(index)].get(); }
    gui::Button::Style* speakerStyle(int32_t index) const { return styles[std::size_t(index)].get(); }
    int32_t builtLayout() const { return layout; }

    Property<gui::Rect> margins;
    Property<gui::Color> lineColour;
    Property<gui::Point> grid;
    Property<int32_t> rowHeight;
    Property<gui::Color> hoverColour;
    Property<int32_t> speakerSet;
    Property<int32_t> stereoPlacement;
    Property<float> placementInset;

    Listener* listener = nullptr; // not owned

private:
    struct Row {
        int32_t set;
        SpeakerButton* label;
        std::vector<SpeakerButton*> speakers;
    };
    // The images a speaker style is made of, rebuilt with the scale and the placement.
    struct StyleImages {
        std::unique_ptr<gui::Bitmap> rotated;
        std::unique_ptr<gui::Bitmap> hover;
        std::unique_ptr<gui::Bitmap> pressed;
        std::unique_ptr<gui::Bitmap> off;
        std::unique_ptr<gui::Bitmap> on;
    };

    void rebuild(int32_t newLayout);
    void deleteRows();
    void applySize();
    void layoutControls();
    void updateRowStates();
    void buildSpeakerStyles();
    void setHover(int32_t row);
    bool layoutHasLfe() const;
    // Stores and reports a differing value.
    void setSet(int32_t set);
    void setPlacement(int32_t placement);
    void report(int32_t phase, AbstractProperty* property);
    // The end of a press on the panel or one of its buttons.
    void pressEnded();
    void placementChosen(void* sender);
    void placementEditBegan(void* sender);
    void placementEditEnded(void* sender);
    void placementEntered(void* sender);

    // What the buttons tell the panel.
    friend class SpeakerButton;
    void buttonPressed();
    void buttonEntered(int32_t row);
    void buttonReleased(int32_t row, int32_t placement, bool inside);

    GenericPluginInterface* owner;
    std::vector<std::unique_ptr<gui::Bitmap>> images;
    std::vector<std::unique_ptr<gui::Button::Style>> styles;
    std::vector<StyleImages> styleImages;
    std::vector<Row> rows;
    SpeakerButton* all = nullptr;
    gui::ImageSelectButton* placementSelector = nullptr;
    int32_t layout = -2; // none built yet
    int32_t hover = -1;
    bool changed = false;
    bool pressed = false;
    // A press on a button whose release is still due.
    bool buttonPressOpen = false;
};
