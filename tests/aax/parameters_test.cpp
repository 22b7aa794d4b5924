// The host parameters of an instance, values both ways, value-info codes,
// curves, custom data and notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "adapters/aax/aax_delegates.h"
#include "adapters/aax/aax_plugin_adapter.h"
#include "aax_fixture.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"

using namespace aaxtest;

namespace {

class AaxParameters : public AaxInstanceTest {
protected:
    void SetUp() override { makeInstance(); }
    // Reaches behind the host interface to the adapter, for checks the host itself could not make.
    AaxPluginAdapter& adapter() { return *dynamic_cast<AaxPluginAdapter*>(host->effect); }
    // Goes through custom data block 0, as the editor does, so the object found is the one the
    // instance really uses.
    TarnPlugin& plugin() {
        GenericPlugin* address = nullptr;
        uint32_t written = 0;
        EXPECT_EQ(host->effect->GetCustomData(0, 8, &address, written), kAaxSuccess);
        return *dynamic_cast<TarnPlugin*>(address);
    }
    // The 0 is the length budget and means no limit, so the whole text can be compared.
    std::string text(const std::string& id, double normalized) {
        AaxString s;
        EXPECT_EQ(host->effect->GetParameterStringFromValue(id.c_str(), normalized, 0, s), kAaxSuccess);
        return s.text;
    }
};

} // namespace

TEST_F(AaxParameters, SixHundredAndOneParametersMirrorThePlugin) {
    ASSERT_EQ(host->effect->GetNumberOfParameters(), 601);
    AaxString id, name;
    ASSERT_EQ(host->effect->GetParameterIdFromIndex(0, id), kAaxSuccess);
    EXPECT_STREQ(id.text, "MasterBypassID");
    host->effect->GetParameterName("MasterBypassID", name);
    EXPECT_STREQ(name.text, "Master Bypass");
    int32_t steps = 0, type = -1;
    host->effect->GetParameterNumberOfSteps("MasterBypassID", steps);
    host->effect->GetParameterType("MasterBypassID", type);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(type, kAaxParameterDiscrete);
    // The parameter reads the opposite way to its name: 0.0 is bypassed and 1.0 is on.
    EXPECT_EQ(text("MasterBypassID", 0.0), "bypass");
    EXPECT_EQ(text("MasterBypassID", 1.0), "on");

    TarnPlugin& p = plugin();
    ASSERT_EQ(p.parameterCount(), 600);
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        AbstractPluginParameter* q = p.parameter(i);
        // The bypass takes host index 0, so plug-in parameter i sits at i + 1, while its id is the
        // plain number i: host index 1 has id "0".
        ASSERT_EQ(host->effect->GetParameterIdFromIndex(i + 1, id), kAaxSuccess);
        ASSERT_EQ(std::string(id.text), std::to_string(i));
        host->effect->GetParameterName(id.text, name);
        EXPECT_EQ(std::string(name.text), q->name);
        host->effect->GetParameterNumberOfSteps(id.text, steps);
        host->effect->GetParameterType(id.text, type);
        bool automatable = false;
        host->effect->GetParameterIsAutomatable(id.text, automatable);
        // The plug-in keeps this as a number, where anything but zero counts as automatable.
        EXPECT_EQ(automatable, q->automatable != 0);
        // The host's view starts at the plug-in's current value.
        EXPECT_NEAR(host->value(id.text), q->normalizedFromValue(q->value()), 1e-6);
        if (q->kind == AbstractPluginParameter::Stepped) {
            // Both ends count: a range from 1 to 5 has 5 steps.
            EXPECT_EQ(steps, static_cast<int32_t>(q->maximum() - q->minimum()) + 1);
            EXPECT_EQ(type, kAaxParameterDiscrete);
            // Whole steps are exact in float, so the loop does reach the maximum.
            for (float v = q->minimum(); v <= q->maximum(); v += 1.0f)
                EXPECT_EQ(text(id.text, q->normalizedFromValue(v)), q->textWithLimit(v, 0));
        } else {
            // Continuous parameters have no natural step count; the host is told 720 for each of
            // them.
            EXPECT_EQ(steps, 720);
            EXPECT_EQ(type, kAaxParameterContinuous);
            for (double n : {0.0, 0.37, 1.0})
                EXPECT_EQ(text(id.text, n), q->textWithLimit(q->valueFromNormalized(static_cast<float>(n)), 0));
        }
    }
}

