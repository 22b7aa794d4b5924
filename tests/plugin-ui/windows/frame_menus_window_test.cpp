// The frame's menus as the system shows them, its confirmations answered in
// real message boxes, the open dialog's type list, and the help entry
// opening a document through the shell's file association.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "framework/midi_input.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/frame_fixture.h"
#include "plugin-ui/windows/native_menu.h"

namespace pluginuitest {
namespace {

// A message box answered from a timer; its static text is read first.
struct BoxAnswer {
    // The button to press, posted to the box as its command; a box is cancelled unless the test
    // chooses otherwise.
    WPARAM command = IDCANCEL;
    std::wstring caption;
    std::wstring text;
    bool found = false;
};
// A timer callback receives no user pointer, so the answer is reached through this. It points at a
// local of the test and is null whenever no box is expected.
BoxAnswer* answer = nullptr;

// Keeps the text of the last static child that has any; one without text, such as an icon, is
// passed over. TRUE continues the enumeration.
BOOL CALLBACK readStatic(HWND child, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (std::wstring(name) != L"Static") return TRUE;
    wchar_t text[512] = {};
    GetWindowTextW(child, text, 512);
    if (text[0]) answer->text = text;
    return TRUE;
}

BOOL CALLBACK answerBox(HWND w, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(w, name, 16);
    // "#32770" is the system's window class for dialogs, which message boxes use too.
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(w)) return TRUE;
    wchar_t caption[64] = {};
    GetWindowTextW(w, caption, 64);
    answer->caption = caption;
    EnumChildWindows(w, readStatic, 0);
    answer->found = true;
    // Posted rather than sent, so the box handles it in its own message loop after this callback
    // has returned.
    PostMessageW(w, WM_COMMAND, answer->command, 0);
    return FALSE;
}

// Runs inside the box's modal loop on the test's thread, which is why searching this thread's
// windows finds the box. It repeats until one has been answered, then ends its own timer by the id
// it was given.
void CALLBACK answerBoxTick(HWND, UINT, UINT_PTR id, DWORD) {
    if (!answer) return;
    EnumThreadWindows(GetCurrentThreadId(), answerBox, 0);
    if (answer->found) KillTimer(nullptr, id);
}

// The frame in a GDI window inside the test host, over a product of four
// parameters with its main preset folder in a fresh temporary folder.
struct WindowsFrame : ::testing::Test {
    WindowsFrame() {
        gui::graphicsAccelerationMode = 0;
        gui::displayScaleOverride = 1.0f;
        plugin.initialize();
        // The order fixes the indices that the tests use: Gain is 0 and Width is 3.
        plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
        plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f);
        plugin.addIndexed("Mode", 0, 3, 0);
        plugin.addFloat("Width", 0.0f, 2.0f, 1.0f);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The tick count sets the folder apart from those of other runs, and the closing backslash
        // lets file names be appended directly.
        folder = narrow(temp) + "mt-menus-" + std::to_string(GetTickCount64()) + "\\";
        EXPECT_TRUE(createFolderRecursive(folder));
        plugin.presetManager(-1)->setFolder(folder);
        ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 300, 200), "");
        frame = std::make_unique<TestFrame>(ui, &plugin, nullptr, nullptr);
        frame->completeConstruction();
    }
    ~WindowsFrame() override {
        // The frame goes first, while the plug-in still exists. Messages left behind are then
        // pumped, and the process-wide display settings are put back for later tests.
        frame.reset();
        wintest::pumpFor(10);
        gui::displayScaleOverride = 0.0f;
        gui::graphicsAccelerationMode = 1;
    }

    EditorTestPlugin plugin;
    std::string folder;
    gui::WindowsInterface* ui;
    std::unique_ptr<TestFrame> frame;
};

