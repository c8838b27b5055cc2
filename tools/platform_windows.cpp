// Windows versions of the tool's file and terminal handling. Outputs go to a named
// temporary beside the target (Windows has no unnamed files that can be named later),
// which MoveFileExW puts in place; temporaries of runs that no longer exist are removed.
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace velmora::tool {
namespace {

constexpr const char *kPartialTag = ".velmora-partial-";

bool Fail(std::string *error, const std::string &path, const char *verb, int errnum) {
    std::string message = "cannot ";
    message += verb;
    message += " '";
    message += path;
    message += "': ";
    message += std::strerror(errnum);
    *error = message;
    return false;
}

std::string PartialName(const std::string &target, unsigned long pid) {
    const fs::path p(target);
    std::string name = ".";
    name += p.filename().string();
    name += kPartialTag;
    name += std::to_string(pid);
    return (p.parent_path() / name).string();
}

bool ProcessGone(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool exited = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return exited;
}

void RemoveStalePartials(const std::string &target) {
    std::string prefix = ".";
    prefix += fs::path(target).filename().string();
    prefix += kPartialTag;
    fs::path dir = fs::path(target).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ProcessGone(std::strtoul(digits.c_str(), nullptr, 10))) fs::remove(entry.path(), ec);
    }
}

}  // namespace

bool ReadWholeFile(const std::string &path, uint64_t maxBytes, const std::string &tooLarge,
                   std::vector<uint8_t> *bytes, std::string *error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return Fail(error, path, "read", EISDIR);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        *error = "cannot read '" + path + "': not a regular file";
        return false;
    }
    FILE *file = _wfopen(fs::path(path).c_str(), L"rb");
    if (file == nullptr) return Fail(error, path, "read", errno);
    const int64_t size = _filelengthi64(_fileno(file));
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) {
        std::fclose(file);
        if (size < 0) return Fail(error, path, "read", errno);
        *error = "cannot read '" + path + "': " + tooLarge;
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Fail(error, path, "read", EIO);
    bytes->resize(got);
    return true;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) _close(fd_);
    if (!committed_ && !namedTemporary_.empty()) _wunlink(fs::path(namedTemporary_).c_str());
}

bool PendingFile::Open(const std::string &target, std::string *error) {
    target_ = target;
    // Only a regular file is ever replaced.
    std::error_code ec;
    if (fs::is_directory(target, ec)) return Fail(error, target, "write", EISDIR);
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
        *error = "cannot write '" + target + "': not a regular file";
        return false;
    }
    const fs::path dir = fs::path(target).parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        *error = "cannot write '" + target + "': no directory '" + dir.string() + "'";
        return false;
    }
    RemoveStalePartials(target);
    namedTemporary_ = PartialName(target, GetCurrentProcessId());
    fd_ = _wopen(fs::path(namedTemporary_).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
    if (fd_ < 0) {
        const int why = errno;
        namedTemporary_.clear();
        return Fail(error, target, "write", why);
    }
    SetFileAttributesW(fs::path(namedTemporary_).c_str(), FILE_ATTRIBUTE_HIDDEN);
    writePath_ = namedTemporary_;
    return true;
}

bool PendingFile::Write(const void *data, size_t size, std::string *error) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd_, bytes, chunk);
        if (n < 0) return Fail(error, target_, "write", errno);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PendingFile::HasRoomFor(uint64_t size, std::string *error) {
    ULARGE_INTEGER available{};
    fs::path dir = fs::path(target_).parent_path();
    if (dir.empty()) dir = ".";
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) return true;
    if (available.QuadPart >= size) return true;
    return Fail(error, target_, "write", ENOSPC);
}

int64_t PendingFile::Size() const {
    // The library's writer wrote through its own handle; ask the file system.
    std::error_code ec;
    const auto size = fs::file_size(namedTemporary_, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

bool PendingFile::Commit(std::string *error) {
    _close(fd_);
    fd_ = -1;
    const fs::path from(namedTemporary_), to(target_);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Fail(error, target_, "write", GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    committed_ = true;
    return true;
}

void SetEnvironment(const char *name, const std::string &value) { _putenv_s(name, value.c_str()); }

bool quietCodecs = false;

void SetCodecMessagesQuiet(bool quiet) { quietCodecs = quiet; }

namespace {
std::mutex quietLock;
int quietCount = 0;
int savedStderr = -1;
}  // namespace

QuietStderr::QuietStderr() {
    if (!quietCodecs) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    saved_ = 1;
    if (quietCount++ > 0) return;
    std::fflush(stderr);
    savedStderr = _dup(2);
    const int null = _open("NUL", _O_WRONLY);
    if (savedStderr >= 0 && null >= 0) _dup2(null, 2);
    if (null >= 0) _close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    if (--quietCount > 0 || savedStderr < 0) return;
    std::fflush(stderr);
    _dup2(savedStderr, 2);
    _close(savedStderr);
    savedStderr = -1;
}

namespace {

// UTF-8 names to and from the UTF-16 of the wide Windows calls.
std::wstring WideName(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8Name(const std::wstring &wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                            nullptr, nullptr);
    return utf8;
}

bool FailWith(std::string *error, const std::string &path, const char *verb, DWORD code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    *error = std::string("cannot ") + verb + " '" + path + "': " + reason;
    return false;
}

}  // namespace

PathKind KindOfPath(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WideName(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::File;
}

bool ListFolder(const std::string &folder, std::vector<std::string> *files, std::string *error) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(WideName(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return FailWith(error, folder, "list", GetLastError());
    files->clear();
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        files->push_back(folder + "\\" + Utf8Name(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(files->begin(), files->end());
    return true;
}

bool MakeFolders(const std::string &path, std::string *error) {
    std::error_code ec;
    fs::create_directories(fs::path(WideName(path)), ec);
    if (ec) return Fail(error, path, "make the folder", ec.value());
    if (KindOfPath(path) != PathKind::Folder) return Fail(error, path, "use the folder", ENOTDIR);
    return true;
}

bool IdentityOf(const std::string &path, FileIdentity *identity) {
    const HANDLE file = CreateFileW(WideName(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->file = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

namespace {
volatile LONG stopSignal = 0;

BOOL WINAPI RecordConsoleStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // The second request ends the process as the default handler would.
    if (InterlockedCompareExchange(&stopSignal, SIGINT, 0) != 0) return FALSE;
    return TRUE;
}

extern "C" void RecordTerminate(int) { InterlockedCompareExchange(&stopSignal, SIGTERM, 0); }
}  // namespace

void CatchStopRequests() {
    SetConsoleCtrlHandler(RecordConsoleStop, TRUE);
    std::signal(SIGTERM, RecordTerminate);
}

int StopRequest() { return static_cast<int>(stopSignal); }

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

std::FILE *MessageStream() {
    static std::FILE *stream = [] {
        const int fd = _dup(2);
        std::FILE *s = fd >= 0 ? _fdopen(fd, "w") : nullptr;
        return s != nullptr ? s : stderr;
    }();
    return stream;
}

}  // namespace velmora::tool
