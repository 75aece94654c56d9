/*
 * Copies and moves local files and folder trees, and measures them for progress. CopyItemsInto
 * checks each source, settles a name clash, then renames within one file system or copies and
 * deletes; CopyFilesAs copies to given names without asking. Both carry on after a failed item.
 * Their outcome lists targets under done and sources under failed, and a skipped item is in
 * neither.
 */
#include "filestore/TmCopy.h"

#include "filestore/RecycleBinCommands.h"
#include "filestore/TmFiles.h"

#include "common/CommonFunction.h"
#include "common/LocalFileTree.h"
#include "common/PathHelpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::wstring Trimmed(std::wstring path)
{
    // A lone / is kept, so the root does not turn into an empty path.
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

std::wstring LeafOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos || slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

bool LStat(const std::wstring& path, struct stat& st)
{
    return lstat(NativePath(path).c_str(), &st) == 0;
}

uint64_t TreeBytes(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    // Links and special files count as 0 bytes. As lstat does not follow links, a link back to a
    // parent cannot make the recursion endless.
    if (!S_ISDIR(st.st_mode))
        return 0;
    uint64_t total = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string name = e->d_name; name != "." && name != "..")
                total += TreeBytes(path + "/" + name);
        closedir(dir);
    }
    return total;
}

} // namespace

uint64_t ItemBytes(const std::wstring& path)
{
    return TreeBytes(NativePath(path));
}

bool SameFileSystem(const std::wstring& a, const std::wstring& b)
{
    struct stat sa, sb;
    // Both paths must exist; if either cannot be read the answer is false, and a move falls back
    // to copy and delete.
    return LStat(a, sa) && LStat(b, sb) && sa.st_dev == sb.st_dev;
}

CopyRefusal CheckCopyTarget(const std::wstring& source, const std::wstring& folder)
{
    const std::wstring from = Trimmed(source), to = Trimmed(folder);
    if (ParentOf(from) == to)
        return CopyRefusal::kSameFolder;
    // The added slash ends the match at a folder boundary: /a/b may go into /a/bc, but not into
    // /a/b/c.
    if (to == from || to.compare(0, from.size() + 1, from + L"/") == 0)
        return CopyRefusal::kIntoItself;
    return CopyRefusal::kNone;
}

CopyOutcome CopyItemsInto(const std::vector<std::wstring>& sources, const std::wstring& folder, bool move,
                          const std::function<ClashAnswer(const std::wstring&)>& ask,
                          const std::function<bool()>& stop, const std::function<void(size_t)>& itemDone)
{
    CopyOutcome out;
    for (size_t index = 0; index < sources.size(); ++index) {
        // Stop is asked between items only, so an item under way is finished first. An item not
        // yet begun is not reported to itemDone.
        if (stop && stop()) {
            out.cancelled = true;
            break;
        }
        // Told on every way out of this round.
        struct Done
        {
            const std::function<void(size_t)>& call;
            size_t index;
            ~Done()
            {
                if (call)
                    call(index);
            }
        } done{itemDone, index};
        const std::wstring source = Trimmed(sources[index]);
        struct stat st;
        if (!LStat(source, st) || CheckCopyTarget(source, folder) != CopyRefusal::kNone) {
            out.failed.push_back(source);
            continue;
        }
        std::wstring target = JoinPath(Trimmed(folder), LeafOf(source));
        struct stat existing;
        // lstat also finds a link whose target is gone, so that counts as a clash too.
        if (LStat(target, existing)) {
            const ClashAnswer a = ask ? ask(LeafOf(source)) : ClashAnswer::kSkip;
            if (a == ClashAnswer::kCancel) {
                out.cancelled = true;
                break;
            }
            if (a == ClashAnswer::kSkip)
                continue;
            // Keeping both picks a free name. Replacing deletes the whole existing target first,
            // so folders are not merged; if that fails, the source is left untouched.
            if (a == ClashAnswer::kKeepBoth)
                target = S_ISDIR(st.st_mode) ? MakeUniqueFolderPath(target) : CommonFunction::MakeUniqueFileName(target);
            else if (!DeleteLocalTree(NativePath(target))) {
                out.failed.push_back(source);
                continue;
            }
        }
        const std::string from = NativePath(source), to = NativePath(target);
        bool ok = false;
        // The target's parent is compared because the target itself does not exist at this point.
        // rename cannot cross file systems, hence the other branch.
        if (move && SameFileSystem(source, ParentOf(target))) {
            ok = rename(from.c_str(), to.c_str()) == 0;
        } else {
            // The source of a move is deleted only after its copy is complete. If that deletion
            // fails, the item is listed as failed although its copy stays in place.
            ok = CopyLocalTree(from, to);
            if (!ok)
                DeleteLocalTree(to); // no half copy stays behind
            else if (move)
                ok = DeleteLocalTree(from);
        }
        if (ok)
            out.done.push_back(target);
        else
            out.failed.push_back(source);
    }
    return out;
}

CopyOutcome CopyFilesAs(const std::vector<std::pair<std::wstring, std::wstring>>& renames,
                        const std::function<bool()>& stop, const std::function<void(size_t)>& itemDone)
{
    CopyOutcome outcome;
    for (size_t index = 0; index < renames.size(); ++index) {
        const auto& [source, wanted] = renames[index];
        if (stop && stop()) {
            outcome.cancelled = true;
            break;
        }
        struct stat st;
        std::wstring target = wanted;
        // An existing file is not overwritten: the copy takes a unique name instead, and done
        // records the name really used.
        if (LStat(target, st))
            target = CommonFunction::MakeUniqueFileName(target);
        if (CopyLocalFile(NativePath(source), NativePath(target)))
            outcome.done.push_back(target);
        else
            outcome.failed.push_back(source);
        // Called after success and failure alike, so progress also counts items that failed.
        if (itemDone)
            itemDone(index);
    }
    return outcome;
}