TEST_F(WindowsFrame, MenusShowTheirEntriesAndStatesNatively) {
    frame->frameOptions = GenericPluginInterface::EnableMidiItem | GenericPluginInterface::ComponentDisplayItem;
    EXPECT_EQ(showNatively(frame->helpMenu),
              (std::vector<std::string>{"Help Topics", "[x] Show Interactive Help Hints", "[x] Show Component Displays",
                                        "-", "Marrowick Web Site", "Marrowick Support", "-", "About"}));

    ControllerMapping& map = *GenericPlugin::processWide().controllerMapping;
    // The mapping belongs to the process, so it is emptied before the first check and again after
    // the last.
    map.clearAll();
    EXPECT_EQ(showNatively(frame->midiMenu),
              (std::vector<std::string>{"[x] Enable MIDI", "-", "Clear (off)", "Revert", "Save"}));
    // Controller 7 goes to parameter 3, Width. The single disabled-looking Clear entry then turns
    // into a submenu that lists the mapping and ends in Clear All.
    map.assign(7, 3);
    EXPECT_EQ(showNatively(frame->midiMenu), (std::vector<std::string>{"[x] Enable MIDI", "-", "Clear", "  7: Width",
                                                                       "  -", "  Clear All", "Revert", "Save"}));
    map.clearAll();

    const std::vector<std::string> presets = showNatively(frame->presetsMenu);
    EXPECT_EQ(presets, (std::vector<std::string>{"(No Presets) (off)", "-", "Save As...", "-", "Options",
                                                 "  Enable MIDI Program Changes", "  -", "  Save As Default", "  -",
                                                 "  Open Other Preset...", "  Change Preset Folder...",
                                                 "  Restore Factory Presets", "  Refresh"}));
    // Any lock taken while a menu was open must have been released again.
    EXPECT_EQ(ui->root->lockNesting(), 0);
}

TEST_F(WindowsFrame, TheOverwriteConfirmationDecidesWhetherTheFileIsWritten) {
    const std::string path = folder + "Warm.mkp";
    ASSERT_TRUE(plugin.savePresetFile(PresetInfo(path)));
    const std::string before = readWholeFile(path);
    // The file was written with 0, so saving again with 9 must change its contents.
    plugin.parameter(0)->setValue(9.0f, 0);

    // Cancel comes first, while the file still has to equal `before`; OK then rewrites it.
    for (const WPARAM command : {WPARAM(IDCANCEL), WPARAM(IDOK)}) {
        BoxAnswer a;
        a.command = command;
        answer = &a;
        // Started before savePreset(), which does not return until its box has been answered.
        SetTimer(nullptr, 0, 50, answerBoxTick);
        frame->savePreset();
        // `a` ends with this pass, so a late tick must find null here.
        answer = nullptr;
        ASSERT_TRUE(a.found);
        EXPECT_EQ(a.caption, L"Confirmation");
        EXPECT_EQ(a.text, L"Are you sure you want to overwrite  'Warm'?");
        if (command == IDCANCEL) { EXPECT_EQ(readWholeFile(path), before); }
    }
    EXPECT_NE(readWholeFile(path), before);
    // Back to 0 first, so the 9 read below can only come from the file.
    plugin.parameter(0)->setValue(0.0f, 0);
    ASSERT_TRUE(frame->loadPresetFile(PresetInfo(path)));
    EXPECT_EQ(plugin.parameter(0)->value(), 9.0f);
}

// The open dialog's file-type list, read from its combo box, then cancelled.
std::vector<std::wstring> typeList;
// Ends the timer and tells the test that the dialog appeared. Like the list, it outlives a test
// and is reset at the start.
bool openDialogFound = false;

BOOL CALLBACK readOpenDialog(HWND w, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(w, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(w)) return TRUE;
    // cmb1: the file-type combo box of the common file dialog.
    HWND types = GetDlgItem(w, 0x470);
    // A dialog without this combo box is not the one wanted, or not ready yet; the search goes on
    // and a later tick tries again.
    if (!types) return TRUE;
    openDialogFound = true;
    const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        // The message takes no buffer length, so an entry must fit in 128 characters with its
        // terminator.
        SendMessageW(types, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        typeList.push_back(text);
    }
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    return FALSE;
}

