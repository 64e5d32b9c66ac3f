#!/usr/bin/env python3
"""tools/interface-texts on a small tree: what it takes from the window code, the
resource scripts and the translated tables, and that `check` fails on a text the
template lacks."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "interface-texts")

FILES = {
    "src/app/win/window.cpp": r'''
        Show(Tr(L"Searching COM%d for %s"));
        Show(Tr(std::wstring(L"Line one\r\nLine two")));
        constexpr const wchar_t* kColumns[] = {TrLater(L"Name"), TrLater(L"Say \"hi\"")};
        // Tr(L"In a comment") is no text
        /* nor Tr(L"In a block comment") */
        Show(Tr(variable));
        LogText(L"Not marked");
    ''',
    "src/ui/layer.h": r'inline void Caption() { Tr(L"From the layer"); }',
    "src/app/win/dialog.rc": '''
        IDD_X DIALOGEX 0, 0, 100, 100
        CAPTION "Dialog ""quoted"""
        FONT 8, "MS Shell Dlg", 400, 0, 1
        BEGIN
            LTEXT "&Label", -1, 0, 0, 10, 10
            PUSHBUTTON "Two\\n(&Lines)", 1, 0, 0, 10, 10
            CONTROL "", 2, "SysListView32", 0, 0, 0, 10, 10
            LTEXT "", 3, 0, 0, 10, 10
            CTEXT "Vantrel", 4, 0, 0, 10, 10
            LTEXT "42", 5, 0, 0, 10, 10
        END
        IDM_X MENU
        BEGIN
            POPUP "&Menu"
            BEGIN
                MENUITEM "&Item\\tCtrl+I", 10
            END
        END
        IDI_X ICON "picture.ico"
    ''',
    "src/app/connection_rules.cpp": r'constexpr const char* kServiceCaptions[] = {"Object Push", "Folder Browsing"};'
                                    r' const char* Other() { return "Not a table text"; }',
    "src/transport/serial_at.cpp": r'constexpr TPhoneTypeEntry kPhoneTypes[] = {{1, "Plain OBEX", 7}, {2, "LG phone", 14}};',
    "src/bluetooth/bluetooth_dialog_rules.cpp": r'constexpr const char* kServiceColumns[2] = {"Profile", "Scn"};',
    "src/bluetooth/bluetooth_names.cpp": r'''
        constexpr const char* kComputer[] = {"Laptop"};
        constexpr const char* kPhone[] = {"Smart Phone"};
        constexpr const char* kLan[] = {"LAN Access"};
        constexpr const char* kAudio[] = {"Headset", nullptr};
        constexpr const char* kPeripheral[] = {"Joystick"};
        constexpr const char* kWearable[] = {nullptr, "Pager"};
        constexpr const char* kToy[] = {nullptr, "Robot"};
        constexpr TNamedValue kServiceClasses[] = {{0x1105, "OBEXObjectPush"}};
    ''',
    "src/app/transfer/batch.cpp": r'''
        host_.LogText(FormatText(T(u"%s not found"), {path}));
        progress_.SetMessage(T(u"Getting file ") + name + u"...");
        // T(u"In a comment") is no text
        host_.LogText(u"Not marked");
    ''',
    "src/app/remote_view_model.cpp": r'''
        return {{u"Name", 150, false, TRemoteSortKey::Name}, {u"Date Time", 120, false, TRemoteSortKey::None}};
        case 0: return item.Kind == fikParentFolder ? std::u16string(u"..") : item.Name;
    ''',
    "src/obex/phone_folder.cpp": r'''
        return {{u"telecom/msg", u"Root"}, {u"telecom/msg/inbox", u"Inbox"}};
        const TPropertyNode* capability = Child(roots, u"Capability");
    ''',
    "src/obex/obex_packet.cpp": r'''
        case 0xC4: return "Not found";
        default: return "Unknown response ";
        if (service >= OBEXService_Count) return "";
        return "Not a response text";
    ''',
    "src/obex/result_text.cpp": r'''
        VANTREL_RESULT(OBEXResult_Timeout, "timeout"),
        VANTREL_RESULT(OBEXResult_DiskFull, nullptr),
        return {"failed, %s", SystemErrorText(1)};
        return "not a result text";
    ''',
}
EXPECTED = [
    "%s not found", "&Item", "&Label", "&Menu", "Date Time", "Dialog \"quoted\"", "Folder Browsing", "From the layer",
    "Getting file ", "Inbox", "LG phone", "Line one\r\nLine two", "Name", "Object Push", "Plain OBEX", "Root",
    "Say \"hi\"", "Searching COM%d for %s", "Two\n(&Lines)",
    "Headset", "Joystick", "LAN Access", "Laptop", "Pager", "Profile", "Robot", "Scn", "Smart Phone",
    "Not found", "Unknown response ", "failed, %s", "timeout",
]


def po_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")


class InterfaceTexts(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        for relative, text in FILES.items():
            path = os.path.join(self.root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def tearDown(self):
        self.scratch.cleanup()

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True, timeout=60)

    def write_template(self, texts):
        path = os.path.join(self.root, "template.pot")
        with open(path, "w", encoding="utf-8") as f:
            f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n')
            for text in texts:
                # A long id split over lines, as msgmerge writes them.
                f.write('\nmsgid ""\n"%s"\nmsgstr ""\n' % po_escape(text) if len(text) > 20 else
                        '\nmsgid "%s"\nmsgstr ""\n' % po_escape(text))
        return path

    def test_lists_the_texts_of_every_source_and_nothing_else(self):
        result = self.run_tool("list", self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = result.stdout.splitlines()
        self.assertEqual(listed, sorted(po_escape(t) for t in EXPECTED))

    def test_check_passes_when_the_template_has_every_text(self):
        result = self.run_tool("check", self.root, self.write_template(EXPECTED + ["Only in the template"]))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn('note: template.pot lists "Only in the template"', result.stdout)

    def test_check_fails_naming_each_missing_text_and_its_file(self):
        cases = [
            ("Searching COM%d for %s", "src/app/win/window.cpp"),
            ("Two\n(&Lines)", "src/app/win/dialog.rc"),
            ("Plain OBEX", "src/transport/serial_at.cpp"),
            ("Getting file ", "src/app/transfer/batch.cpp"),
            ("Date Time", "src/app/remote_view_model.cpp"),
            ("Inbox", "src/obex/phone_folder.cpp"),
        ]
        for missing, where in cases:
            with self.subTest(missing=missing):
                template = self.write_template([t for t in EXPECTED if t != missing])
                result = self.run_tool("check", self.root, template)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn('missing from template.pot: "%s" (%s)' % (po_escape(missing), where), result.stdout)
                self.assertIn("1 missing from the template", result.stdout)

    def test_a_translated_table_that_is_gone_is_an_error(self):
        os.remove(os.path.join(self.root, "src/transport/serial_at.cpp"))
        with open(os.path.join(self.root, "src/transport/serial_at.cpp"), "w") as f:
            f.write("// the table moved elsewhere\n")
        result = self.run_tool("check", self.root, self.write_template(EXPECTED))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("table kPhoneTypes not found", result.stdout + result.stderr)

    def test_a_portable_table_that_is_gone_is_an_error(self):
        with open(os.path.join(self.root, "src/obex/phone_folder.cpp"), "w") as f:
            f.write("// the folders moved elsewhere\n")
        result = self.run_tool("check", self.root, self.write_template(EXPECTED))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no table entries found in src/obex/phone_folder.cpp", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
