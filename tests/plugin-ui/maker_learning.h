// The test product editor with the MIDI-learn overlay of the maker frame.
#pragma once

#include "maker_fixture.h"
#include "plugin-ui/midi_learn_controller.h"

namespace pluginuitest {

class LearningMakerEditor : public TestMakerEditor {
public:
    using TestMakerEditor::TestMakerEditor;
    AbstractMidiLearnController* createMidiLearnController() override {
        return createMakerMidiLearnController(this, dialogButtonStyle, removeButtonStyle);
    }
    MidiLearnController* overlay() const { return dynamic_cast<MidiLearnController*>(midiLearnController); }
};

// What MakerKit::open does, with the learning editor.
inline LearningMakerEditor& openLearning(MakerKit& kit) {
    kit.root->setBounds(0.0f, 0.0f, float(kit.plugin.interfaceWidth()), float(kit.plugin.interfaceHeight()));
    auto editor = std::make_unique<LearningMakerEditor>(
        kit.ui.release(), &kit.plugin, &kit.hostEditor, kit.knobStyle,
        std::vector<AbstractPluginParameter*>{kit.gain, kit.frequency, kit.mode}, TestMakerEditor::Extras());
    LearningMakerEditor& made = *editor;
    kit.editor = std::move(editor);
    return made;
}

} // namespace pluginuitest
