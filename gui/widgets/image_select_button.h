// A select button whose items are the cells of an image strip (side by side
// or stacked in one bitmap). The face shows the current cell; a left press
// opens a panel over the editor window that shows every cell, highlights the
// one under the pointer and picks the one released on. A vertical strip with
// a wide menu background makes the panel a list of pictures with names.
// Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/animation.h"
#include "gui/widgets/select_button.h"

namespace gui {

class Bitmap;
class Canvas;
class Text;

class ImageSelectButton : public SelectButtonBase {
public:
    // Which images a layer uses.
    enum ItemDrawState : int32_t { DrawNormal = 0, DrawHover = 1 };

    // The panel of cells: a child of the root control, owned by the button.
    class ImageMenu : public Control {
    public:
        static constexpr int32_t kFadeMs = 200;

        explicit ImageMenu(ImageSelectButton* button);
        ~ImageMenu() override;

        void mouseDown(int32_t button, Point p, int32_t flags) override;
        void mouseMoved(Point p, int32_t flags) override;
        void mouseUp(int32_t button, Point p, int32_t flags) override;
        void captureReleased() override;
        void deferredCall(int32_t a, int32_t b) override;
        void paint(Canvas* canvas) override;

        // Places the panel below, above or beside the button in root coordinates.
        void layout();
        // The item under `p` (menu coordinates); -1 for none.
        int32_t cellAt(Point p) const;
        void show();
        void hide();

        bool isShown() const { return fade.state; }
        bool hasCapture();
        int32_t hoverIndex() const { return hover; }

    private:
        friend class ImageSelectButton;
        ImageSelectButton* owner;
        AnimatedBool<int32_t, Property<int32_t>> fade;
        int32_t hover = -1;
    };

    ImageSelectButton(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~ImageSelectButton() override;

    void setItemCount(int32_t count);
    // Loads by resource name into bitmaps the button owns; an empty
    // background name leaves that image out.
    void loadImages(const std::string& strip, const std::string& stripHover, int32_t count,
                    const std::string& background, const std::string& backgroundHover);
    // Takes bitmaps the caller keeps owning; any may be null.
    void setImages(Bitmap* strip, Bitmap* stripHover, int32_t count, Bitmap* background, Bitmap* backgroundHover);
    void loadLabelImage(const std::string& name);
    void setLabelImage(Bitmap* image);
    // Hidden cells take no place in the list and no hit position.
    void setCellVisible(int32_t index, bool visible);

    void addItem(const std::string& name, const std::string& menuText = std::string(),
                 const std::string& submenuTitle = std::string()) override;
    void valuePropertyChanged(AbstractProperty* property) override;
    void paintInState(Canvas* canvas, int32_t state) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void styleChanged(void* sender = nullptr) override;

    // Draws item `index` into `r`: its cell alone, or in list mode (when `r`
    // is wider than two cells) the cell followed by the item's name. A
    // negative index stands for several differing values: the background
    // image, else cell -index - 1.
    void drawCell(Canvas* canvas, int32_t index, const Rect& r, int32_t drawState, int32_t alpha, Alignment alignment);

    ImageMenu* menu() const { return panel; }
    int32_t itemCount() const { return count; }
    int32_t cellWidth() const { return cellW; }
    int32_t cellHeight() const { return cellH; }
    bool isListMode() const { return listMode; }
    float listWidth() const { return widestEntry; }
    bool isMenuPressed() const { return pressedOpen; }
    // The height of one menu row.
    float rowHeight() const;
    int32_t visibleCount() const;

    // Settings read at the next layout, paint or item count.
    Property<Rect> menuMargins;
    Property<Color> separatorColor;
    Property<ItemDrawState> hoverDrawState;
    Property<int32_t> inactiveAlpha;
    Property<ItemDrawState> normalDrawState;
    Property<float> menuCellHeight;
    Property<Point> menuOffset;
    Property<Orientation> orientation;
    Property<int32_t> menuExtraWidth;

protected:
    bool isEntryVisible(int32_t position) const override { return cellVisible[std::size_t(position)]; }
    int32_t entryCount() const override { return count; }

private:
    void releaseImages();
    void updateListMode();
    void updateListWidth();
    void widenList(const std::string& name);
    float listExtra() const;

    Bitmap* strip = nullptr;
    Bitmap* stripHover = nullptr;
    Bitmap* background = nullptr;
    Bitmap* backgroundHover = nullptr;
    bool imagesOwned = false;
    Bitmap* labelImage = nullptr;
    bool labelImageOwned = false;

    int32_t count = 0;
    int32_t cellW = 0;
    int32_t cellH = 0;
    std::vector<bool> cellVisible;
    bool listMode = false;
    float widestEntry = 0.0f;
    bool pressedOpen = false;
    Text* entryText;
    ImageMenu* panel;
};

} // namespace gui
