// The progress and push-message dialogs on a real display: size, the three layouts,
// texts that fit their labels, no overlapping controls, and the push dialog's
// answers. With VANTREL_TRANSFER_SHOTS set to a folder, screenshots are saved there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/transfer/transfer_progress.h"
#include "app/win/form_progress_win.h"
#include "app/win/form_push_message_win.h"
#include "app/win/transfer_ids.h"
#include "ui/dpi.h"
#include "ui/handles.h"
#include "win/screen_shot_win.h"

namespace {

// Shows the progress and push-message dialogs under a visible owner window and checks their
// layout. Visible children must stay inside the client area and overlap nowhere, and each label
// must fit its text in the label's own font. Pump dispatches this thread's messages for a given
// time, so dialogs paint and timers fire, and SaveScreen writes a bitmap only when the folder
// variable is set. The progress test drives a TTransferProgress through three modes and two
// closes. The push test runs the modal dialog while a thread timer's TPushScript inspects it,
// fills it and presses a button.
void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    MSG message;
    // The unsigned tick difference stays right across a wrap, and the 10 ms sleep keeps the loop
    // from spinning between messages.
    while (::GetTickCount() - start < milliseconds) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
}

void SaveScreen(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    // GetEnvironmentVariableW returns 0 when the variable is unset, and then nothing is saved.
    if (::GetEnvironmentVariableW(L"VANTREL_TRANSFER_SHOTS", folder, MAX_PATH) == 0) return;
    link_test::SaveScreenArea(std::wstring(folder) + L"\\" + name + L".bmp", link_test::WholeScreen());
}

// Reads at most 1023 characters, so longer texts come back cut.
std::wstring Text(HWND control) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(control, text, 1024);
    return text;
}

// Client rectangles of the visible children, and checks that they sit inside the
// dialog, overlap nowhere and show their texts whole.
struct TChild {
    int id;
    RECT box;
};
// Walks the children in Z order and skips hidden ones. Each screen rectangle is converted to the
// dialog's client coordinates: MapWindowPoints with a count of 2 maps both corners of the RECT.
std::vector<TChild> VisibleChildren(HWND dialog) {
    std::vector<TChild> children;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child)) continue;
        RECT box;
        ::GetWindowRect(child, &box);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
        children.push_back({::GetDlgCtrlID(child), box});
    }
    return children;
}

// Checks that every visible child lies within the client rectangle and that no two intersect;
// rectangles that only touch at an edge share no area and pass. Then each visible label's text is
// measured at the label's own width. DT_CALCRECT with DT_WORDBREAK grows the bottom to the lines
// needed: three lines of 13 pixels give 39, which must not exceed the label's height.
void ExpectSoundLayout(HWND dialog, const std::vector<int>& labels) {
    RECT client;
    ::GetClientRect(dialog, &client);
    const std::vector<TChild> children = VisibleChildren(dialog);
    for (size_t i = 0; i < children.size(); ++i) {
        const RECT& a = children[i].box;
        EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= client.right && a.bottom <= client.bottom)
            << "control " << children[i].id << " leaves the dialog";
        for (size_t j = i + 1; j < children.size(); ++j) {
            RECT both;
            EXPECT_FALSE(::IntersectRect(&both, &a, &children[j].box))
                << "controls " << children[i].id << " and " << children[j].id << " overlap";
        }
    }
    for (int id : labels) {
        HWND label = ::GetDlgItem(dialog, id);
        if (!::IsWindowVisible(label)) continue;
        RECT box;
        ::GetClientRect(label, &box);
        HDC dc = ::GetDC(label);
        // The label's font is selected so the measurement matches what the label draws. The old
        // object goes back before the DC is released.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        std::wstring text = Text(label);
        RECT need = {0, 0, box.right, 0};
        ::DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        ::SelectObject(dc, old);
        ::ReleaseDC(label, dc);
        EXPECT_LE(need.right, box.right) << "label " << id << " clips \"" << std::string(text.begin(), text.end())
                                          << "\"";
        EXPECT_LE(need.bottom, box.bottom) << "label " << id << " cuts off \"" << std::string(text.begin(), text.end())
                                            << "\"";
    }
}

