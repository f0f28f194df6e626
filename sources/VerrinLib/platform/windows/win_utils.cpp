#include "sources/VerrinLib/platform/windows/win_utils.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/os/user_folders.h"
#include "platform/os/windows_facts.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/platform/linux/detail/common_controls.h"
#include "sources/VerrinLib/platform/linux/detail/embedded_resources.h"
#include "sources/VerrinLib/platform/linux/detail/message_queues.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/linux/detail/window_classes.h"
#include "sources/VerrinLib/platform/windows/registry.h"
#include "sources/VerrinLib/string/formatting.h"

namespace Verrin::WinApi {

namespace {

struct MessageName {
    uint32_t id;
    const char16_t* name;
};
// Sorted by identifier.
constexpr MessageName kMessageNames[] = {
    {1, u"WM_CREATE"},
    {2, u"WM_DESTROY"},
    {3, u"WM_MOVE"},
    {5, u"WM_SIZE"},
    {6, u"WM_ACTIVATE"},
    {7, u"WM_SETFOCUS"},
    {8, u"WM_KILLFOCUS"},
    {10, u"WM_ENABLE"},
    {11, u"WM_SETREDRAW"},
    {12, u"WM_SETTEXT"},
    {13, u"WM_GETTEXT"},
    {14, u"WM_GETTEXTLENGTH"},
    {15, u"WM_PAINT"},
    {16, u"WM_CLOSE"},
    {17, u"WM_QUERYENDSESSION"},
    {18, u"WM_QUIT"},
    {19, u"WM_QUERYOPEN"},
    {20, u"WM_ERASEBKGND"},
    {21, u"WM_SYSCOLORCHANGE"},
    {22, u"WM_ENDSESSION"},
    {24, u"WM_SHOWWINDOW"},
    {26, u"WM_WININICHANGE"},
    {27, u"WM_DEVMODECHANGE"},
    {28, u"WM_ACTIVATEAPP"},
    {29, u"WM_FONTCHANGE"},
    {30, u"WM_TIMECHANGE"},
    {31, u"WM_CANCELMODE"},
    {32, u"WM_SETCURSOR"},
    {33, u"WM_MOUSEACTIVATE"},
    {34, u"WM_CHILDACTIVATE"},
    {35, u"WM_QUEUESYNC"},
    {36, u"WM_GETMINMAXINFO"},
    {39, u"WM_ICONERASEBKGND"},
    {40, u"WM_NEXTDLGCTL"},
    {42, u"WM_SPOOLERSTATUS"},
    {43, u"WM_DRAWITEM"},
    {44, u"WM_MEASUREITEM"},
    {45, u"WM_DELETEITEM"},
    {46, u"WM_VKEYTOITEM"},
    {47, u"WM_CHARTOITEM"},
    {48, u"WM_SETFONT"},
    {49, u"WM_GETFONT"},
    {50, u"WM_SETHOTKEY"},
    {55, u"WM_QUERYDRAGICON"},
    {57, u"WM_COMPAREITEM"},
    {65, u"WM_COMPACTING"},
    {70, u"WM_WINDOWPOSCHANGING"},
    {71, u"WM_WINDOWPOSCHANGED"},
    {72, u"WM_POWER"},
    {74, u"WM_COPYDATA"},
    {78, u"WM_NOTIFY"},
    {82, u"WM_TCARD"},
    {83, u"WM_HELP"},
    {123, u"WM_CONTEXTMENU"},
    {124, u"WM_STYLECHANGING"},
    {125, u"WM_STYLECHANGED"},
    {126, u"WM_DISPLAYCHANGE"},
    {127, u"WM_GETICON"},
    {128, u"WM_SETICON"},
    {129, u"WM_NCCREATE"},
    {130, u"WM_NCDESTROY"},
    {131, u"WM_NCCALCSIZE"},
    {132, u"WM_NCHITTEST"},
    {133, u"WM_NCPAINT"},
    {134, u"WM_NCACTIVATE"},
    {135, u"WM_GETDLGCODE"},
    {160, u"WM_NCMOUSEMOVE"},
    {161, u"WM_NCLBUTTONDOWN"},
    {162, u"WM_NCLBUTTONUP"},
    {163, u"WM_NCLBUTTONDBLCLK"},
    {164, u"WM_NCRBUTTONDOWN"},
    {165, u"WM_NCRBUTTONUP"},
    {166, u"WM_NCRBUTTONDBLCLK"},
    {167, u"WM_NCMBUTTONDOWN"},
    {168, u"WM_NCMBUTTONUP"},
    {169, u"WM_NCMBUTTONDBLCLK"},
    {256, u"WM_KEYDOWN"},
    {257, u"WM_KEYUP"},
    {258, u"WM_CHAR"},
    {259, u"WM_DEADCHAR"},
    {260, u"WM_SYSKEYDOWN"},
    {261, u"WM_SYSKEYUP"},
    {262, u"WM_SYSCHAR"},
    {263, u"WM_SYSDEADCHAR"},
    {265, u"WM_KEYLAST"},
    {272, u"WM_INITDIALOG"},
    {273, u"WM_COMMAND"},
    {274, u"WM_SYSCOMMAND"},
    {275, u"WM_TIMER"},
    {276, u"WM_HSCROLL"},
    {277, u"WM_VSCROLL"},
    {278, u"WM_INITMENU"},
    {279, u"WM_INITMENUPOPUP"},
    {287, u"WM_MENUSELECT"},
    {288, u"WM_MENUCHAR"},
    {289, u"WM_ENTERIDLE"},
    {306, u"WM_CTLCOLORMSGBOX"},
    {307, u"WM_CTLCOLOREDIT"},
    {308, u"WM_CTLCOLORLISTBOX"},
    {309, u"WM_CTLCOLORBTN"},
    {310, u"WM_CTLCOLORDLG"},
    {311, u"WM_CTLCOLORSCROLLBAR"},
    {312, u"WM_CTLCOLORSTATIC"},
    {512, u"WM_MOUSEMOVE"},
    {513, u"WM_LBUTTONDOWN"},
    {514, u"WM_LBUTTONUP"},
    {515, u"WM_LBUTTONDBLCLK"},
    {516, u"WM_RBUTTONDOWN"},
    {517, u"WM_RBUTTONUP"},
    {518, u"WM_RBUTTONDBLCLK"},
    {519, u"WM_MBUTTONDOWN"},
    {520, u"WM_MBUTTONUP"},
    {521, u"WM_MBUTTONDBLCLK"},
    {522, u"WM_MOUSEWHEEL"},
    {528, u"WM_PARENTNOTIFY"},
    {529, u"WM_ENTERMENULOOP"},
    {530, u"WM_EXITMENULOOP"},
    {532, u"WM_SIZING"},
    {533, u"WM_CAPTURECHANGED"},
    {534, u"WM_MOVING"},
    {536, u"WM_POWERBROADCAST"},
    {537, u"WM_DEVICECHANGE"},
    {544, u"WM_MDICREATE"},
    {545, u"WM_MDIDESTROY"},
    {546, u"WM_MDIACTIVATE"},
    {547, u"WM_MDIRESTORE"},
    {548, u"WM_MDINEXT"},
    {549, u"WM_MDIMAXIMIZE"},
    {550, u"WM_MDITILE"},
    {551, u"WM_MDICASCADE"},
    {552, u"WM_MDIICONARRANGE"},
    {553, u"WM_MDIGETACTIVE"},
    {560, u"WM_MDISETMENU"},
    {563, u"WM_DROPFILES"},
    {564, u"WM_MDIREFRESHMENU"},
    {641, u"WM_IME_SETCONTEXT"},
    {642, u"WM_IME_NOTIFY"},
    {643, u"WM_IME_CONTROL"},
    {644, u"WM_IME_COMPOSITIONFULL"},
    {645, u"WM_IME_SELECT"},
    {646, u"WM_IME_CHAR"},
    {648, u"WM_IME_REQUEST"},
    {656, u"WM_IME_KEYDOWN"},
    {657, u"WM_IME_KEYUP"},
    {672, u"WM_NCMOUSEHOVER"},
    {673, u"WM_MOUSEHOVER"},
    {674, u"WM_NCMOUSELEAVE"},
    {675, u"WM_MOUSELEAVE"},
    {689, u"WM_WTSSESSION_CHANGE"},
    {704, u"WM_TABLET_FIRST"},
    {735, u"WM_TABLET_LAST"},
    {736, u"WM_DPICHANGED"},
    {768, u"WM_CUT"},
    {769, u"WM_COPY"},
    {770, u"WM_PASTE"},
    {771, u"WM_CLEAR"},
    {772, u"WM_UNDO"},
    {773, u"WM_RENDERFORMAT"},
    {774, u"WM_RENDERALLFORMATS"},
    {775, u"WM_DESTROYCLIPBOARD"},
    {776, u"WM_DRAWCLIPBOARD"},
    {777, u"WM_PAINTCLIPBOARD"},
    {778, u"WM_VSCROLLCLIPBOARD"},
    {779, u"WM_SIZECLIPBOARD"},
    {780, u"WM_ASKCBFORMATNAME"},
    {781, u"WM_CHANGECBCHAIN"},
    {782, u"WM_HSCROLLCLIPBOARD"},
    {783, u"WM_QUERYNEWPALETTE"},
    {784, u"WM_PALETTEISCHANGING"},
    {785, u"WM_PALETTECHANGED"},
    {786, u"WM_HOTKEY"},
    {791, u"WM_PRINT"},
    {792, u"WM_PRINTCLIENT"},
    {793, u"WM_APPCOMMAND"},
    {794, u"WM_THEMECHANGED"},
    {797, u"WM_CLIPBOARDUPDATE"},
    {798, u"WM_DWMCOMPOSITIONCHANGED"},
    {799, u"WM_DWMNCRENDERINGCHANGED"},
    {800, u"WM_DWMCOLORIZATIONCOLORCHANGED"},
    {801, u"WM_DWMWINDOWMAXIMIZEDCHANGE"},
    {803, u"WM_DWMSENDICONICTHUMBNAIL"},
    {806, u"WM_DWMSENDICONICLIVEPREVIEWBITMAP"},
    {831, u"WM_GETTITLEBARINFOEX"},
    {856, u"WM_HANDHELDFIRST"},
    {863, u"WM_HANDHELDLAST"},
    {864, u"WM_AFXFIRST"},
    {895, u"WM_AFXLAST"},
    {896, u"WM_PENWINFIRST"},
    {911, u"WM_PENWINLAST"},
    {1025, u"TTM_ACTIVATE"},
    {1027, u"TTM_SETDELAYTIME"},
    {1031, u"TTM_RELAYEVENT"},
    {1037, u"TTM_GETTOOLCOUNT"},
    {1040, u"TTM_WINDOWFROMPOINT"},
    {1041, u"TTM_TRACKACTIVATE"},
    {1042, u"TTM_TRACKPOSITION"},
    {1043, u"TTM_SETTIPBKCOLOR"},
    {1044, u"TTM_SETTIPTEXTCOLOR"},
    {1045, u"TTM_GETDELAYTIME"},
    {1046, u"TTM_GETTIPBKCOLOR"},
    {1047, u"TTM_GETTIPTEXTCOLOR"},
    {1048, u"TTM_SETMAXTIPWIDTH"},
    {1049, u"TTM_GETMAXTIPWIDTH"},
    {1050, u"TTM_SETMARGIN"},
    {1051, u"TTM_GETMARGIN"},
    {1052, u"TTM_POP"},
    {1053, u"TTM_UPDATE"},
    {1054, u"TTM_GETBUBBLESIZE"},
    {1055, u"TTM_ADJUSTRECT"},
    {1057, u"TTM_SETTITLE"},
    {1058, u"TTM_POPUP"},
    {1059, u"TTM_GETTITLE"},
    {1074, u"TTM_ADDTOOL"},
    {1075, u"TTM_DELTOOL"},
    {1076, u"TTM_NEWTOOLRECT"},
    {1077, u"TTM_GETTOOLINFO"},
    {1078, u"TTM_SETTOOLINFO"},
    {1079, u"TTM_HITTEST"},
    {1080, u"TTM_GETTEXT"},
    {1081, u"TTM_UPDATETIPTEXT"},
    {1082, u"TTM_ENUMTOOLS"},
    {1083, u"TTM_GETCURRENTTOOL"},
    {8203, u"TTM_SETWINDOWTHEME"},
    {32768, u"WM_APP"},
};

// uuid_t holds the bytes in network order; the record keeps its first three fields as numbers.
void toUuid(const Guid& guid, uuid_t bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(guid.data1 >> (24 - 8 * i));
    bytes[4] = static_cast<unsigned char>(guid.data2 >> 8);
    bytes[5] = static_cast<unsigned char>(guid.data2);
    bytes[6] = static_cast<unsigned char>(guid.data3 >> 8);
    bytes[7] = static_cast<unsigned char>(guid.data3);
    std::memcpy(bytes + 8, guid.data4, 8);
}

Guid fromUuid(const uuid_t bytes) {
    Guid guid;
    for (int i = 0; i < 4; ++i) guid.data1 = guid.data1 << 8 | bytes[i];
    guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.data4, bytes + 8, 8);
    return guid;
}

Optional<Io::Path> existingFolder(const std::string& folder) {
    struct stat info;
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return Io::Path(String::fromUtf8((folder + "/").c_str(), '?'));
}

std::string home() {
    const char* text = std::getenv("HOME");
    return text && *text == '/' ? std::string(text) : std::string();
}

Optional<Io::Path> installPath(const String& key, const String& name) {
    Optional<String> text = Registry::getStringValue(key, name);
    if (!text) return {};
    return Io::Path(text.value());
}

}  // namespace

