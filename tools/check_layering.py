#!/usr/bin/env python3
"""Checks that the product's folders include only what their layer may see.

Every `#include "folder/..."` of the project's own headers must follow the
dependency arrows between the subsystem folders, and operating-system
headers appear only in `windows/` and `posix/` folders. Tests, benchmarks and
tools may include anything; the product folders may not. Prints each
offending line as path:line: text and exits 1 when there is one.

    python3 tools/check_layering.py [--root DIR]
    python3 tools/check_layering.py --self-test
"""
import argparse
import os
import re
import sys
import tempfile

# Folder -> the folders it may include (itself always). Longer names first
# when matching, so gui/widgets is not taken for gui.
BASE = "base"
DSP = "dsp"
FRAMEWORK = "framework"
ENGINE = "engine"
GUI = "gui"
WIDGETS = "gui/widgets"
PLUGIN_UI = "plugin-ui"
EQ_DISPLAY = "eq-display"
INTERFACE = "interface"
EQ_MATCH = "interface/eq-match"
EQ_SKETCH = "interface/eq-sketch"
EQ_MATCH_PANEL = "interface/eq-match/panel"
INSTANCE_LIST = "instance-list"
CLAP = "adapters/clap"
AAX = "adapters/aax"
RESOURCES = "resources"

EDITOR = [GUI, WIDGETS, PLUGIN_UI, EQ_DISPLAY, EQ_SKETCH, EQ_MATCH, EQ_MATCH_PANEL, INTERFACE, INSTANCE_LIST]
ALLOWED = {
    BASE: [],
    DSP: [BASE],
    FRAMEWORK: [BASE, DSP],
    # The product hands its generated factory table and documents archive
    # to the framework, so the product layer may read the resources.
    ENGINE: [BASE, DSP, FRAMEWORK, RESOURCES],
    # The product's generated tables are written in the framework's row types.
    RESOURCES: [BASE, FRAMEWORK],
    GUI: [BASE],
    # Meters read the signal library's level sources and channel-layout tables.
    WIDGETS: [BASE, DSP, GUI],
    # The editor frame reads the channel-layout tables (speaker counts).
    PLUGIN_UI: [BASE, DSP, FRAMEWORK, GUI, WIDGETS],
    # EQ Sketch sits between the display's controller and the product's
    # controller: both folders are one library, so each may see the other.
    EQ_DISPLAY: [BASE, DSP, FRAMEWORK, ENGINE, GUI, WIDGETS, PLUGIN_UI, EQ_SKETCH],
    EQ_SKETCH: [BASE, DSP, FRAMEWORK, ENGINE, GUI, WIDGETS, PLUGIN_UI, EQ_DISPLAY],
    # EQ Match's windowless core stays free of the editor's panels so that it
    # builds and tests alone.
    EQ_MATCH: [BASE, DSP, FRAMEWORK, GUI],
    # The panel that runs EQ Match over an EQ display.
    EQ_MATCH_PANEL: [BASE, DSP, FRAMEWORK, ENGINE, GUI, WIDGETS, PLUGIN_UI, EQ_DISPLAY, EQ_SKETCH, EQ_MATCH],
    # The main editor builds on the instance list and the interface resources
    # it shares with the instance interface, never the other way round.
    INTERFACE: [BASE, DSP, FRAMEWORK, ENGINE, GUI, WIDGETS, PLUGIN_UI, EQ_DISPLAY, EQ_SKETCH, EQ_MATCH, EQ_MATCH_PANEL,
                INSTANCE_LIST],
    INSTANCE_LIST: [BASE, DSP, FRAMEWORK, ENGINE, GUI, WIDGETS, PLUGIN_UI, EQ_DISPLAY, EQ_SKETCH, EQ_MATCH, EQ_MATCH_PANEL],
    # Each library holds one adapter and everything but the other adapter.
    CLAP: [BASE, DSP, FRAMEWORK, ENGINE, RESOURCES] + EDITOR,
    AAX: [BASE, DSP, FRAMEWORK, ENGINE, RESOURCES] + EDITOR,
}
FOLDERS = sorted(ALLOWED, key=len, reverse=True)

# The editor talks to the plug-in object only: these headers are the
# processor's, whatever folder the editor may otherwise read.
PROCESSOR_HEADERS = {
    "framework/plugin_processor.h",
    "engine/tarn_processor.h",
    "engine/tarn_channel.h",
}

# Deliberate exceptions: (including file, included header) -> reason.
EXCEPTIONS = {}

OS_HEADER = re.compile(
    r"^(windows|winuser|wingdi|winbase|winreg|commdlg|commctrl|dwmapi|mmsystem|ole2|objbase|"
    r"objidl|shellapi|shlobj|shobjidl|shlwapi|process|io|direct|gl/gl|gl/glu|"
    r"unistd|pthread|dlfcn|dirent|fcntl|signal|semaphore|sched|poll|termios|"
    r"sys/.*|x11/.*|netinet/.*|arpa/.*)\.h$",
    re.IGNORECASE,
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".inl")


def folder_of(path):
    """The subsystem folder a repository-relative path belongs to, or None."""
    for f in FOLDERS:
        if path == f or path.startswith(f + "/"):
            return f
    return None


def platform_file(path):
    parts = path.split("/")
    return "windows" in parts[:-1] or "posix" in parts[:-1]