struct TOwner {
    // A plain visible window to own the dialogs. The registration result is unchecked because both
    // tests register the same class name.
    TOwner() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"VantrelDialogsTestOwner";
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Vantrel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 800, 600,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TOwner() { ::DestroyWindow(hwnd); }
    HWND hwnd;
};

// For each mode the model is filled with long texts and large figures, then shown and pumped for
// 700 ms so it updates and paints. It is checked for which bars are visible, its texts, title and
// layout, then ended and hidden before the next case.
TEST(TransferDialogsWin, TheProgressDialogInItsThreeModes) {
    TOwner owner;
    TTransferProgress model;
    TFormProgressDialog dialog(model);
    ASSERT_TRUE(dialog.Create(::GetModuleHandleW(nullptr), owner.hwnd));
    HWND hwnd = dialog.Handle();
    const UINT dpi = WindowDpi(hwnd);
    RECT outer;
    ::GetWindowRect(hwnd, &outer);
    EXPECT_EQ(ScaleForDpi(448, dpi), outer.right - outer.left);
    EXPECT_EQ(ScaleForDpi(286, dpi), outer.bottom - outer.top);

    const std::vector<int> lines = {IDC_PROGRESS_TOTAL_LABEL, IDC_PROGRESS_TIME_LABEL, IDC_PROGRESS_MESSAGE,
                                    IDC_PROGRESS_OBJECT_LABEL};
    struct TCase {
        uint8_t mode;
        bool total, object;
        const wchar_t* shot;
    };
    const TCase cases[] = {
        {ProgressMode_BatchAndObject, true, true, L"progress-mode3"},
        {ProgressMode_Object, false, true, L"progress-mode1"},
        {ProgressMode_Batch, true, false, L"progress-mode2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // A long time ago started, so every figure of the time line has digits.
        model.Begin(u"Putting file DSC_2024-08-17_holiday_panorama.jpg...", c.mode, true,
                    static_cast<uint32_t>(::GetTickCount()) - 3723000u);
        model.AddTotalBytes(2000000000);
        model.SetTotal(u"Files/folders processed : 1234 of 5678", 1234, 5678);
        model.SetMessage(u"Putting file DSC_2024-08-17_holiday_panorama_with_a_rather_long_name.jpg...");
        model.Callback(1999999999, 0, 0, 1);
        model.Callback(1999999999, 1234567890, 1234567890, 0);
        dialog.Show();
        Pump(700);
        EXPECT_TRUE(::IsWindowVisible(hwnd));
        EXPECT_EQ(c.total, ::IsWindowVisible(::GetDlgItem(hwnd, IDC_PROGRESS_TOTAL_BAR)) != FALSE);
        EXPECT_EQ(c.object, ::IsWindowVisible(::GetDlgItem(hwnd, IDC_PROGRESS_OBJECT_BAR)) != FALSE);
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_PROGRESS_MESSAGE)));
        if (c.object) {
            EXPECT_EQ(L"1234567890 of 1999999999 bytes", Text(::GetDlgItem(hwnd, IDC_PROGRESS_OBJECT_LABEL)));
        }
        // The start tick lies 3723000 ms back, which is 1 h 2 min 3 s, so the label starts with
        // Elapsed: 1:02:0 while the seconds stay below 10.
        EXPECT_EQ(0u, Text(::GetDlgItem(hwnd, IDC_PROGRESS_TIME_LABEL)).find(L"Elapsed: 1:02:0"));
        // The dialog's title carries the current message.
        EXPECT_EQ(L"Putting file DSC_2024-08-17_holiday_panorama_with_a_rather_long_name.jpg...", Text(hwnd));
        ExpectSoundLayout(hwnd, lines);
        SaveScreen(c.shot);
        model.End();
        dialog.Hide();
    }

    // Closing the window while an object is in transfer cancels; after the end it does not.
    model.Begin(u"x", ProgressMode_Object, false, 0);
    model.Callback(10, 0, 0, 1);
    dialog.Show();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(model.CancelRequested());
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    // A fresh Begin starts without the earlier cancel request, as the final check requires.
    model.Begin(u"x", ProgressMode_Object, false, 0);
    model.Callback(10, 10, 10, 2);
    model.End();
    dialog.Show();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(model.CancelRequested());
}

