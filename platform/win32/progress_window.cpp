// The progress window (platform/progress_window.h). USER32 and COMCTL32 are loaded with
// LoadLibraryW on the window's own thread, when it opens, and their functions are found with
// GetProcAddress: the launcher's imports stay KERNEL32, SHELL32 and msvcrt, and a start that shows
// no window loads neither.
#include "platform/progress_window.h"
#include "platform/win32/win32.h"

#include <commctrl.h>  // after <windows.h>, which it needs

namespace platform {

namespace {

// The calls the window makes, found in the libraries once they are loaded.
struct WindowCalls {
  decltype(&::GetProcessWindowStation) get_process_window_station;
  decltype(&::GetUserObjectInformationW) get_user_object_information;
  decltype(&::RegisterClassExW) register_class;
  decltype(&::CreateWindowExW) create_window;
  decltype(&::DefWindowProcW) default_window_procedure;
  decltype(&::GetMessageW) get_message;
  decltype(&::DispatchMessageW) dispatch_message;
  decltype(&::PostMessageW) post_message;
  decltype(&::PostThreadMessageW) post_thread_message;
  decltype(&::SendMessageW) send_message;
  decltype(&::DestroyWindow) destroy_window;
  decltype(&::ShowWindow) show_window;
  decltype(&::GetSystemMetrics) get_system_metrics;
  decltype(&::LoadImageW) load_image;
  decltype(&::InitCommonControlsEx) init_common_controls;
};

struct ProgressWindow {
  WindowCalls calls;
  wchar_t title[256];
  HANDLE thread;
  DWORD thread_id;
  HANDLE ready;  // set once the window shows, or once it is known that it cannot
  bool shown;
  HWND bar;
};
ProgressWindow progress_window;

template <typename Function>
bool find(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}

bool load_window_calls(WindowCalls& calls) {
  HMODULE user = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return user != nullptr && controls != nullptr &&
         find(user, "GetProcessWindowStation", calls.get_process_window_station) &&
         find(user, "GetUserObjectInformationW", calls.get_user_object_information) &&
         find(user, "RegisterClassExW", calls.register_class) &&
         find(user, "CreateWindowExW", calls.create_window) &&
         find(user, "DefWindowProcW", calls.default_window_procedure) &&
         find(user, "GetMessageW", calls.get_message) &&
         find(user, "DispatchMessageW", calls.dispatch_message) &&
         find(user, "PostMessageW", calls.post_message) &&
         find(user, "PostThreadMessageW", calls.post_thread_message) &&
         find(user, "SendMessageW", calls.send_message) &&
         find(user, "DestroyWindow", calls.destroy_window) &&
         find(user, "ShowWindow", calls.show_window) &&
         find(user, "GetSystemMetrics", calls.get_system_metrics) &&
         find(user, "LoadImageW", calls.load_image) &&
         find(controls, "InitCommonControlsEx", calls.init_common_controls);
}

// A service runs on a window station that no one sees: a window there would wait unseen.
bool desktop_is_visible(const WindowCalls& calls) {
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  HWINSTA station = calls.get_process_window_station();
  return station != nullptr &&
         calls.get_user_object_information(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The unpacking goes on whatever the user does: closing the window would only hide what it does.
  if (message == WM_CLOSE) return 0;
  return progress_window.calls.default_window_procedure(window, message, w, l);
}

// The product's icon: the first icon group that skorva-pack writes into the image's resources.
constexpr WORD product_icon = 1;

HWND create_window(const WindowCalls& calls) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (!calls.init_common_controls(&controls)) return nullptr;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto icon = [&](int size_metric) {
    int size = calls.get_system_metrics(size_metric);
    return static_cast<HICON>(
        calls.load_image(instance, MAKEINTRESOURCEW(product_icon), IMAGE_ICON, size, size, 0));
  };
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = icon(SM_CXICON);
  window_class.hIconSm = icon(SM_CXSMICON);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"SkorvaProgress";
  if (calls.register_class(&window_class) == 0) return nullptr;
  const int width = 380, height = 110;
  HWND window = calls.create_window(
      0, window_class.lpszClassName, progress_window.title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
      (calls.get_system_metrics(SM_CXSCREEN) - width) / 2,
      (calls.get_system_metrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
      instance, nullptr);
  if (window == nullptr) return nullptr;
  progress_window.bar = calls.create_window(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE,
                                            20, 24, width - 56, 22, window, nullptr, instance,
                                            nullptr);
  if (progress_window.bar == nullptr) {
    calls.destroy_window(window);
    return nullptr;
  }
  calls.send_message(progress_window.bar, PBM_SETRANGE32, 0, 1000);
  calls.show_window(window, SW_SHOWNOACTIVATE);
  return window;
}

DWORD WINAPI window_thread(void*) {
  WindowCalls& calls = progress_window.calls;
  HWND window = nullptr;
  if (load_window_calls(calls) && desktop_is_visible(calls)) window = create_window(calls);
  progress_window.shown = window != nullptr;
  SetEvent(progress_window.ready);
  if (window == nullptr) return 0;
  MSG message;
  while (calls.get_message(&message, nullptr, 0, 0) > 0) calls.dispatch_message(&message);
  calls.destroy_window(window);
  return 0;
}

}  // namespace

bool progress_window_open(const char16_t* title) {
  lstrcpynW(progress_window.title, wide(title), sizeof progress_window.title / sizeof(wchar_t));
  progress_window.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (progress_window.ready == nullptr) return false;
  progress_window.thread =
      CreateThread(nullptr, 0, window_thread, nullptr, 0, &progress_window.thread_id);
  if (progress_window.thread == nullptr) {
    CloseHandle(progress_window.ready);
    return false;
  }
  WaitForSingleObject(progress_window.ready, INFINITE);
  CloseHandle(progress_window.ready);
  if (!progress_window.shown) {
    WaitForSingleObject(progress_window.thread, INFINITE);
    CloseHandle(progress_window.thread);
  }
  return progress_window.shown;
}

void progress_window_update(uint32_t permille) {
  if (!progress_window.shown) return;
  progress_window.calls.post_message(progress_window.bar, PBM_SETPOS, permille, 0);
}

void progress_window_close() {
  if (!progress_window.shown) return;
  // WM_QUIT ends the thread's message loop; the thread then destroys the window.
  progress_window.calls.post_thread_message(progress_window.thread_id, WM_QUIT, 0, 0);
  WaitForSingleObject(progress_window.thread, INFINITE);
  CloseHandle(progress_window.thread);
  progress_window.shown = false;
}

}  // namespace platform