TEST(AaxDelegates, SteppedValuesStartAtZeroOnTheHostSideAndBadTextChangesNothing) {
    IndexedPluginParameter<int> stepped(nullptr, "Count");
    stepped.setRange(1, 5, 1);
    ParamDisplayDelegate<int32_t> display(&stepped);
    int32_t stored = -7;
    ASSERT_TRUE(display.StringToValue(stepped.text(3.0f), stored));
    // The host side counts from the minimum: 3 in a range starting at 1 is stored as 2, and 2 is
    // shown as the text for 3.
    EXPECT_EQ(stored, 2);
    std::string s;
    ASSERT_TRUE(display.ValueToString(2, s));
    EXPECT_EQ(s, stepped.text(3.0f));
    // A value no valid text could produce, so a write by the failed conversion would show.
    stored = -7;
    EXPECT_FALSE(display.StringToValue("nonsense", stored));
    EXPECT_EQ(stored, -7);

    FloatPluginParameter level(nullptr, "Level");
    level.setRange(-10.0f, 10.0f, 0.0f);
    ParamTaperDelegate<float> taper(&level);
    EXPECT_EQ(taper.ConstrainRealValue(25.0f), 10.0f);
    EXPECT_EQ(taper.ConstrainRealValue(-25.0f), -10.0f);
    // NaN compares false with both limits, so a plain clamp would let it through; it has to end at
    // the minimum.
    EXPECT_EQ(taper.ConstrainRealValue(std::nanf("")), -10.0f);
    EXPECT_EQ(taper.ConstrainRealValue(3.5f), 3.5f);
    EXPECT_FLOAT_EQ(taper.NormalizedToReal(0.75), level.valueFromNormalized(0.75f));
    EXPECT_FLOAT_EQ(static_cast<float>(taper.RealToNormalized(5.0f)), level.normalizedFromValue(5.0f));
    ParamDisplayDelegate<float> floatDisplay(&level);
    float value = 99.0f;
    EXPECT_FALSE(floatDisplay.StringToValue("abc", value));
    EXPECT_EQ(value, 99.0f);
    // A budget of 0 is no limit: the whole text.
    ASSERT_TRUE(floatDisplay.ValueToString(-3.25f, s));
    EXPECT_EQ(s, level.textWithLimit(-3.25f, 0));
    EXPECT_FALSE(s.empty());
}

// The plug-in ignores a host value that lies very close to its own, while the host's view and the
// processor take it exactly. The limit lies between the two offsets tried, 2.0e-5 and 4.0e-5.
TEST_F(AaxParameters, HostValueWithinToleranceSkipsThePluginButReachesTheProcessor) {
    TarnPlugin& p = plugin();
    const int index = p.bands[0].gain.index;
    const std::string id = std::to_string(index);
    AbstractPluginParameter& mine = *p.parameter(index);
    AbstractPluginParameter& theirs = *adapter().processor->parameter(index);
    const float before = mine.value();
    const int32_t changesBefore = p.changeCount();
    const double n = mine.normalizedFromValue(before);

    ASSERT_EQ(host->effect->UpdateParameterNormalizedValue(id.c_str(), n + 2.0e-5, 0), kAaxSuccess);
    // Compared exactly, since even a tiny rewrite of the value would mean the plug-in had been
    // touched.
    EXPECT_EQ(mine.value(), before);
    EXPECT_EQ(p.changeCount(), changesBefore);
    EXPECT_FLOAT_EQ(theirs.value(), theirs.valueFromNormalized(static_cast<float>(n + 2.0e-5)));
    EXPECT_NEAR(host->value(id.c_str()), n + 2.0e-5, 1e-6);

    // The distance counts from the plug-in's own unchanged value. Measured from the last host
    // value it would be only 2.0e-5 again and would be skipped.
    ASSERT_EQ(host->effect->UpdateParameterNormalizedValue(id.c_str(), n + 4.0e-5, 0), kAaxSuccess);
    EXPECT_FLOAT_EQ(mine.value(), mine.valueFromNormalized(static_cast<float>(n + 4.0e-5)));

    // The bypass reaches only its own parameter; unknown ids are refused.
    EXPECT_EQ(host->effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0), kAaxSuccess);
    EXPECT_EQ(host->value("MasterBypassID"), 1.0);
    // "600" is one past the last id, and "12a" shows that leading digits are not enough: the whole
    // text must be a number.
    for (const char* bad : {"600", "-1", "x", "", "12a"})
        EXPECT_EQ(host->effect->UpdateParameterNormalizedValue(bad, 0.5, 0), kAaxErrorInvalidParameterId) << bad;
}