String getErrorMessage(uint32_t code) {
    String text;
    const bool found = code >= 12000 && code <= 12175 ? Linux::internetErrorText(code, text)
                                                      : Linux::systemErrorText(code, text);
    if (found) return String(text.view().getTrimmed(StringView::Trim::Both));
    return String(u"Error code ") + Str::toDecimal(code);
}

String getLastErrorMessage() {
    // The system's own reason where it gave one: the code alone may stand for several.
    if (const int reason = Linux::lastErrorReason()) return String::fromUtf8(std::strerror(reason), '?');
    return getErrorMessage(Linux::lastError());
}

Optional<ArrayView<const uint8_t>> getFileResourceData(ModuleHandle module, const String& name) {
    const Linux::EmbeddedResource* resource =
        Linux::findEmbeddedResource(module, Linux::kFileResource, name, 0);
    if (!resource) return {};
    return ArrayView<const uint8_t>(resource->data, resource->size);
}

Optional<String> getStringResource(ModuleHandle module, int32_t id) {
    const Linux::EmbeddedResource* resource =
        Linux::findEmbeddedResource(module, Linux::kStringResource, String(), id);
    if (!resource || resource->size <= 0) return {};
    String text = String::fromUtf8(reinterpret_cast<const char*>(resource->data),
                                   static_cast<int>(resource->size), '?');
    if (text.length() > 2047) text = String(text.text(), 2047);  // the 2048-unit buffer
    return text;
}

