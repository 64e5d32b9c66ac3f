// The program's persistent state: 39 named settings (the 38 of the first releases and
// the update server) and three stored lists (TCP
// connections, serial connections, predefined phone folders), read once from
// "Vantrel.ini" at start-up and written back lazily: only changed values and
// lists, at the save points. Portable; the file itself goes through TSettingsFile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/ini_document.h"

enum TSettingIndex : uint8_t {
    Setting_Width, Setting_Height, Setting_X, Setting_Y, Setting_SavePosition,
    Setting_OnlyOneInstance, Setting_MinimizeToSysTray, Setting_ShowHiddenFile, Setting_StartupIn,
    Setting_StartupIsSF, Setting_StartupSF, Setting_LocalViewStyle, Setting_LocalViewStyleDefault,
    Setting_RemoteViewStyle, Setting_RemoteViewSortColumn, Setting_RemoteViewSortDirection,
    Setting_WindowState, Setting_ShowProgressTime, Setting_ShowSplashScreen, Setting_ShowTips,
    Setting_TCPCount, Setting_SerialCount, Setting_PredefFolderCount, Setting_SelectedService,
    Setting_PreserveFileDate, Setting_MaxPacketSize, Setting_Timeout, Setting_DeviceViewStyle,
    Setting_AutoConnect, Setting_AutoConnectTransport, Setting_AutoConnectService,
    Setting_DelayBetweenPush,
    // The strings follow the integers.
    Setting_Who, Setting_StartupDirectory, Setting_PathBrowse, Setting_Language,
    Setting_AutoConnectName, Setting_AutoConnectAddress,
    // Beyond the 38 the first releases had: the update check's server ("host" or
    // "host:port"), so it can be pointed elsewhere.
    Setting_UpdateServer,
    Setting_Count
};

// An integer or a wide string, as the setting's type says.
using TSettingValue = std::variant<int32_t, std::u16string>;

struct TSettingInfo {
    const char* key;           // key in section "Settings"
    bool isString;
    int32_t numberDefault;
    const char16_t* textDefault;
};
const TSettingInfo& SettingInfo(TSettingIndex index);

constexpr const char* SettingsFileName = "Vantrel.ini";

// The per-user data folder that holds the settings file, by the system's major
// version: 6 and up the "LOCALAPPDATA" folder, 5 the "APPDATA" folder, older
// systems the program's own folder. A variable that is not set falls back to the
// program's folder too, so the file always has a place.
std::u16string ChooseDataDir(uint32_t windowsMajorVersion, const std::u16string& localAppData,
                             const std::u16string& appData, const std::u16string& appDir);
// DataDir + "\" + "Vantrel.ini".
std::u16string SettingsFilePath(const std::u16string& dataDir);
constexpr size_t MaxStoredConnections = 256;   // per list
constexpr size_t MaxSettingTextChars = 256;    // a string setting is cut to this many UTF-16 units on reading
constexpr size_t MaxSettingTextBytes = 765;    // and to this many UTF-8 bytes on writing
constexpr size_t MaxFolderPathChars = 255;
constexpr size_t MaxFolderAliasChars = 63;

// A stored TCP connection ("TCP%.3d" = "name,address,port"); port 0: asked for when connecting.
struct TTCPCheckListItem {
    std::u16string name;
    uint16_t port = 0;
    std::u16string address;
    bool operator==(const TTCPCheckListItem&) const = default;
};

// A stored serial connection ("PT%.3d" = one packed unsigned 32-bit value).
struct TSerialConnItem {
    uint16_t port = 1;             // COM port number, 1..256
    uint8_t phoneType = 0;         // PhoneType_... of the cable code
    uint16_t maxPacketSize = 1024; // 255..65535
    bool operator==(const TSerialConnItem&) const = default;
};
// type in bits 31-24, port - 1 in bits 23-16, packet size in bits 15-0. Unsigned:
// the generic phone type (240) sets the top bit.
uint32_t PackSerialConnection(const TSerialConnItem& item);
// False for a value no entry can have written (0, an unknown phone type).
bool UnpackSerialConnection(uint32_t packed, TSerialConnItem& item);

