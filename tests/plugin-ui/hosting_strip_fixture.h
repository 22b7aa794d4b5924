// The header strip's world: an interface base with the maker mix-in, which
// is what a product's instance interface is to the mix-in (not a full
// editor frame), over the kit with the product's images and a fresh bitmap
// list, as a product's own interface starts with.
#pragma once

#include <memory>

#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "interface_fixture.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "resources/image_resources.h"

namespace pluginuitest {

class MakerMixInInterface : public TestPluginInterface, public MarrowickPluginInterfaceBase {
public:
    using TestPluginInterface::TestPluginInterface;
};

// InterfaceKit whose interface is a MakerMixInInterface made at once.
class MakerMixInKit : public InterfaceKit {
public:
    MakerMixInKit() {
        registerImageResources();
        // The kit's own knob image goes, so the shared images start at 0.
        gui::BitmapResourceList* list = window->bitmapList;
        knobStyle->setBitmaps(-1, -1, -1, -1);
        for (gui::Bitmap* b : list->bitmaps) delete b;
        list->bitmaps.clear();
    }
    ~MakerMixInKit() { iface.reset(); }

    MakerMixInInterface& openMixIn() {
        iface = std::make_unique<MakerMixInInterface>(ui.release(), &plugin, animator.release());
        return *iface;
    }
    gui::Bitmap* shared(std::size_t index) const { return window->bitmapList->bitmaps.at(index); }

    std::unique_ptr<MakerMixInInterface> iface;
};

} // namespace pluginuitest