TEST_F(AaxParameters, ChangeCounterCountsRealHostChangesAndStateChanges) {
    // Only differences are checked, because creating the instance may already have moved the
    // counter.
    int32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    host->effect->GetNumberOfChanges(c0);
    host->effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
    host->effect->GetNumberOfChanges(c1);
    // Repeating the same value is no change, so c2 must equal c1.
    host->effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
    host->effect->GetNumberOfChanges(c2);
    EXPECT_EQ(c1, c0 + 1);
    EXPECT_EQ(c2, c1);
    // A change of state counts without any parameter being set by the host.
    adapter().stateChanged(0);
    host->effect->GetNumberOfChanges(c3);
    EXPECT_EQ(c3, c2 + 1);
}

TEST_F(AaxParameters, PluginEditsReachTheHostAsGesturesAndValuesOnlyWhenTheyDiffer) {
    TarnPlugin& p = plugin();
    AbstractPluginParameter& gain = p.bands[2].gain;
    const std::string id = std::to_string(gain.index);
    // Drops values sent before the edit, so exactly one entry can be expected below.
    host->automation.sets.clear();
    // The edit brackets the value: the begin reaches the host as a touch and the end as a release,
    // with the value sent once.
    p.beginEdit(gain.index);
    gain.setValue(4.5f, 0);
    p.endEdit(gain.index);
    EXPECT_EQ(host->automation.gestures, (std::vector<std::string>{"touch " + id, "release " + id}));
    ASSERT_EQ(host->automation.sets.size(), 1u);
    EXPECT_EQ(host->automation.sets[0].first, id);
    EXPECT_NEAR(host->automation.sets[0].second, gain.normalizedFromValue(4.5f), 1e-7);
    EXPECT_NEAR(host->value(id.c_str()), gain.normalizedFromValue(4.5f), 1e-7);
    // The same value again sends nothing.
    adapter().updateHostValue(gain.index, 4.5f);
    EXPECT_EQ(host->automation.sets.size(), 1u);
}