// Runs on the modal loop of the push dialog: checks it, fills it, presses a button.
struct TPushScript {
    // A TIMERPROC gets no user pointer, so the script is reached through the static current. It
    // kills its own timer to run once and finds the dialog by its title. It records the type
    // list's count and selection and the text limit, checks the layout and fills every field. It
    // pumps 200 ms so a shot shows the text, then posts the button's click so that Execute can
    // return.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        HWND dialog = ::FindWindowW(nullptr, L"Push Message");
        current->found = dialog != nullptr;
        // With no dialog found, nothing is pressed and found stays false.
        if (dialog == nullptr) return;
        current->typeCount = static_cast<int>(::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_GETCOUNT, 0, 0));
        current->initialType = static_cast<int>(::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_GETCURSEL, 0, 0));
        current->limit = static_cast<int>(::SendDlgItemMessageW(dialog, IDC_PUSH_TEXT, EM_GETLIMITTEXT, 0, 0));
        ExpectSoundLayout(dialog, {IDC_PUSH_TYPE_LABEL, IDC_PUSH_NAME_LABEL, IDC_PUSH_ADDRESS_LABEL,
                                   IDC_PUSH_TEXT_LABEL});
        ::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_SETCURSEL, static_cast<WPARAM>(current->type), 0);
        ::SetDlgItemTextW(dialog, IDC_PUSH_NAME, L"Jo");
        ::SetDlgItemTextW(dialog, IDC_PUSH_ADDRESS, L"+4912345");
        ::SetDlgItemTextW(dialog, IDC_PUSH_TEXT, L"Hello\r\nthere");
        Pump(200);
        SaveScreen(current->shot);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(current->button, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, current->button)));
    }
    static TPushScript* current;
    // The button to press and the message-type index to select.
    int button;
    int type;
    const wchar_t* shot;
    bool found = false;
    int typeCount = 0, initialType = -1, limit = 0;
};
TPushScript* TPushScript::current = nullptr;

// Each case sets a 300 ms thread timer, which fires inside Execute's modal loop, and then checks
// what the script saw and what the form returns. Draft yields the folder draft and Send yields
// outbox, together with the selected type and the entered name, address and text.
TEST(TransferDialogsWin, ThePushMessageDialogAnswersWithItsFolder) {
    TOwner owner;
    struct TCase {
        int button;
        int type;
        std::u16string folder;
        const wchar_t* shot;
    };
    const TCase cases[] = {
        {IDC_PUSH_DRAFT, 0, u"draft", L"push-message"},
        {IDC_PUSH_SEND, 1, u"outbox", L"push-message-cdma"},
    };
    for (const TCase& c : cases) {
        TPushScript script{c.button, c.type, c.shot};
        TPushScript::current = &script;
        ::SetTimer(nullptr, 0, 300, &TPushScript::Tick);
        TFormPushMessage form;
        ASSERT_TRUE(form.Execute(owner.hwnd));
        EXPECT_TRUE(script.found);
        EXPECT_EQ(2, script.typeCount);
        EXPECT_EQ(0, script.initialType);
        EXPECT_EQ(20000, script.limit);
        EXPECT_EQ(c.folder, form.gettargetFolder());
        EXPECT_EQ(c.type, form.getMessageType());
        EXPECT_EQ(u"Jo", form.getRecipientName());
        EXPECT_EQ(u"+4912345", form.getRecipientAddressing());
        EXPECT_EQ(u"Hello\r\nthere", form.getMessage());
    }
    // Cleared because the script it pointed at lived only inside the loop.
    TPushScript::current = nullptr;
}

}  // namespace