struct TPredefinedFolderItem {
    std::u16string path;    // at most 255 characters
    std::u16string alias;   // at most 63 characters
    bool operator==(const TPredefinedFolderItem&) const = default;
};

// Where the settings text lives: the file, or memory in tests.
class TSettingsFile {
public:
    virtual ~TSettingsFile() = default;
    // False when there is no file (or it cannot be read): the defaults apply.
    virtual bool Read(std::string& text) = 0;
    // False when the text could not be stored; the file is then as it was.
    virtual bool Write(const std::string& text) = 0;
};

// The settings file on disk. Written to a new file beside it that then replaces the
// old one in one step, so a failed or interrupted save leaves the old file whole.
// Larger files than any settings file can be (1 MiB) are not read.
std::unique_ptr<TSettingsFile> OpenLocalSettingsFile(const std::u16string& path);

class TSettings {
public:
    explicit TSettings(TSettingsFile& file);

    // Reads the file. Keys that are missing are written with their defaults at once,
    // so a first start leaves a complete "Settings" section. Clears every mark.
    void LoadSettings();

    const TSettingValue& GetSetting(TSettingIndex index) const { return values_[index]; }
    int32_t Number(TSettingIndex index) const;
    std::u16string Text(TSettingIndex index) const;

    // Stores and marks the value when it differs from the current one (a value of the
    // wrong type is refused). True when something changed.
    bool SetSetting(TSettingIndex index, const TSettingValue& value);
    // Stores and marks without comparing (the auto-connect fields after a connection).
    void StoreSetting(TSettingIndex index, const TSettingValue& value);
    bool IsMarked(TSettingIndex index) const { return marks_[index]; }

    // Writes every marked setting and list, then clears those marks. Returns false
    // when the file could not be written; the marks then stay, so the next save
    // point tries again.
    bool SaveSettings();

    const std::vector<TTCPCheckListItem>& TCPConnections() const { return tcp_; }
    const std::vector<TSerialConnItem>& SerialConnections() const { return serial_; }
    const std::vector<TPredefinedFolderItem>& PredefinedFolders() const { return folders_; }
    // Replace a whole list, mark it and set its count setting (the settings dialog's close).
    void ReplaceTCPConnections(std::vector<TTCPCheckListItem> items);
    void ReplaceSerialConnections(std::vector<TSerialConnItem> items);
    void ReplacePredefinedFolders(std::vector<TPredefinedFolderItem> items);
    bool TCPListMarked() const { return tcpMarked_; }
    bool SerialListMarked() const { return serialMarked_; }
    bool FolderListMarked() const { return foldersMarked_; }

    // The first stored TCP connection named exactly `name`, or null.
    const TTCPCheckListItem* FindTCPConnection(const std::u16string& name) const;

private:
    void LoadTCPList();
    void LoadSerialList();
    void LoadFolderList();
    // The count setting clamped to 0..limit, in the table too.
    size_t ListCount(TSettingIndex countSetting, size_t limit);

    TSettingsFile& file_;
    TIniDocument document_;
    TSettingValue values_[Setting_Count];
    bool marks_[Setting_Count] = {};
    std::vector<TTCPCheckListItem> tcp_;
    std::vector<TSerialConnItem> serial_;
    std::vector<TPredefinedFolderItem> folders_;
    bool tcpMarked_ = false;
    bool serialMarked_ = false;
    bool foldersMarked_ = false;
};

// Text helpers the settings use, public for their tests.
// `text` cut to at most `maxBytes` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t maxBytes);
// `text` cut to at most `maxUnits` UTF-16 units, never between the halves of a pair.
std::u16string CutUtf16(const std::u16string& text, size_t maxUnits);
// A decimal integer (blanks around allowed, optional sign; "$1F" and "0x1F" hex as
// older writers used) within int64; false for anything else.
bool ParseIniInteger(const std::string& text, int64_t& value);
