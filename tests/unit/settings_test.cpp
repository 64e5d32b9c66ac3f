/*
 * Tests the settings store: TSettings reads and writes its INI text through a TSettingsFile, which
 * here is an in-memory fake that keeps the stored text, counts the writes and can refuse them.
 * Each test calls LoadSettings first. It then changes values with SetSetting or the Replace* list
 * calls, and persists them with SaveSettings. Results are checked by parsing the written text with
 * TIniDocument, or by loading a fresh TSettings from the same file. Further tests cover the packed
 * serial values, cutting long UTF-8 and UTF-16 text, the edit rules of TSettingsListsEdit, a real
 * file on disk, the data folder choice and INI value quoting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ini_document.h"
#include "app/settings.h"
#include "app/settings_lists_edit.h"
#include "obex/obex_packet.h"
#include "scratch_folder.h"
#include "transport/serial_at.h"

namespace {

// The settings file in memory: what was stored, and how often.
class TMemorySettingsFile : public TSettingsFile {
public:
    // Unset means no file exists, so Read fails. Tests use that as the first start.
    std::optional<std::string> text;
    // Counts successful writes only. Tests compare it before and after a save to prove nothing was
    // written.
    int writes = 0;
    // Makes Write fail without touching the text or the count, so the previous contents stay in
    // place.
    bool refuseWrites = false;

    bool Read(std::string& out) override {
        // A missing file reads as failure, not as an empty string. The empty-file case in
        // BrokenFilesGiveTheDefaults relies on that difference.
        if (!text) return false;
        out = *text;
        return true;
    }
    bool Write(const std::string& in) override {
        if (refuseWrites) return false;
        text = in;
        ++writes;
        return true;
    }
};

// Returns "<missing>" for an absent key, so an assertion can tell a missing key from one with an
// empty value.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::string value;
    return TIniDocument::Parse(text).Read(section, key, value) ? value : "<missing>";
}

// With no file at all, LoadSettings must write every key with its default in one write. It must
// also hold the same defaults in memory and leave nothing marked.
TEST(Settings, FirstStartWritesEveryKeyWithItsDefault) {
    TMemorySettingsFile file;
    TSettings settings(file);
    settings.LoadSettings();
    ASSERT_TRUE(file.text.has_value());
    EXPECT_EQ(file.writes, 1);
    const TIniDocument written = TIniDocument::Parse(*file.text);
    for (int i = 0; i < Setting_Count; ++i) {
        const auto index = static_cast<TSettingIndex>(i);
        const TSettingInfo& info = SettingInfo(index);
        std::string value;
        ASSERT_TRUE(written.Read("Settings", info.key, value)) << info.key;
        if (info.isString) {
            // String defaults are held as UTF-16 in memory and are expected in the file as their
            // UTF-8 form.
            EXPECT_EQ(value, Utf16ToUtf8(info.textDefault)) << info.key;
            EXPECT_EQ(settings.Text(index), info.textDefault) << info.key;
        } else {
            EXPECT_EQ(value, std::to_string(info.numberDefault)) << info.key;
            EXPECT_EQ(settings.Number(index), info.numberDefault) << info.key;
        }
        // Defaults written during load are not marked, so a later SaveSettings has nothing of its
        // own to write.
        EXPECT_FALSE(settings.IsMarked(index));
    }
    EXPECT_EQ(IniValue(*file.text, "Settings", "Language"), "en_us");
    EXPECT_EQ(settings.Number(Setting_MaxPacketSize), 32767);
    EXPECT_EQ(settings.Number(Setting_RemoteViewSortColumn), -1);

    // A second start finds everything and writes nothing.
    TSettings again(file);
    again.LoadSettings();
    EXPECT_EQ(file.writes, 1);
}

// Each malformed text is loaded into a fresh TSettings. Every case must give the defaults checked
// below. The lists must stay empty even where a count claims entries, and no count may end up
// negative.
TEST(Settings, BrokenFilesGiveTheDefaults) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", "[Settings]\r\nWidth=10"},   // the one key read; the rest default
        {"cut inside a section name", "[Sett"},
        {"garbled", std::string("\x00\xff[\x01]=\n==\n[Settings\n=5\nWidth\n\xc3", 21)},
        {"numbers that are not numbers", "[Settings]\nHeight=abc\nTimeout=99999999999999\nX=\nY=0x\n"},
        {"counts without lists", "[Settings]\nTCPCount=5\nSerialCount=7\nPredefFolderCount=3\n"},
        {"negative counts", "[Settings]\nTCPCount=-5\nSerialCount=-1\nPredefFolderCount=-9\n"},
        {"only line ends", "\r\n\r\n\n\r"},
    };
    // A byte-order mark before the first section does not hide it.
    {
        // Checks that a UTF-8 byte-order mark glued to the first section header still lets the
        // header be found.
        TMemorySettingsFile file;
        file.text = "\xEF\xBB\xBF[Settings]\r\nHeight=555\r\n";
        TSettings settings(file);
        settings.LoadSettings();
        EXPECT_EQ(settings.Number(Setting_Height), 555);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemorySettingsFile file;
        file.text = c.text;
        TSettings settings(file);
        settings.LoadSettings();
        // In the truncated case only Width is read, so Height must still fall back to its default
        // of 480.
        EXPECT_EQ(settings.Number(Setting_Height), 480);
        EXPECT_EQ(settings.Number(Setting_Timeout), 30);
        EXPECT_EQ(settings.Text(Setting_Language), u"en_us");
        EXPECT_TRUE(settings.TCPConnections().empty());
        EXPECT_TRUE(settings.SerialConnections().empty());
        EXPECT_TRUE(settings.PredefinedFolders().empty());
        // Guards the negative-count case: a stored -5 must not survive as the list count.
        EXPECT_GE(settings.Number(Setting_TCPCount), 0);
    }
    // A file that was never written (text unset) is the first-start path, which gives the default
    // width of 720.
    TMemorySettingsFile missing;
    TSettings settings(missing);
    settings.LoadSettings();
    EXPECT_EQ(settings.Number(Setting_Width), 720);
}

// A key that is present but does not parse leaves the default in memory. The file keeps its own
// text, because load only supplies keys that are missing.
TEST(Settings, UnreadableNumbersAreLeftAsTheyAreInTheFile) {
    TMemorySettingsFile file;
    file.text = "[Settings]\r\nWidth=abc\r\n";
    TSettings settings(file);
    settings.LoadSettings();
    EXPECT_EQ(settings.Number(Setting_Width), 720);
    EXPECT_EQ(IniValue(*file.text, "Settings", "Width"), "abc");   // present: not rewritten
}

TEST(Settings, EverySettingAndListRoundTrips) {
    TMemorySettingsFile file;
    {
        TSettings settings(file);
        settings.LoadSettings();
        for (int i = 0; i < Setting_Count; ++i) {
            const auto index = static_cast<TSettingIndex>(i);
            if (SettingInfo(index).isString) {
                // Non-Latin text, commas, quotes, blanks at the ends, "=" and ";".
                const std::u16string value = u" \"Grüße, привет\" ; a=b 日本 " + Utf8ToUtf16(SettingInfo(index).key);
                EXPECT_TRUE(settings.SetSetting(index, value));
            } else if (index != Setting_TCPCount && index != Setting_SerialCount &&
                       index != Setting_PredefFolderCount) {
                // Gives each number setting its own value, e.g. index 0 gets -1000 and index 1
                // gets 6919. The three counts are skipped because they follow the list sizes: 5, 4
                // and 2 are expected on reload.
                EXPECT_TRUE(settings.SetSetting(index, static_cast<int32_t>(-1000 + i * 7919)));
            }
        }
        settings.ReplaceTCPConnections({
            {u"Home", 650, u"192.168.0.5"},
            {u"Телефон_$", 0, u"phone.example"},
            {u"v6", 6500, u"fe80::1%eth0"},
            {u"with,comma", 65535, u"localhost"},
            {u"\"quoted\"", 1, u"10.0.0.1"},
        });
        settings.ReplaceSerialConnections({
            {3, PhoneType_SonyEricsson, 1024},
            {256, PhoneType_Generic, 65535},
            {1, PhoneType_PlainOBEX, 255},
            {17, PhoneType_LG, 32767},
        });
        settings.ReplacePredefinedFolders({
            {u"Phone memory\\Pictures", u"Bilder"},
            {u"C:\\Data\\Ünïcode, \"x\"", u"日本語"},
        });
        ASSERT_TRUE(settings.SaveSettings());
    }
    // A new TSettings on the same file proves the values came back from the saved text, not from
    // memory.
    TSettings reloaded(file);
    reloaded.LoadSettings();
    for (int i = 0; i < Setting_Count; ++i) {
        const auto index = static_cast<TSettingIndex>(i);
        SCOPED_TRACE(SettingInfo(index).key);
        if (SettingInfo(index).isString) {
            EXPECT_EQ(reloaded.Text(index),
                      u" \"Grüße, привет\" ; a=b 日本 " + Utf8ToUtf16(SettingInfo(index).key));
        } else if (index != Setting_TCPCount && index != Setting_SerialCount &&
                   index != Setting_PredefFolderCount) {
            EXPECT_EQ(reloaded.Number(index), -1000 + i * 7919);
        }
    }
    EXPECT_EQ(reloaded.Number(Setting_TCPCount), 5);
    EXPECT_EQ(reloaded.Number(Setting_SerialCount), 4);
    EXPECT_EQ(reloaded.Number(Setting_PredefFolderCount), 2);
    const std::vector<TTCPCheckListItem> tcp = {
        {u"Home", 650, u"192.168.0.5"},      {u"Телефон_$", 0, u"phone.example"},
        {u"v6", 6500, u"fe80::1%eth0"},      {u"with,comma", 65535, u"localhost"},
        {u"\"quoted\"", 1, u"10.0.0.1"},
    };
    EXPECT_EQ(reloaded.TCPConnections(), tcp);
    const std::vector<TSerialConnItem> serial = {
        {3, PhoneType_SonyEricsson, 1024}, {256, PhoneType_Generic, 65535},
        {1, PhoneType_PlainOBEX, 255},     {17, PhoneType_LG, 32767},
    };
    EXPECT_EQ(reloaded.SerialConnections(), serial);
    const std::vector<TPredefinedFolderItem> folders = {
        {u"Phone memory\\Pictures", u"Bilder"},
        {u"C:\\Data\\Ünïcode, \"x\"", u"日本語"},
    };
    EXPECT_EQ(reloaded.PredefinedFolders(), folders);
    ASSERT_NE(reloaded.FindTCPConnection(u"v6"), nullptr);
    EXPECT_EQ(reloaded.FindTCPConnection(u"v6")->port, 6500);
    // Looks up a name differing only in case and expects no match.
    EXPECT_EQ(reloaded.FindTCPConnection(u"HOME"), nullptr);   // exact, case-sensitive
}

TEST(Settings, OnlyChangedValuesAreWritten) {
    TMemorySettingsFile file;
    // Has a comment line and a foreign section, which a save must keep.
    file.text = "; kept\r\n[Settings]\r\nWidth=800\r\nHeight=600\r\n\r\n[Other]\r\nMine=1\r\n";
    TSettings settings(file);
    settings.LoadSettings();
    // Load may already have written missing defaults, so the baseline is taken after it.
    const int writesAfterLoad = file.writes;

    EXPECT_FALSE(settings.SetSetting(Setting_Width, 800));          // same value: no mark
    // A string given for a number setting is refused and leaves no mark.
    EXPECT_FALSE(settings.SetSetting(Setting_Width, std::u16string(u"800")));   // wrong type
    EXPECT_FALSE(settings.IsMarked(Setting_Width));
    EXPECT_TRUE(settings.SaveSettings());
    EXPECT_EQ(file.writes, writesAfterLoad);                         // nothing marked: no write

    // Someone else changes Height behind our back; we change only Width.
    {
        // Edits the stored text directly, as another writer would. The save below must merge its
        // marked keys into the file as it is now, or Height would return to 600.
        TIniDocument edited = TIniDocument::Parse(*file.text);
        edited.Write("Settings", "Height", "612");
        file.text = edited.Text();
    }
    EXPECT_TRUE(settings.SetSetting(Setting_Width, 1024));
    EXPECT_TRUE(settings.IsMarked(Setting_Width));
    ASSERT_TRUE(settings.SaveSettings());
    // A successful save clears the mark, so the same value is not written again.
    EXPECT_FALSE(settings.IsMarked(Setting_Width));
    EXPECT_EQ(file.writes, writesAfterLoad + 1);
    EXPECT_EQ(IniValue(*file.text, "Settings", "Width"), "1024");
    EXPECT_EQ(IniValue(*file.text, "Settings", "Height"), "612");   // not ours to write
    EXPECT_EQ(IniValue(*file.text, "Other", "Mine"), "1");
    EXPECT_NE(file.text->find("; kept"), std::string::npos);
    // Lists that were not touched are not written either.
    EXPECT_EQ(file.text->find("[TCPConn]"), std::string::npos);
    EXPECT_EQ(file.text->find("[SerialConn]"), std::string::npos);

    // The auto-connect fields are stored and marked even when equal.
    settings.StoreSetting(Setting_AutoConnectTransport, 0);
    EXPECT_TRUE(settings.IsMarked(Setting_AutoConnectTransport));
}

TEST(Settings, AFailedWriteKeepsTheMarksForTheNextSavePoint) {
    TMemorySettingsFile file;
    TSettings settings(file);
    settings.LoadSettings();
    file.refuseWrites = true;
    // Both the setting and the serial list are marked before the refused save.
    settings.SetSetting(Setting_Timeout, 45);
    settings.ReplaceSerialConnections({{4, PhoneType_Siemens, 2048}});
    // The save fails and the marks stay, so the next save point still writes them.
    EXPECT_FALSE(settings.SaveSettings());
    EXPECT_TRUE(settings.IsMarked(Setting_Timeout));
    EXPECT_TRUE(settings.SerialListMarked());
    file.refuseWrites = false;
    EXPECT_TRUE(settings.SaveSettings());
    EXPECT_EQ(IniValue(*file.text, "Settings", "Timeout"), "45");
    // The packed value puts the phone type in the top byte, the port minus one in the next byte
    // and the packet size in the low 16 bits. Port 4 is therefore stored as 3.
    EXPECT_EQ(IniValue(*file.text, "SerialConn", "PT000"), std::to_string((48u << 24) + (3u << 16) + 2048u));
}

TEST(Settings, SerialValuesArePackedUnsigned) {
    // COM3, Sony Ericsson, 1024 bytes.
    EXPECT_EQ(PackSerialConnection({3, PhoneType_SonyEricsson, 1024}), 537003008u);
    // The generic phone type sets the top bit: 240 * 2^24 does not fit a signed 32-bit value.
    EXPECT_EQ(PackSerialConnection({5, PhoneType_Generic, 4096}), 0xF0041000u);

    TMemorySettingsFile file;
    // The count says 7, but only the readable nonzero entries that fit in 32 bits become
    // connections; four are kept.
    file.text =
        "[Settings]\r\nSerialCount=7\r\n[SerialConn]\r\n"
        "PT000=4026798080\r\n"    // generic, COM5, 4096, as written now
        "PT001=-268169216\r\n"    // the same 32 bits as older files held them (signed)
        "PT002=0\r\n"             // skipped
        "PT003=537002084\r\n"     // COM3, type 32, packet size 100: raised to 255
        "PT004=1879048192\r\n"    // LG on bits 23-16 = 0: COM1
        "PT005=text\r\n"          // unreadable: skipped
        "PT006=16777216000\r\n";  // beyond 32 bits: skipped
    // PT003 decodes as 0x20020064, a packet size of 100, which loading raises to 255. PT001 plus
    // 2^32 equals PT000, so both give the same connection.
    TSettings settings(file);
    settings.LoadSettings();
    const std::vector<TSerialConnItem> expected = {
        {5, PhoneType_Generic, 4096},
        {5, PhoneType_Generic, 4096},
        {3, PhoneType_SonyEricsson, 255},
        {1, PhoneType_LG, 0},
    };
    ASSERT_EQ(settings.SerialConnections().size(), 4u);
    EXPECT_EQ(settings.SerialConnections()[0], expected[0]);
    EXPECT_EQ(settings.SerialConnections()[1], expected[1]);
    EXPECT_EQ(settings.SerialConnections()[2], expected[2]);
    EXPECT_EQ(settings.SerialConnections()[3].port, 1);
    // PT004 holds a packet size of 0, which also comes back raised to 255.
    EXPECT_EQ(settings.SerialConnections()[3].maxPacketSize, 255);

    // A type no phone has is not a connection.
    TSerialConnItem item;
    // The type byte 0x05 is no known phone type, so unpacking fails. An all-zero value fails the
    // same way.
    EXPECT_FALSE(UnpackSerialConnection(0x05000400u, item));
    EXPECT_FALSE(UnpackSerialConnection(0u, item));
}

TEST(Settings, TCPListReading) {
    TMemorySettingsFile file;
    // Claims 300 entries and writes 300 lines in the form name,host,port, one past the limit many
    // times over.
    std::string text = "[Settings]\r\nTCPCount=300\r\n[TCPConn]\r\n";
    for (int i = 0; i < 300; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "TCP%.3d=n%d,10.0.0.%d,%d\r\n", i, i, i % 250, 600 + i);
        text += line;
    }
    file.text = text;
    TSettings settings(file);
    settings.LoadSettings();
    // Reading stops after 256 entries, and the stored count is corrected to match.
    EXPECT_EQ(settings.TCPConnections().size(), 256u);   // only TCP000..TCP255
    EXPECT_EQ(settings.Number(Setting_TCPCount), 256);
    EXPECT_EQ(settings.TCPConnections().back().name, u"n255");

    // Lines without a comma and empty lines are skipped. A port that is not a number ends the
    // list, so TCP005 is never read. "[::1]" keeps its brackets as the host.
    file.text =
        "[Settings]\r\nTCPCount=6\r\n[TCPConn]\r\n"
        "TCP000=Office,192.168.0.5,650\r\n"
        "TCP001=no comma at all\r\n"       // skipped
        "TCP002=\r\n"                      // skipped
        "TCP003=Lab,[::1],7000\r\n"
        "TCP004=Broken,host,notaport\r\n"  // ends the list
        "TCP005=Never,10.0.0.1,650\r\n";
    TSettings second(file);
    second.LoadSettings();
    const std::vector<TTCPCheckListItem> expected = {
        {u"Office", 650, u"192.168.0.5"},
        {u"Lab", 7000, u"[::1]"},
    };
    EXPECT_EQ(second.TCPConnections(), expected);
}

TEST(Settings, FolderListReading) {
    TMemorySettingsFile file;
    // Numbering starts at 1 here. A missing alias skips that entry and reading goes on. An empty
    // alias ends the list, so E is never read.
    file.text =
        "[Settings]\r\nPredefFolderCount=5\r\n[PredefFolders]\r\n"
        "Folder1=A\r\nAlias1=a\r\n"
        "Folder2=B\r\n"                 // no alias: skipped, reading goes on
        "Folder3=C\r\nAlias3=c\r\n"
        "Folder4=D\r\nAlias4=\r\n"      // empty alias: stops
        "Folder5=E\r\nAlias5=e\r\n";
    TSettings settings(file);
    settings.LoadSettings();
    const std::vector<TPredefinedFolderItem> expected = {{u"A", u"a"}, {u"C", u"c"}};
    EXPECT_EQ(settings.PredefinedFolders(), expected);
}

TEST(Settings, LongTextsAreCutOnCharacterBoundaries) {
    // 764 ASCII bytes and then a 2-byte character: the cut at 765 would split it.
    const std::string text = std::string(764, 'a') + "é" + "tail";
    // The 2-byte character would straddle byte 765, so it is dropped whole, and "tail" with it.
    EXPECT_EQ(CutUtf8(text, 765), std::string(764, 'a'));
    EXPECT_EQ(CutUtf8("日本語", 7), "日本");
    // "日本語" is 9 bytes. Limits of 7 and 6 both land on the 6-byte boundary after the second
    // character.
    EXPECT_EQ(CutUtf8("日本語", 6), "日本");
    EXPECT_EQ(CutUtf8("abc", 765), "abc");
    // The emoji is a surrogate pair. 255 units plus 2 would exceed 256, so the whole pair goes.
    EXPECT_EQ(CutUtf16(std::u16string(255, u'x') + u"\U0001F600", 256), std::u16string(255, u'x'));

    TMemorySettingsFile file;
    TSettings settings(file);
    settings.LoadSettings();
    // 255 three-byte characters (765 bytes exactly) fit whole; one more 2-byte
    // character on top of 764 ASCII bytes is dropped whole.
    settings.SetSetting(Setting_Who, std::u16string(255, u'語'));
    // 200 ASCII bytes plus 56 two-byte characters is 312 bytes, well under the limit, so nothing
    // is cut.
    settings.SetSetting(Setting_PathBrowse, Utf8ToUtf16(std::string(200, 'a')) + std::u16string(56, u'é'));
    ASSERT_TRUE(settings.SaveSettings());
    const std::string who = IniValue(*file.text, "Settings", "Who");
    // 255 three-byte characters are exactly 765 bytes, which fits whole.
    EXPECT_EQ(who.size(), 765u);
    const std::string path = IniValue(*file.text, "Settings", "PathBrowse");
    EXPECT_EQ(path.size(), 200u + 56u * 2u);
    // Read back as valid text of at most 256 characters.
    TSettings reloaded(file);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Text(Setting_Who), std::u16string(255, u'語'));
}

// Removing entries, with nothing added, must still count as a change and reach the file.
TEST(SettingsListsEdit, RemoveAloneIsSaved) {
    TMemorySettingsFile file;
    {
        TSettings settings(file);
        settings.LoadSettings();
        settings.ReplaceTCPConnections({{u"a", 650, u"h1"}, {u"b", 650, u"h2"}, {u"c", 650, u"h3"}});
        settings.ReplacePredefinedFolders({{u"P1", u"A1"}, {u"P2", u"A2"}});
        ASSERT_TRUE(settings.SaveSettings());
    }
    {
        TSettings settings(file);
        settings.LoadSettings();
        TSettingsListsEdit edit(settings);
        // Removes index 1 ("b") from the TCP list and index 0 ("P1") from the folders.
        edit.RemoveTCP({1});
        edit.RemoveFolders({0});
        EXPECT_TRUE(edit.TCPChanged());
        EXPECT_TRUE(edit.FoldersChanged());
        EXPECT_FALSE(edit.SerialChanged());
        // Copies the changed lists back into the settings. The save that follows then writes them.
        EXPECT_TRUE(edit.ApplyTo(settings));
        ASSERT_TRUE(settings.SaveSettings());
    }
    TSettings reloaded(file);
    reloaded.LoadSettings();
    const std::vector<TTCPCheckListItem> tcp = {{u"a", 650, u"h1"}, {u"c", 650, u"h3"}};
    EXPECT_EQ(reloaded.TCPConnections(), tcp);
    const std::vector<TPredefinedFolderItem> folders = {{u"P2", u"A2"}};
    EXPECT_EQ(reloaded.PredefinedFolders(), folders);
}

TEST(SettingsListsEdit, SerialRules) {
    TMemorySettingsFile file;
    TSettings settings(file);
    settings.LoadSettings();
    TSettingsListsEdit edit(settings);
    // Duplicates are judged by port and phone type together: the same COM3 with another size is a
    // duplicate, while COM3 with another type is not.
    EXPECT_EQ(edit.AddSerial({3, PhoneType_Nokia, 1024}), TListEditResult::Done);
    EXPECT_EQ(edit.AddSerial({3, PhoneType_Nokia, 4096}), TListEditResult::Duplicate);
    EXPECT_EQ(edit.AddSerial({3, PhoneType_Siemens, 1024}), TListEditResult::Done);
    // Ports run from 1 to 256, because the stored byte holds the port minus one.
    EXPECT_EQ(edit.AddSerial({0, PhoneType_Nokia, 1024}), TListEditResult::Invalid);    // COM0 has no stored form
    EXPECT_EQ(edit.AddSerial({257, PhoneType_Nokia, 1024}), TListEditResult::Invalid);
    EXPECT_EQ(edit.AddSerial({4, 0x33, 1024}), TListEditResult::Invalid);              // no such phone type
    EXPECT_EQ(edit.EditSerial(1, {3, PhoneType_Nokia, 1024}), TListEditResult::Duplicate);
    EXPECT_EQ(edit.EditSerial(1, {3, PhoneType_Siemens, 1024}), TListEditResult::Unchanged);
    EXPECT_EQ(edit.EditSerial(1, {3, PhoneType_Siemens, 2048}), TListEditResult::Done);
    EXPECT_EQ(edit.EditSerial(7, {3, PhoneType_Siemens, 2048}), TListEditResult::Invalid);

    // A second edit on the same settings starts from their lists, which are still empty because
    // the first edit was never applied.
    TSettingsListsEdit untouched(settings);
    EXPECT_EQ(untouched.EditTCP(0, {}), TListEditResult::Invalid);
    // Removing an index that does not exist marks nothing.
    untouched.RemoveSerial({5});   // nothing there: no change
    EXPECT_FALSE(untouched.SerialChanged());

    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(untouched.AddTCP({u"n", 650, u"h"}), TListEditResult::Done);
    }
    // The 257th TCP entry is refused as Full, matching the 256-entry read limit.
    EXPECT_EQ(untouched.AddTCP({u"n", 650, u"h"}), TListEditResult::Full);
    // A folder path must be nonempty and is refused at 256 characters.
    EXPECT_EQ(untouched.AddFolder({u"", u"alias"}), TListEditResult::Invalid);
    EXPECT_EQ(untouched.AddFolder({std::u16string(256, u'p'), u"alias"}), TListEditResult::Invalid);
}

TEST(SettingsFile, ReadsAndReplacesAFileOnDisk) {
    vtest::ScratchFolder folder("vantrel-settings-", this);
    const std::u16string path = (folder.Path() / "Vantrel.ini").u16string();
    // The file does not exist yet, so the first Read fails. TSettings then writes the defaults on
    // load.
    auto file = OpenLocalSettingsFile(path);
    std::string text;
    EXPECT_FALSE(file->Read(text));   // no file yet
    {
        TSettings settings(*file);
        settings.LoadSettings();
        settings.SetSetting(Setting_AutoConnectName, std::u16string(u"Nokia 6230 — Ürün"));
        ASSERT_TRUE(settings.SaveSettings());
    }
    ASSERT_TRUE(file->Read(text));
    // The non-ASCII name is stored as UTF-8 on a CRLF-terminated line.
    EXPECT_NE(text.find("AutoConnectName=Nokia 6230 — Ürün\r\n"), std::string::npos);
    TSettings reloaded(*file);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Text(Setting_AutoConnectName), u"Nokia 6230 — Ürün");

    // A folder that does not exist cannot be written; nothing is claimed.
    auto nowhere = OpenLocalSettingsFile((folder.Path() / "missing" / "Vantrel.ini").u16string());
    EXPECT_FALSE(nowhere->Write("x"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Vantrel.ini"});   // no temporary file left
}

TEST(Settings, DataFolderBySystemVersion) {
    const struct {
        uint32_t major;
        const char16_t* local;
        const char16_t* roaming;
        const char16_t* chosen;
    } cases[] = {
        {10, u"C:\\Users\\Jürgen\\AppData\\Local", u"R", u"C:\\Users\\Jürgen\\AppData\\Local"},
        {6, u"L", u"R", u"L"},
        {5, u"L", u"R", u"R"},
        {4, u"L", u"R", u"C:\\Vantrel"},
        {6, u"", u"R", u"C:\\Vantrel"},   // variable not set: beside the program
        {5, u"L", u"", u"C:\\Vantrel"},
    };
    for (const auto& c : cases) {
        // Major 6 and 10 take the local folder and 5 takes the roaming folder. Lower versions, and
        // an empty folder string, fall back to the program folder passed last.
        EXPECT_EQ(ChooseDataDir(c.major, c.local, c.roaming, u"C:\\Vantrel"), c.chosen) << c.major;
    }
    EXPECT_EQ(SettingsFilePath(u"C:\\Data"), u"C:\\Data\\Vantrel.ini");
}

TEST(IniDocument, ValuesReadBackAsWritten) {
    // Covers empty values, blanks at either end, paired and unpaired quotes, and "=" or ";" inside
    // a value. Each must read back exactly as written.
    const std::string values[] = {
        "", "plain", " lead", "trail ", "\"both\"", "'single'", "\"open", "a=b;c", "\"", "x\"y\"",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        TIniDocument document;
        document.Write("S", "K", value);
        std::string back;
        ASSERT_TRUE(TIniDocument::Parse(document.Text()).Read("S", "K", back));
        EXPECT_EQ(back, value);
    }
    // Line breaks cannot live in a key line: they become blanks, and the next key survives.
    TIniDocument document;
    document.Write("S", "K", "one\r\ntwo");
    document.Write("S", "Next", "1");
    std::string back;
    const TIniDocument parsed = TIniDocument::Parse(document.Text());
    ASSERT_TRUE(parsed.Read("S", "K", back));
    // Each of the two line-break characters became one blank, giving two blanks between the words.
    EXPECT_EQ(back, "one  two");
    ASSERT_TRUE(parsed.Read("s", "next", back));   // names ignore case
    EXPECT_EQ(back, "1");
}

}  // namespace
