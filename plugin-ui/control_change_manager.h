// The bridge between value controls and the plug-in object's parameters:
// binds controls to parameters, turns a control's edit phases into begin,
// set and end gestures (one-shot sets wrapped, ends held back while a change
// group is open), carries changes along chains of linked parameters, moves
// controls when parameter values change, and tells channel-layout delegates
// about layout changes.
//
// Values cross to the plug-in object in the parameter's own domain: the
// control's position goes through the control's taper and the parameter's
// valueFromNormalized first.
//
// Interface thread only; no locks. The plug-in object forwards begin, set and
// end to the host on the same thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/control.h"
#include "gui/widgets/value_control.h"

class AbstractPluginParameter;
class GenericPlugin;

class ControlChangeManager : public gui::ValueControlListener {
public:
    enum LinkMode : int32_t {
        NoLink = 0,
        StepsLink = 1,    // moves by the lead control's steps
        RelativeLink = 2, // keeps its ratio to the lead (its offset when the lead starts at 0)
    };
    enum Phase : int32_t { Begin = 0, Set = 1, End = 2 };

    // Told about every change of the plug-in's channel layout; owned by the
    // manager's list.
    class ChannelLayoutDelegate {
    public:
        virtual ~ChannelLayoutDelegate() = default;
        // `layout` is one of the 29 channel-layout indices.
        virtual void layoutChanged(int32_t layout) = 0;
    };

    // What the manager needs of the value read-out that currently shows one
    // of its parameters. Both pick the first entry whose parameter has
    // `index` (-1: the first entry that has a parameter), then update the
    // read-out.
    class ValueReadout {
    public:
        // The entry takes `value`, as just sent to the plug-in object.
        virtual void showSentValue(int32_t index, float value) = 0;
        // The entry takes its parameter's current value unless it holds its own.
        virtual void refreshValue(int32_t index) = 0;

    protected:
        ~ValueReadout() = default;
    };

    struct ParameterLink {
        gui::ValueControl* control = nullptr; // not owned
        int32_t next = -1;                    // the parameter that follows this one
        int32_t previous = -1;                // the one this follows; -1 for a head or an unlinked record
        // A steps follower's running position on the lead control's scale; a
        // relative follower's value, or the lead's own, when captured.
        float anchor = 0.0f;
        bool anchorCaptured = false;
        bool gestureOpen = false; // a begin went out and its end is still due
        int32_t linkMode = NoLink;
    };

    explicit ControlChangeManager(GenericPlugin* plugin);
    ControlChangeManager(const ControlChangeManager&) = delete;
    ControlChangeManager& operator=(const ControlChangeManager&) = delete;

    // ---- gui::ValueControlListener
    int32_t maxLinkedChange(gui::ValueControl* control, int32_t delta) override;
    void groupChangeBegin() override {}
    void edit(gui::ValueControl* control, int32_t phase, int32_t delta) override;
    void groupChangeEnd() override {}

    virtual ~ControlChangeManager();
    // Makes `parameter` follow the parameter bound to `control`, directly
    // behind it.
    virtual void linkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control, int32_t mode);
    virtual void unbindControl(gui::ValueControl* control);
    // A follower leaves its chain; otherwise the binding to `control` (when
    // it is the bound one) is cleared and the chain from the parameter is
    // cut loose.
    virtual void unlinkControl(AbstractPluginParameter* parameter, gui::ValueControl* control);
    virtual void controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter, int32_t phase,
                                int32_t delta);
    virtual void sendGesture(int32_t phase, int32_t index, float value);
    // Called by the value read-out after it updated its texts for this manager.
    virtual void valueDisplayUpdated() {}
    // A null control unbinds whatever control the parameter has. The argument
    // is for subclasses; the manager ignores it.
    virtual void bindControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int32_t argument = -1);
    virtual void channelLayoutChanged();
    // -1: every bound control.
    virtual void refreshControls(int32_t index);
    virtual void bindingsChanged() {}

    // Sends the gesture for `index` and along its chain of followers.
    void propagateChange(int32_t phase, int32_t index, float value, int32_t delta);
    void beginChangeGroup();
    void endChangeGroup();
    // False when no control is bound at `index`.
    bool setControlFromParameter(int32_t index);
    // The chain head's control shows `multiple` while a follower differs.
    void updateLinkMark(int32_t index);
    void clearChannelLayoutDelegates();
    // Append delegates that show the control only with exactly two channels,
    // or only with three or more.
    void showForStereoOnly(gui::Control* control);
    void showForSurroundOnly(gui::Control* control);

    ValueReadout* valueDisplay = nullptr; // not owned
    int32_t changeGroupDepth = 0;
    std::vector<std::unique_ptr<ChannelLayoutDelegate>> channelLayoutDelegates;
    std::vector<ParameterLink> links;
    // Half-open range of indices that may hold bindings or followers.
    int32_t firstBound = 0;
    int32_t boundEnd = 0;
    GenericPlugin* plugin; // not owned

private:
    // Learns when a bound control is destroyed, so that no record keeps
    // pointing at it.
    class ControlWatch : public gui::Component {
    public:
        explicit ControlWatch(ControlChangeManager* m) : Component(nullptr), manager(m) {}
        void componentUnlinked(gui::Component* other) override;
        ControlChangeManager* manager;
    };

    bool validIndex(int32_t index) const { return index >= 0 && index < int32_t(links.size()); }
    // The control's parameter index when it names a record, else -1.
    int32_t boundIndexOf(const gui::ValueControl* control) const;
    void setRecordControl(int32_t index, gui::ValueControl* control);
    void unwatch(gui::Component* control);
    // Clears the record's control and shrinks the bound range past it.
    void releaseRecord(int32_t index);
    void shrinkBoundRange(int32_t index);
    void releaseFollowerGesture(int32_t index);
    // Takes the record out of its chain, keeping the rest of the chain joined.
    void leaveChain(int32_t index);
    // Cuts every member of the chain that starts at `index` loose.
    void dissolveChain(int32_t index);
    void controlDestroyed(gui::Component* control);

    ControlWatch watch{this};
};

// Sets the control's range, default and hint from the parameter: an indexed
// parameter's own bounds, else 0..36000 with the default's position.
void initValueControlFromParameter(gui::ValueControl* control, AbstractPluginParameter* parameter);