Optional<FileVersionInfo> getFileVersionInfo(const Io::Path& file) {
    uint16_t parts[4];
    if (!kxos::readFileVersion(file.nativeStr().toUtf8('?').text(), parts)) return {};
    return FileVersionInfo{parts[0], parts[1], parts[2], parts[3]};
}

Optional<Io::Path> getKnownFolder(const Guid& folder) {
    if (folder == KnownFolder::kRoamingAppData || folder == KnownFolder::kLocalAppData)
        return existingFolder(kxos::localAppDataFolder());
    if (folder == KnownFolder::kProfile) return existingFolder(home());
    if (folder == KnownFolder::kDocuments) return existingFolder(home().empty() ? "" : home() + "/Documents");
    if (folder == KnownFolder::kDesktop) return existingFolder(home().empty() ? "" : home() + "/Desktop");
    return {};
}

// No split token to raise; the administrator is the effective root user.
bool canUacElevate() { return false; }
bool isUacElevated() { return ::geteuid() == 0; }
bool hasAdminPrivileges() { return ::geteuid() == 0; }

String guidToString(const Guid& guid) {
    uuid_t bytes;
    toUuid(guid, bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return String::fromAscii(text);
}

Optional<Guid> stringToGuid(const String& text) {
    if (text.length() != 36) return {};
    const String::CharBuffer<char> ascii = text.toAscii('_');
    uuid_t bytes;
    if (uuid_parse(ascii.text(), bytes) != 0) return {};
    return fromUuid(bytes);
}

String messageIdToString(uint32_t message) {
    int lo = 0, hi = static_cast<int>(std::size(kMessageNames));
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (kMessageNames[mid].id == message) return String(kMessageNames[mid].name);
        if (kMessageNames[mid].id < message)
            lo = mid + 1;
        else
            hi = mid;
    }
    return String(u"Unknown message: ") + Str::toHexadecimal(message, true);
}