TEST_F(AaxParameters, ValueInfoCodesMapPerSelectorAndOthersAreUnimplemented) {
    TarnPlugin& p = plugin();
    // Indexed by the plug-in's code; codes 1 to 6 are used and entry 0 only fills the gap. Code 1
    // gives 2, code 5 gives 0.
    const int32_t selector0[7] = {-1, 2, 1, 4, 3, 0, 5};
    int shapes = 0, enables = 0;
    for (int i = 0; i < p.parameterCount(); ++i) {
        const int32_t code = p.parameter(i)->hostValueInfoCode();
        const std::string id = std::to_string(i);
        // Outside the values expected here, so an answer that was never written cannot pass.
        int32_t value = -99;
        // A parameter answers one selector at most: codes 1 to 6 belong to selector 0 and codes 7
        // to 9 to selector 1, where they become 0 to 2. The other selector is refused.
        if (code >= 1 && code <= 6) {
            ++shapes;
            ASSERT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 0, value), kAaxSuccess);
            EXPECT_EQ(value, selector0[code]);
            EXPECT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 1, value), kAaxErrorUnimplemented);
        } else if (code >= 7 && code <= 9) {
            ++enables;
            ASSERT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 1, value), kAaxSuccess);
            EXPECT_EQ(value, code - 7);
            EXPECT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 0, value), kAaxErrorUnimplemented);
        } else {
            EXPECT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 0, value), kAaxErrorUnimplemented);
        }
    }
    // The totals make sure that both branches above really ran; without them the loop could pass
    // having checked nothing.
    EXPECT_EQ(shapes, 24);
    EXPECT_EQ(enables, 24);
    // Every shape code through the band's own shape parameter.
    AbstractPluginParameter& shape = p.bands[0].shape;
    const std::string id = std::to_string(shape.index);
    int seen = 0;
    // A band's code depends on its current shape, so the value is walked through its whole range
    // to reach codes the defaults do not show.
    for (float v = shape.minimum(); v <= shape.maximum(); v += 1.0f) {
        shape.setValue(v, 0);
        const int32_t code = shape.hostValueInfoCode();
        int32_t value = -99;
        if (code >= 1 && code <= 6) {
            ASSERT_EQ(host->effect->GetParameterValueInfo(id.c_str(), 0, value), kAaxSuccess);
            EXPECT_EQ(value, selector0[code]);
            // One bit per code, so the same code from two shapes counts once.
            seen |= 1 << code;
        }
    }
    EXPECT_GE(__builtin_popcount(seen), 4); // the shapes give several codes
    int32_t value = 0;
    for (const char* bad : {"MasterBypassID", "600", "abc"})
        EXPECT_EQ(host->effect->GetParameterValueInfo(bad, 0, value), kAaxErrorInvalidParameterId) << bad;
}

TEST_F(AaxParameters, CurvesRangesAndCustomData) {
    TarnPlugin& p = plugin();
    p.bands[0].used.setValue(1.0f, 0);
    p.bands[0].shape.setValue(0.0f, 0);
    // The frequency parameter holds the base-2 logarithm, about 9.97 for 1000 Hz, while the curve
    // is asked in plain hertz.
    p.bands[0].frequency.setValue(std::log2(1000.0f), 0);
    p.bands[0].gain.setValue(6.0f, 0);
    const float x = 1000.0f;
    float y = 0.0f;
    ASSERT_EQ(host->effect->GetCurveData(aaxFourCC("AXeq"), &x, 1, &y), kAaxSuccess);
    // At the band's own frequency the curve equals its gain.
    EXPECT_NEAR(y, 6.0f, 0.01f);
    // This type has no curve here, although its display range is answered below.
    EXPECT_EQ(host->effect->GetCurveData(aaxFourCC("AXdy"), &x, 1, &y), kAaxErrorUnimplemented);
    EXPECT_EQ(host->effect->GetCurveData(aaxFourCC("AXzz"), &x, 1, &y), kAaxErrorUnimplemented);

    float r[4] = {};
    ASSERT_EQ(host->effect->GetCurveDataDisplayRange(aaxFourCC("AXeq"), r[0], r[1], r[2], r[3]), kAaxSuccess);
    // The order is lowest and highest x, then lowest and highest y.
    EXPECT_EQ((std::vector<float>(r, r + 4)), (std::vector<float>{10.0f, 20000.0f, -30.0f, 30.0f}));
    ASSERT_EQ(host->effect->GetCurveDataDisplayRange(aaxFourCC("AXdy"), r[0], r[1], r[2], r[3]), kAaxSuccess);
    EXPECT_EQ((std::vector<float>(r, r + 4)), (std::vector<float>{-60.0f, 0.0f, -60.0f, 0.0f}));
    EXPECT_EQ(host->effect->GetCurveDataDisplayRange(aaxFourCC("AXzz"), r[0], r[1], r[2], r[3]),
              kAaxErrorUnimplemented);

    uint8_t block[16];
    // A fill pattern shows whether a refused request wrote into the buffer.
    std::memset(block, 0xEE, sizeof block);
    uint32_t written = 0;
    EXPECT_EQ(host->effect->GetCustomData(1, 8, block, written), kAaxErrorUnimplemented);
    // A larger buffer is refused too: the size asked for is 16, not the 8 bytes of the address.
    EXPECT_EQ(host->effect->GetCustomData(0, 16, block, written), kAaxErrorUnimplemented);
    EXPECT_EQ(block[0], 0xEE);
    ASSERT_EQ(host->effect->GetCustomData(0, 8, block, written), kAaxSuccess);
    EXPECT_EQ(written, 8u);
    GenericPlugin* address = nullptr;
    // Copying the bytes avoids reading a byte array through a pointer of another type.
    std::memcpy(&address, block, 8);
    EXPECT_EQ(address, adapter().plugin.get());
}