void CALLBACK readOpenDialogTick(HWND, UINT, UINT_PTR id, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), readOpenDialog, 0);
    if (openDialogFound) KillTimer(nullptr, id);
}

TEST_F(WindowsFrame, TheOpenDialogOffersThePresetTypeFirstAndACancelLoadsNothing) {
    typeList.clear();
    openDialogFound = false;
    plugin.parameter(0)->setValue(5.0f, 0);
    // Started first, because openPresetDialog() returns only once the dialog has been closed.
    SetTimer(nullptr, 0, 100, readOpenDialogTick);
    frame->openPresetDialog();
    ASSERT_TRUE(openDialogFound);
    EXPECT_EQ(typeList, (std::vector<std::wstring>{L"Marrowick Presets (*.mkp)", L"All Files (*.*)"}));
    EXPECT_EQ(plugin.parameter(0)->value(), 5.0f);
    // Gives posted work a chance to run, so that a late undo entry would show up in the check.
    wintest::pumpFor(20);
    EXPECT_TRUE(frame->undoPushes.empty());
}

// Registers the marker program for the extension, and removes it again.
struct Association {
    explicit Association(const std::wstring& extension) : extension(extension) {
        // Builds a Windows path from the macro's path by putting drive Z: in front and turning
        // slashes into backslashes.
        std::wstring program = L"Z:";
        for (const char c : std::string(MT_OPEN_MARKER_PATH)) program.push_back(c == '/' ? L'\\' : wchar_t(c));
        // Both parts are quoted so that a blank in either path does not split it; the shell puts
        // the document's path in place of %1.
        const std::wstring command = L"\"" + program + L"\" \"%1\"";
        // The lookup has two steps: the extension names the kind, and the kind holds the command.
        // The destructor therefore deletes both keys.
        setDefault(extension, kind);
        setDefault(kind + L"\\shell\\open\\command", command);
    }
    ~Association() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, extension.c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kind.c_str());
    }
    // Returns void because ASSERT_EQ requires it, which the constructor could not offer.
    static void setDefault(const std::wstring& key, const std::wstring& value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // A null value name means the key's default value. The size is in bytes and includes the
        // terminator: 3 characters give (3 + 1) x 2 = 8.
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    std::wstring extension;
    const std::wstring kind = L"MarrowickTest.HelpDocument";
};

TEST_F(WindowsFrame, HelpTopicsOpensTheHelpDocumentWithItsAssociatedProgram) {
    Association association(L".mthelptest");
    const std::string help = folder + "Manual.mthelptest";
    // The associated program is expected to write the path it was given into a file named after
    // the document.
    const std::string marker = help + ".opened";
    {
        // The inner block closes the stream before the shell is asked to open the document.
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(help, std::ios::out | std::ios::binary), deleteStream);
        *out << "help";
    }
    GenericPlugin::processWide().helpFilePath = help;

    // Down selects the first entry, "Help Topics"; Return chooses it.
    showNatively(frame->helpMenu, {VK_DOWN, VK_RETURN});
    // The program runs as a process of its own, so the test waits for the marker to have contents,
    // not merely to exist.
    const bool opened = wintest::pumpUntil([&] { return !readWholeFile(marker).empty(); }, 15000);
    ASSERT_TRUE(opened) << "the associated program wrote no marker";
    EXPECT_EQ(readWholeFile(marker), help);

    // A document that does not exist opens nothing and changes nothing else.
    const std::string missing = folder + "Gone.mthelptest";
    GenericPlugin::processWide().helpFilePath = missing;
    frame->pluginEvent(GenericPluginInterface::OpenHelpMessage, 0);
    // Nothing signals that a program was not started, so a fixed time is allowed before looking
    // for the marker.
    wintest::pumpFor(1500);
    EXPECT_TRUE(readWholeFile(missing + ".opened").empty());
    EXPECT_EQ(ui->root->lockNesting(), 0);
    // The path is process-wide and would otherwise carry over into later tests.
    GenericPlugin::processWide().helpFilePath.clear();
}

} // namespace
} // namespace pluginuitest