def check_line(path, text):
    """The reason an include line breaks the layering, or None."""
    m = INCLUDE.match(text)
    if not m:
        return None
    kind, header = m.groups()
    if OS_HEADER.match(header) and not platform_file(path):
        return "operating-system header outside a windows/ or posix/ folder"
    if kind != '"':
        return None
    own = folder_of(path)
    target = folder_of(header)
    if own is None or target is None or target == own:
        return None
    if (path, header) in EXCEPTIONS:
        return None
    if own in EDITOR and header in PROCESSOR_HEADERS:
        return "the editor reaches the processor"
    if target not in ALLOWED[own]:
        return "%s/ may not include %s/" % (own, target)
    return None


def check_tree(root):
    problems = []
    for own in sorted(ALLOWED):
        top = os.path.join(root, own)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                # A nested subsystem folder is checked under its own name.
                if folder_of(rel) != own:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        reason = check_line(rel, line)
                        if reason:
                            problems.append("%s:%d: %s  [%s]" % (rel, number, line.strip(), reason))
    return problems


def self_test():
    cases = [
        ("dsp/a.cpp", '#include "framework/plugin_parameter.h"', True),
        ("dsp/filters/a.cpp", '#include "base/lock.h"', False),
        ("gui/a.cpp", '#include "dsp/wave/graph.h"', True),
        ("gui/widgets/a.cpp", '#include "gui/control.h"', False),
        ("gui/a.cpp", '#include "gui/widgets/button.h"', True),
        ("gui/widgets/a.cpp", '#include "base/property.h"', False),
        ("gui/widgets/a.cpp", '#include "framework/plugin_parameter.h"', True),
        ("gui/widgets/a.cpp", '#include "engine/tarn_plugin.h"', True),
        ("gui/widgets/a.cpp", '#include "adapters/aax/aax_host.h"', True),
        ("adapters/aax/a.cpp", '#include "gui/widgets/value_control.h"', False),
        ("eq-display/a.cpp", '#include "engine/tarn_plugin.h"', False),
        ("eq-display/a.cpp", '#include "engine/tarn_processor.h"', True),
        ("interface/a.cpp", '#include "interface/eq-match/audio_file_reader.h"', False),
        ("interface/eq-match/a.cpp", '#include "interface/tarn_interface.h"', True),
        ("interface/eq-match/a.cpp", '#include "engine/tarn_processor.h"', True),
        ("plugin-ui/a.cpp", '#include "framework/plugin_processor.h"', True),
        ("framework/a.cpp", '#include "resources/factory_table.h"', True),
        ("adapters/clap/a.cpp", '#include "adapters/aax/aax_host.h"', True),
        ("base/a.cpp", "#include <windows.h>", True),
        ("base/windows/a.cpp", "#include <windows.h>", False),
        ("gui/a.cpp", "#include <sys/mman.h>", True),
        ("base/posix/a.cpp", "#include <pthread.h>", False),
        ("engine/a.cpp", "#include <vector>", False),
        ("interface/eq-match/a.cpp", '#include "plugin-ui/x.h"', True),
        ("interface/a.cpp", '#include "interface/eq-match/x.h"', False),
        ("interface/eq-sketch/a.cpp", '#include "eq-display/controller/eq_controller.h"', False),
        ("eq-display/a.cpp", '#include "interface/eq-sketch/x.h"', False),
        ("interface/eq-sketch/a.cpp", '#include "interface/eq-match/x.h"', True),
        ("interface/eq-sketch/a.cpp", '#include "engine/tarn_processor.h"', True),
        ("interface/a.cpp", '#include "instance-list/tarn_interface_base.h"', False),
        ("instance-list/a.cpp", '#include "interface/tarn_interface.h"', True),
        ("instance-list/a.cpp", '#include "interface/eq-match/other_instance_menu.h"', False),
    ]
    failed = 0
    for path, line, bad in cases:
        if (check_line(path, line) is not None) != bad:
            print("self-test: %s %s: expected %s" % (path, line, "a refusal" if bad else "no refusal"))
            failed += 1
    # End to end: a small tree with one offending line is reported by path and line.
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "dsp", "wave"))
        with open(os.path.join(root, "dsp", "wave", "x.cpp"), "w") as f:
            f.write('#include "dsp/wave/x.h"\n#include "engine/tarn_plugin.h"\n')
        # A nested folder is checked by its own rules, once.
        os.makedirs(os.path.join(root, "gui", "widgets"))
        with open(os.path.join(root, "gui", "widgets", "y.h"), "w") as f:
            f.write('#include "gui/control.h"\n#include "framework/plugin_parameter.h"\n')
        problems = check_tree(root)
        expected = ['dsp/wave/x.cpp:2: #include "engine/tarn_plugin.h"',
                    'gui/widgets/y.h:2: #include "framework/plugin_parameter.h"']
        if len(problems) != 2 or not all(p.startswith(e) for p, e in zip(sorted(problems), expected)):
            print("self-test: tree check gave %r" % problems)
            failed += 1
    print("layering self-test: %d passed, %d failed" % (len(cases) + 1 - failed, failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems = check_tree(os.path.abspath(args.root))
    for p in problems:
        print(p)
    if problems:
        print("layering check: %d include(s) against the folder layering" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