TEST_F(AaxParameters, TrackNotificationsBuildTheContextAndShortDataIsIgnored) {
    TarnPlugin& p = plugin();
    // The array reference accepts only literals of four characters plus the terminator, the length
    // of a type code. Success is expected even for notifications that are ignored.
    const auto send = [&](const char(&type)[5], const void* data, uint32_t size) {
        EXPECT_EQ(host->effect->NotificationReceived(aaxFourCC(type), data, size), kAaxSuccess);
    };
    // These requests were made while the instance was created; the comparison also fixes their
    // order.
    EXPECT_EQ(host->controller.notificationRequests,
              (std::vector<uint32_t>{aaxFourCC("AXtn"), aaxFourCC("AXtp"), aaxFourCC("AXip"), aaxFourCC("AXsp")}));
    send("AXtn", "Drums", 5);
    EXPECT_STREQ(p.trackContext()->name(), "Drums");
    const int32_t seven = 7, three = 3;
    send("AXtp", &seven, 2); // too short: nothing
    const int32_t* path = nullptr;
    // Starts at -1, so the 0 expected after the short notification must have been written by
    // indexPath.
    int32_t count = -1, position = 0;
    p.trackContext()->indexPath(path, count, position);
    EXPECT_EQ(count, 0);
    send("AXtp", &seven, 4);
    p.trackContext()->indexPath(path, count, position);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(path[0], 7);
    // The second index is added behind the first, so the path becomes 7, 3.
    send("AXip", &three, 4);
    EXPECT_EQ(p.trackContext()->indexPath(path, count, position), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(path[0], 7);
    EXPECT_EQ(path[1], 3);
    // The 9 bytes are "Song", a zero and "junk"; the name must stop at the zero and not take the
    // full size.
    send("AXsp", "Song\0junk", 9);
    EXPECT_STREQ(p.trackContext()->projectName(), "Song");
    // A null pointer with a size of 40 must not be read.
    send("AXtn", nullptr, 40);
    // Types outside the four requested ones are accepted without an effect on the result code.
    send("ASPv", &seven, 4);
    send("XXXX", &seven, 4);
}

TEST_F(AaxParameters, LatencyIsReportedAtCreationAndTheResetFieldIsRequested) {
    ASSERT_FALSE(host->controller.latencies.empty());
    EXPECT_EQ(host->controller.latencies.front(), plugin().latency);
    // The fresh instance asks for a reset, and its instance field has been posted once.
    EXPECT_EQ(host->reset, 1);
    EXPECT_EQ(host->controller.posts[kAaxFieldInstance], 1);
    int32_t other = 5;
    host->effect->ResetFieldData(kAaxFieldBypass, &other, 4);
    // Resetting a field other than the instance one leaves the caller's memory alone.
    EXPECT_EQ(other, 5);
}

TEST(AaxInstance, UnknownOutputStemFormatBuildsNothing) {
    Procedures procedures = registeredProcedures();
    // The input format stays valid, so the refusal can come only from the output format.
    for (uint32_t format : {0x123u, 0xFF9C0000u}) {
        HostInstance host;
        EXPECT_NE(host.create(procedures.createEffect, 0x10002, format), kAaxSuccess) << format;
        uint8_t block[8] = {};
        uint32_t written = 0;
        // The effect object itself still exists after the failure and must answer calls: no
        // plug-in address, no parameters and no instance posted to the host.
        EXPECT_EQ(host.effect->GetCustomData(0, 8, block, written), kAaxErrorUnimplemented);
        EXPECT_EQ(host.effect->GetNumberOfParameters(), 0);
        EXPECT_EQ(host.controller.posts[kAaxFieldInstance], 0);
    }
}
