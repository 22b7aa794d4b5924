// The main editor with its instance list and further instances in the same
// process: Tarn instances whose lists show a small generic interface (so that
// rows hold real proxies) and bare registry instances for other products,
// versions and instances that give no interface. Each instance has a scripted
// track context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "framework/test_instance.h"
#include "gui/widgets/scroll_area.h"
#include "instance-list/tarn_instance_interface.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/hosting_fixture.h"

namespace listtest {

// A Tarn instance whose interface in other instances' lists is the hosting
// kit's small panel (which records what it is asked), or the product's own
// compact interface.
class ListedTarnPlugin : public TarnPlugin {
public:
    explicit ListedTarnPlugin(bool ownInterface = false) : TarnPlugin(editortest::kStereoLayout), own(ownInterface) {}
    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override {
        ++made;
        if (own) return TarnPlugin::createInstanceInterface(host);
        return new pluginuitest::HostingInstanceInterface(this, static_cast<IGenericPluginInstanceInterfaceHost*>(host),
                                                          log);
    }
    std::shared_ptr<pluginuitest::HostingContentLog> log = std::make_shared<pluginuitest::HostingContentLog>();
    int32_t made = 0;
    bool own;
};

struct Track {
    std::string name;
    std::vector<int32_t> path;
    int32_t level = -1;
    uint32_t colour = 0;
    std::string project = "Song";
};

inline void setTrack(GenericPluginTrackContext& c, const Track& t) {
    c.nameText = t.name;
    c.path = t.path;
    c.trackPosition = t.level;
    c.colourValue = t.colour;
    c.projectNameText = t.project;
}

class InstanceListFixture : public editortest::EditorFixture {
public:
    explicit InstanceListFixture(float width = 950.0f, float height = 570.0f)
        : EditorFixture(editortest::kStereoLayout, width, height) {
        // The showing instance offers its own compact interface, as in a host.
        installTarnInstanceInterfaceFactory();
        setTrack(plugin.trackContext_, {"Lead", {0}, 0});
        plugin.setInstanceName("Lead");
    }
    ~InstanceListFixture() {
        editor.reset();
        tarns.clear();
        for (auto& i : others) i->leave();
        others.clear();
    }

    TarnInstanceList& list() { return *e().instanceList; }

    ListedTarnPlugin& addTarn(const std::string& name, const Track& track, bool ownInterface = false) {
        tarns.push_back(std::make_unique<ListedTarnPlugin>(ownInterface));
        ListedTarnPlugin& p = *tarns.back();
        setTrack(p.trackContext_, track);
        p.setInstanceName(name.c_str());
        return p;
    }
    // A registry instance that offers no interface.
    frameworktest::TestInstance& addOther(const std::string& name, const Track& track,
                                          int32_t version = kGenericPluginInterfaceVersion,
                                          const std::string& product = "Tarn 4") {
        others.push_back(std::make_unique<frameworktest::TestInstance>(name, version, product));
        frameworktest::TestInstance& i = *others.back();
        setTrack(i.context, track);
        i.typeId = plugin.pluginTypeId();
        i.join(0);
        return i;
    }
    // n further Tarn instances, one per track, "Track 1" ... in track order,
    // coloured around the hue circle.
    void addTrackRows(int32_t n, bool ownInterfaces = false) {
        static constexpr uint32_t kColours[] = {0xFFD04A3Cu, 0xFFE0A030u, 0xFF58B84Au, 0xFF3A9AD8u,
                                                0xFF8A5CD0u, 0xFFD05CA0u, 0x00000000u, 0xFF40C0B0u};
        for (int32_t k = 0; k < n; ++k) {
            const std::string name = "Track " + std::to_string(k + 1);
            addTarn(name, {name, {k + 1}, 0, kColours[k % 8]}, ownInterfaces);
        }
    }
    void removeOther(frameworktest::TestInstance& gone) {
        for (auto it = others.begin(); it != others.end(); ++it)
            if (it->get() == &gone) {
                gone.leave();
                others.erase(it);
                return;
            }
    }
    void removeTarn(ListedTarnPlugin& p) {
        for (auto it = tarns.begin(); it != tarns.end(); ++it)
            if (it->get() == &p) {
                tarns.erase(it);
                return;
            }
    }

    void open() {
        e().controller->controllerMode.assign(EQSketchController::CompactDisplay);
        // The appearance changes in two stages, then the list fades in.
        settle(100);
    }
    void close() {
        e().controller->controllerMode.assign(EQSketchController::MainEditor);
        settle(100);
    }
    void settle(int32_t frames = 40) {
        for (int32_t i = 0; i < frames; ++i) advance(16);
    }

    // The display names of each filled row, in order.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> r;
        for (TarnInstanceList::Item* item : list().items) {
            if (item->instances.empty()) continue;
            std::vector<std::string> names;
            for (IGenericPluginInstance* i : item->instances) names.emplace_back(i->displayName());
            r.push_back(std::move(names));
        }
        return r;
    }

    std::vector<std::unique_ptr<ListedTarnPlugin>> tarns;
    std::vector<std::unique_ptr<frameworktest::TestInstance>> others;
};

} // namespace listtest
