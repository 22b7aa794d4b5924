// Every change of the rows' heights (zoom level, maximizing, auto zoom,
// filtering, an expanded interface) as one motion: the targets of every row
// and of the scroll offset are computed once at the start, so that the row
// under the pointer or in focus stays where the eye is, and each step only
// interpolates the rows that move.
//
// Editor window thread only, stepped by the list's animator.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/animation.h"
#include "instance-list/tarn_instance_list.h"

class TarnInstanceList::ItemHeightAnimation : public gui::Animation {
public:
    struct ItemChange {
        float startHeight = 0.0f;
        float startLabelWidth = 0.0f;
        float targetHeight = 0.0f;
        float targetLabelWidth = 0.0f;
        Item* item = nullptr;
    };

    // The targets of one change of heights and the way there.
    struct Plan {
        int32_t reason = 0;
        int32_t index = -1;
        std::vector<ItemChange> changes;
        float startOffset = 0.0f;
        float targetOffset = 0.0f;
        // The auto-zoomed row (-1 none) and its shift at the start.
        int32_t autoZoomItem = -1;
        float startShift = 0.0f;
        // Cleared by a wheel or trackpad gesture: the view stays where the
        // user put it.
        bool followScroll = true;
        // The expand direction chosen for reason 5 (3 or 2).
        int32_t expandDirection = 0;
        int32_t duration = 0;
        int32_t motion = 0;
    };

    // `index` is the row in focus, -1 none. Registered with the list's
    // animator, keyed by the list.
    ItemHeightAnimation(TarnInstanceList* list, int32_t reason, int32_t index);
    ~ItemHeightAnimation() override;

    // Computes every target of a change of heights into `plan` (its
    // vector's memory is reused).
    static void makePlan(TarnInstanceList* list, int32_t reason, int32_t index, Plan& plan);
    // One step of a plan at progress x (0..1).
    static void applyPlan(TarnInstanceList* list, Plan& plan, float x);
    // A change of heights applied at once, without an animation: what a
    // started and at once finished animation leaves. Allocates nothing once
    // its window thread's plan has grown to the rows.
    static void applyAtOnce(TarnInstanceList* list, int32_t reason, int32_t index);

    void apply(float progress) override;
    // End work, run from the animation's finished event (the animator then
    // deletes the animation).
    void finished();
    // Ends it now: the end work and the finished handlers run, the rows keep
    // the heights of the last step.
    void stop();

    TarnInstanceList* list; // not owned
    Plan plan;
};
