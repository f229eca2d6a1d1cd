// A Windows helper for the Wine tests: runs a program in its own console
// and, when a file named "close-window" appears in the current directory,
// closes the console window for it, as far as the program can tell: Windows
// delivers CTRL_CLOSE_EVENT by starting a thread in the program at the
// system's control routine, and so does this. (Wine on a pseudo-terminal
// has no window to close.) Ends with the program's exit status; 250 when
// the program is still running 10 seconds after the close, which Windows
// would not allow.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t trigger[] = L"close-window";
constexpr UINT still_running = 250;
constexpr UINT cannot_start = 251;

bool deliver_close(HANDLE process) {
    const HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
    if (kernelbase == nullptr) return false;
    const auto routine =
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(::GetProcAddress(kernelbase, "CtrlRoutine")));
    if (routine == nullptr) return false;
    const HANDLE thread = ::CreateRemoteThread(
        process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<DWORD_PTR>(CTRL_CLOSE_EVENT)), 0, nullptr);
    if (thread == nullptr) return false;
    ::CloseHandle(thread);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return cannot_start;
    std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return cannot_start;
    while (::WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
        if (::GetFileAttributesW(trigger) == INVALID_FILE_ATTRIBUTES) continue;
        ::DeleteFileW(trigger);
        if (!deliver_close(child.hProcess) || ::WaitForSingleObject(child.hProcess, 10000) == WAIT_TIMEOUT) {
            ::TerminateProcess(child.hProcess, still_running);
            return still_running;
        }
    }
    DWORD status = cannot_start;
    ::GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
