// Numbered backup copies of a file about to be overwritten, and the chunked stream copy they use.
#include "formats/backups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/langs.h"

namespace kv {

namespace {

constexpr int64_t CopyBufferBytes = 10 * 1024 * 1024;
constexpr int64_t CopyBufferStep = 1024 * 1024;

std::string BackupText(const char* Key)
{
    return LangStripped("Backup", Key);
}

// Shows Text under the "Backup" caption and answers false, the result of every failed backup.
bool BackupFailed(const std::string& Text)
{
    ShowMessageBox(Text, BackupText("Caption"), TMsgDlgType::Warning, mbOK, mrOk);
    return false;
}

bool BackupFailed(const std::string& Name, const char* Key)
{
    return BackupFailed(Name + "\r\n" + BackupText(Key));
}

// Whether anything has the name, a link included (a link is never followed).
bool NameExists(const std::string& Name)
{
    struct stat st;
    return ::lstat(Name.c_str(), &st) == 0;
}

bool IsFolder(const std::string& Name)
{
    struct stat st;
    return ::stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies Source into a new file Target created exclusively; a failed copy leaves no file.
// Renaming and deleting a name needs only the folder's rights, so a read-only copy is rotated
// as it stands, and nothing is ever changed through a link.
bool CopyToNewFile(const std::string& Source, const std::string& Target)
{
    try {
        TFileStream in(Source, TFileMode::fmOpenRead);
        // A name planted since the rotation (a link included) is removed, never written through;
        // one that is back at once stops the backup.
        if (NameExists(Target) && ::unlink(Target.c_str()) != 0)
            return false;
        TFileStream out(Target, TFileMode::fmCreateNew);
        try {
            CopyStreamChunked(out, in, 0);
        } catch (...) {
            ::unlink(Target.c_str());
            throw;
        }
        return true;
    } catch (const Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

std::string BackupFileName(const std::string& FileName, const std::string& BackupFolder, int Generation)
{
    std::string base = BackupFolder;
    if (base.empty() || base.back() != '/')
        base += '/';
    const std::string name = std::filesystem::path(FileName).filename().string();
    const std::string ext = ExtractFileExt(name);
    base += name.substr(0, name.size() - ext.size());
    return base + Format(".bk%.02d%s", Generation, ext.c_str());
}

bool BackupFile(const std::string& FileName, const std::string& BackupFolder, int Generations)
{
    if (Generations <= 0 || !NameExists(FileName))
        return true;
    if (BackupFolder.empty())
        return BackupFailed(BackupText("ErrorFolderNotExist"));
    if (!IsFolder(BackupFolder) && (!ForceDirectories(BackupFolder) || !IsFolder(BackupFolder)))
        return BackupFailed(BackupText("ErrorFolderNotExist"));

    const std::string oldest = BackupFileName(FileName, BackupFolder, Generations);
    if (NameExists(oldest)) {
        ::unlink(oldest.c_str());
        if (NameExists(oldest))
            return BackupFailed(oldest, "ErrorCantDeleteFile");
    }
    for (int k = Generations; k >= 2; --k) {
        const std::string older = BackupFileName(FileName, BackupFolder, k - 1);
        if (!NameExists(older))
            continue;
        // rename replaces nothing here: generation k was moved up or deleted just before.
        if (std::rename(older.c_str(), BackupFileName(FileName, BackupFolder, k).c_str()) != 0)
            return BackupFailed(older, "ErrorCantRenameFile");
    }
    if (!CopyToNewFile(FileName, BackupFileName(FileName, BackupFolder, 1)))
        return BackupFailed(FileName, "ErrorCantCopyFile");
    return true;
}

int64_t CopyStreamChunked(TStream& Target, TStream& Source, int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    if (Count <= 0)
        return 0;
    int64_t size = std::min(Count, CopyBufferBytes);
    std::unique_ptr<uint8_t[]> buffer;
    for (;;) {
        buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        if (buffer)
            break;
        if (size <= CopyBufferStep)
            throw std::bad_alloc();
        size -= CopyBufferStep;
    }
    for (int64_t left = Count; left > 0;) {
        const int64_t n = std::min(size, left);
        Source.ReadBuffer(buffer.get(), n);
        Target.WriteBuffer(buffer.get(), n);
        left -= n;
    }
    return Count;
}

}  // namespace kv