// No keyboard state reaches the library's threads without windows.
// The program reports what its toolkit knows; headless, every key is up.
bool isKeyDown(int32_t virtualKey) { return Linux::isKeyDown(virtualKey); }

bool setWindowTitle(WindowHandle window, const String& title) { return Linux::setWindowText(window, title); }

ModuleHandle getModuleHandle(const void* address) {
    Dl_info info;
    if (!address || ::dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

__attribute__((noinline)) ModuleHandle getMyModuleHandle() {
    return getModuleHandle(__builtin_return_address(0));
}

Optional<Io::Path> backburnerInstallPath(int32_t version) {
    const String number = int32ToText(version) + u".0";
    for (const char16_t* key : {u"HKEY_LOCAL_MACHINE/SOFTWARE/Wow6432Node/Autodesk/backburner/",
                                u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/backburner/"})
        if (Optional<Io::Path> path = installPath(String(key) + number, String(u"InstallDir"))) return path;
    return {};
}

Optional<Io::Path> maxInstallPath(int32_t year) {
    static const char16_t* const kLanguages[] = {u"",           u"/MAX-1:409", u"/MAX-1:40C", u"/MAX-1:407",
                                                 u"/MAX-1:411", u"/MAX-1:412", u"/MAX-1:804"};
    const String number = int32ToText(year - 1998) + u".0";
    for (const char16_t* language : kLanguages)
        for (const char16_t* product : {u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/",
                                        u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMaxDesign/"})
            if (Optional<Io::Path> path =
                    installPath(String(product) + number + String(language), String(u"Installdir")))
                return path;
    return {};
}

namespace Detail {

String makeUniqueWindowClassName(ModuleHandle module, const String& base) {
    String name(base.view());
    for (int32_t counter = 0; Linux::findWindowClass(module, name); ++counter)
        name = base + int32ToText(counter);
    return name;
}

Optional<String> windowTitle(WindowHandle window) {
    String text;
    if (!Linux::getWindowText(window, text)) return {};
    return text;
}

bool registerWindowClass(ModuleHandle module, const String& name) {
    return Linux::registerWindowClass(module, name);
}
bool unregisterWindowClass(ModuleHandle module, const String& name) {
    return Linux::unregisterWindowClass(module, name);
}

}  // namespace Detail

}  // namespace Verrin::WinApi
